// The contact list of one event with 20,000 contacts (2,000 drafts): the time
// from a change of filter, search or sort to the list model holding the new
// order, and the time to lay out and paint the first screen of rows
// offscreen into an image.
#include "SampleContacts.h"

#include "views/contacts/ContactListView.h"
#include "views/kit/LiveListModel.h"
#include "views/main/StoreWindowData.h"
#include "views/main/ViewServices.h"
#include "views/main/WindowSelection.h"
#include "platform/store/ModelContext.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QStandardPaths>
#include <benchmark/benchmark.h>

using qm::Contact;

namespace {

struct ListHarness {
    std::unique_ptr<bench::SampleStore> store = bench::makeSampleStore(1, 20000, 2000, 0);
    qm::StoreWindowData data{ store->container->mainContext() };
    qm::WindowSelection selection;
    qm::ViewServices services;
    std::unique_ptr<qm::ContactListView> list;

    ListHarness()
    {
        services.context = store->container->mainContext();
        services.data = &data;
        services.selection = &selection;
        list = std::make_unique<qm::ContactListView>(store->events.first(), services);
        list->resize(520, 900);
    }
};

ListHarness& harness()
{
    static ListHarness h;
    return h;
}

void BM_SortChange(benchmark::State& state)
{
    ListHarness& h = harness();
    bool byCompany = false;
    for (auto _ : state) {
        byCompany = !byCompany;
        h.list->setSort(byCompany ? qm::ContactSortField::company : qm::ContactSortField::name, true);
        benchmark::DoNotOptimize(h.list->model()->rowCount());
    }
    h.list->setSort(qm::ContactSortField::name, true);
}
BENCHMARK(BM_SortChange)->Unit(benchmark::kMillisecond);

void BM_SortDirectionChange(benchmark::State& state)
{
    ListHarness& h = harness();
    for (auto _ : state) {
        h.list->setSort(qm::ContactSortField::score, !h.list->sortAscending());
        benchmark::DoNotOptimize(h.list->model()->rowCount());
    }
    h.list->setSort(qm::ContactSortField::name, true);
}
BENCHMARK(BM_SortDirectionChange)->Unit(benchmark::kMillisecond);

void BM_FilterChange(benchmark::State& state)
{
    ListHarness& h = harness();
    for (auto _ : state) {
        qm::ContactFilters f = h.list->filters();
        f.met = !f.met;
        h.list->setFilters(f);
        benchmark::DoNotOptimize(h.list->model()->rowCount());
    }
    h.list->clearFilters();
}
BENCHMARK(BM_FilterChange)->Unit(benchmark::kMillisecond);

void BM_SearchKeystroke(benchmark::State& state)
{
    ListHarness& h = harness();
    bool typed = false;
    for (auto _ : state) {
        typed = !typed;
        h.list->searchField()->setText(typed ? QStringLiteral("ma") : QStringLiteral("m"));
        benchmark::DoNotOptimize(h.list->model()->rowCount());
    }
    h.list->searchField()->clear();
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

// The first keystroke after a write to a contact: what the list kept is made
// again (the order and that contact's texts) before the search runs.
void BM_SearchKeystrokeAfterWrite(benchmark::State& state)
{
    ListHarness& h = harness();
    Contact* written = h.store->contacts.first();
    bool typed = false;
    for (auto _ : state) {
        typed = !typed;
        written->setIsTarget(typed);
        h.list->searchField()->setText(typed ? QStringLiteral("ma") : QStringLiteral("m"));
        benchmark::DoNotOptimize(h.list->model()->rowCount());
    }
    written->setIsTarget(false);
    h.list->searchField()->clear();
}
BENCHMARK(BM_SearchKeystrokeAfterWrite)->Unit(benchmark::kMillisecond);

void BM_FirstScreenLayoutAndPaint(benchmark::State& state)
{
    ListHarness& h = harness();
    QImage image(h.list->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        h.list->list()->doItemsLayout();
        image.fill(Qt::white);
        QPainter p(&image);
        h.list->render(&p);
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_FirstScreenLayoutAndPaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    harness(); // build the store and the list before timing starts
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
