// The dashboards from a store change to new figures: one contact's meeting
// status is written, the context reports the change on the next turn of the
// event loop, and the dashboard recomputes its figures and updates its rows
// in place. The portfolio over 50,000 contacts in 20 events; the dashboard
// of one event of 20,000 contacts. And one refresh of the portfolio over
// 2,500 events and 50,000 contacts, from a store opened afresh (its first
// refresh makes the rows) and then after one change (rows updated in place).
#include "views/dashboards/EventDashboardView.h"
#include "views/dashboards/PortfolioDashboardView.h"
#include "views/main/StoreWindowData.h"
#include "views/main/ViewServices.h"
#include "views/main/WindowNavigator.h"
#include "views/main/WindowSelection.h"

#include "SampleContacts.h"

#include "platform/store/ModelContext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>

using qm::Contact;

namespace {

struct Window {
    std::unique_ptr<bench::SampleStore> store;
    qm::StoreWindowData data;
    qm::WindowSelection selection;
    qm::WindowNavigator navigator;
    qm::ViewServices services;
    explicit Window(std::unique_ptr<bench::SampleStore> s)
        : store(std::move(s)), data(store->container->mainContext()), navigator(selection, data),
          services{ store->container->mainContext(), &data, &selection, &navigator }
    {
    }
};

// Flips one contact's status and waits for the view's next refresh.
template <class View> void measure(benchmark::State& state, Window& w, View& view)
{
    int i = 0;
    for (auto _ : state) {
        Contact* c = w.store->contacts[qsizetype(i++ * 7919) % w.store->contacts.size()];
        const int before = view.refreshCount();
        const auto start = std::chrono::steady_clock::now();
        c->setStatus(c->status() == QLatin1String("met") ? QStringLiteral("notMet") : QStringLiteral("met"));
        while (view.refreshCount() == before) QCoreApplication::processEvents();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

void BM_PortfolioFromChangeToFigures(benchmark::State& state)
{
    Window w(bench::makeSampleStore(20, 50000, 5000, 2000));
    qm::PortfolioDashboardView view(w.services);
    view.resize(1200, 900);
    view.show();
    QCoreApplication::processEvents();
    measure(state, w, view);
    state.counters["contacts"] = double(view.figures().contactCount);
}

void BM_EventDashboardFromChangeToFigures(benchmark::State& state)
{
    Window w(bench::makeSampleStore(1, 20000, 2000, 500));
    qm::EventDashboardView view(w.store->events.first(), w.services);
    view.resize(1200, 900);
    view.show();
    QCoreApplication::processEvents();
    measure(state, w, view);
    state.counters["contacts"] = double(view.stats().contactCount);
}

double msecSince(const QElapsedTimer& clock) { return double(clock.nsecsElapsed()) / 1e6; }

// The turn of refresh() itself, and the longest of the turns that follow it
// (the layout passes and painting it left, rows made later).
struct RefreshCost {
    double refreshMsec = 0;
    double longestAfterMsec = 0;
};

RefreshCost timedRefresh(qm::PortfolioDashboardView& view)
{
    RefreshCost cost;
    QElapsedTimer clock;
    clock.start();
    view.refresh();
    cost.refreshMsec = msecSince(clock);
    for (int i = 0; i < 3; ++i) {
        clock.restart();
        QCoreApplication::processEvents();
        cost.longestAfterMsec = std::max(cost.longestAfterMsec, msecSince(clock));
    }
    return cost;
}

// One refresh of the portfolio over 2,500 events and 50,000 contacts (5,000
// drafts, 5,000 opportunities). The store is saved, closed and opened again,
// so no record is in memory: "cold" is the first refresh (every row made),
// each iteration a refresh after one contact's status changed.
void BM_PortfolioOneRefresh(benchmark::State& state)
{
    auto sample = bench::makeSampleStore(2500, 50000, 5000, 5000);
    const QString path = sample->dir.filePath("QuillmereMac.store");
    sample->events.clear();
    sample->contacts.clear();
    sample->drafts.clear();
    sample->opportunities.clear();
    sample->container.reset();
    QString error;
    sample->container = qm::makeContainer(path, &error);
    if (!sample->container) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    qm::ModelContext* ctx = sample->container->mainContext();
    ctx->setAutosaveInterval(0);
    Window w(std::move(sample));
    qm::PortfolioDashboardView view(w.services);
    view.resize(1200, 900);
    view.show();
    const RefreshCost cold = timedRefresh(view);
    // The rows made on later turns: the longest of those turns, and the
    // time from the first refresh's end until every row is there.
    QElapsedTimer untilAll;
    untilAll.start();
    double longestTurn = cold.longestAfterMsec;
    while (view.makesMoreRows()) {
        QElapsedTimer turn;
        turn.start();
        QCoreApplication::processEvents();
        longestTurn = std::max(longestTurn, msecSince(turn));
    }
    const double allRows = msecSince(untilAll);
    qm::FetchDescriptor<Contact> some;
    some.fetchLimit = 200;
    const QList<Contact*> changed = ctx->fetch(some);
    int i = 0;
    double after = 0;
    for (auto _ : state) {
        Contact* c = changed[qsizetype(i++ * 37) % changed.size()];
        c->setStatus(c->status() == QLatin1String("met") ? QStringLiteral("notMet") : QStringLiteral("met"));
        QCoreApplication::processEvents(); // the context names the change
        const RefreshCost warm = timedRefresh(view);
        after = std::max(after, warm.longestAfterMsec);
        state.SetIterationTime(warm.refreshMsec / 1e3);
    }
    state.counters["cold_refresh_ms"] = cold.refreshMsec;
    state.counters["cold_longest_turn_after_ms"] = longestTurn;
    state.counters["cold_all_rows_ms"] = allRows;
    state.counters["warm_longest_turn_after_ms"] = after;
    state.counters["events"] = double(view.figures().eventCount);
    state.counters["contacts"] = double(view.figures().contactCount);
}

} // namespace

BENCHMARK(BM_PortfolioOneRefresh)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_PortfolioFromChangeToFigures)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_EventDashboardFromChangeToFigures)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
