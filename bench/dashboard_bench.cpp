// The dashboards from a store change to new figures: one contact's meeting
// status is written, the context reports the change on the next turn of the
// event loop, and the dashboard recomputes its figures and updates its rows
// in place. The portfolio over 50,000 contacts in 20 events; the dashboard
// of one event of 20,000 contacts.
#include "views/dashboards/EventDashboardView.h"
#include "views/dashboards/PortfolioDashboardView.h"
#include "views/main/StoreWindowData.h"
#include "views/main/ViewServices.h"
#include "views/main/WindowNavigator.h"
#include "views/main/WindowSelection.h"

#include "SampleContacts.h"

#include <QApplication>
#include <QStandardPaths>
#include <benchmark/benchmark.h>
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

} // namespace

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
