// The contact list of one event with 20,000 contacts (2,000 drafts): the time
// from a change of filter, search or sort to the list model holding the new
// order, and the time to lay out and paint the first screen of rows
// offscreen into an image. The opportunity list of one event with 20,000
// contacts and 2,000 opportunities: the owner texts, the name sort, a refresh
// and a layout, each beside the way it was done before in the same run.
#include "SampleContacts.h"

#include "views/contacts/ContactListView.h"
#include "views/opportunities/OpportunityCompany.h"
#include "views/opportunities/OpportunityListLogic.h"
#include "views/opportunities/OpportunityListView.h"
#include "views/kit/LiveListModel.h"
#include "views/main/StoreWindowData.h"
#include "views/main/ViewServices.h"
#include "views/main/WindowSelection.h"
#include "model/PipelineManager.h"
#include "platform/store/ModelContext.h"

#include <QApplication>
#include <QCollator>
#include <QComboBox>
#include <QToolButton>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QStandardPaths>
#include <benchmark/benchmark.h>
#include <map>

using qm::Contact;

namespace {

struct ListHarness {
    std::unique_ptr<bench::SampleStore> store;
    qm::StoreWindowData data;
    qm::WindowSelection selection;
    qm::ViewServices services;
    std::unique_ptr<qm::ContactListView> list;

    // One event of `size` contacts.
    explicit ListHarness(int size)
        : store(bench::makeSampleStore(1, size, 2000, 0)), data(store->container->mainContext())
    {
        services.context = store->container->mainContext();
        services.data = &data;
        services.selection = &selection;
        list = std::make_unique<qm::ContactListView>(store->events.first(), services);
        list->resize(520, 900);
    }
};

ListHarness& harness(int size = 20000)
{
    static std::map<int, std::unique_ptr<ListHarness>> made;
    auto& h = made[size];
    if (!h) h = std::make_unique<ListHarness>(size);
    return *h;
}

void BM_SortChange(benchmark::State& state)
{
    ListHarness& h = harness(int(state.range(0)));
    bool byCompany = false;
    for (auto _ : state) {
        byCompany = !byCompany;
        h.list->setSort(byCompany ? qm::ContactSortField::company : qm::ContactSortField::name, true);
        benchmark::DoNotOptimize(h.list->model()->rowCount());
    }
    h.list->setSort(qm::ContactSortField::name, true);
}
BENCHMARK(BM_SortChange)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_SortDirectionChange(benchmark::State& state)
{
    ListHarness& h = harness(int(state.range(0)));
    for (auto _ : state) {
        h.list->setSort(qm::ContactSortField::score, !h.list->sortAscending());
        benchmark::DoNotOptimize(h.list->model()->rowCount());
    }
    h.list->setSort(qm::ContactSortField::name, true);
}
BENCHMARK(BM_SortDirectionChange)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_FilterChange(benchmark::State& state)
{
    ListHarness& h = harness(int(state.range(0)));
    for (auto _ : state) {
        qm::ContactFilters f = h.list->filters();
        f.met = !f.met;
        h.list->setFilters(f);
        benchmark::DoNotOptimize(h.list->model()->rowCount());
    }
    h.list->clearFilters();
}
BENCHMARK(BM_FilterChange)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_SearchKeystroke(benchmark::State& state)
{
    ListHarness& h = harness(int(state.range(0)));
    bool typed = false;
    for (auto _ : state) {
        typed = !typed;
        h.list->searchField()->setText(typed ? QStringLiteral("ma") : QStringLiteral("m"));
        benchmark::DoNotOptimize(h.list->model()->rowCount());
    }
    h.list->searchField()->clear();
}
BENCHMARK(BM_SearchKeystroke)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The first keystroke after a write to a contact: what the list kept is made
// again (the order and that contact's texts) before the search runs.
void BM_SearchKeystrokeAfterWrite(benchmark::State& state)
{
    ListHarness& h = harness(int(state.range(0)));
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
BENCHMARK(BM_SearchKeystrokeAfterWrite)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);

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

// ---- the opportunity list

struct OpportunityHarness {
    std::unique_ptr<bench::SampleStore> store = bench::makeSampleStore(1, 20000, 0, 2000);
    qm::StoreWindowData data{ store->container->mainContext() };
    qm::WindowSelection selection;
    qm::ViewServices services;
    std::unique_ptr<qm::OpportunityListView> list;

    OpportunityHarness()
    {
        // One contact in ten has an owner, so most companies name one.
        for (qsizetype i = 0; i < store->contacts.size(); i += 10)
            store->contacts[i]->setOwnedBy(QStringLiteral("Alex van Berg"));
        services.context = store->container->mainContext();
        services.data = &data;
        services.selection = &selection;
        list = std::make_unique<qm::OpportunityListView>(store->events.first(), services);
        list->resize(520, 900);
    }
    QList<qm::Opportunity*> opportunities() const { return store->events.first()->opportunities(); }
};

OpportunityHarness& opportunityHarness()
{
    static OpportunityHarness h;
    return h;
}

// Before: the owner looked up row by row, each lookup walking the contacts.
void BM_OpportunityOwnersRowByRow(benchmark::State& state)
{
    OpportunityHarness& h = opportunityHarness();
    const QList<qm::Opportunity*> all = h.opportunities();
    const QList<Contact*> contacts = h.store->events.first()->contacts();
    for (auto _ : state) {
        int named = 0;
        for (const qm::Opportunity* o : all) named += qm::OpportunityCompany::ownerName(o, contacts) ? 1 : 0;
        benchmark::DoNotOptimize(named);
    }
}
BENCHMARK(BM_OpportunityOwnersRowByRow)->Unit(benchmark::kMillisecond);

void BM_OpportunityOwnersOnePass(benchmark::State& state)
{
    OpportunityHarness& h = opportunityHarness();
    const QList<qm::Opportunity*> all = h.opportunities();
    const QList<Contact*> contacts = h.store->events.first()->contacts();
    for (auto _ : state) benchmark::DoNotOptimize(qm::OpportunityCompany::ownerNames(all, contacts).size());
}
BENCHMARK(BM_OpportunityOwnersOnePass)->Unit(benchmark::kMillisecond);

// Before: a collator made for every comparison of the name sort.
void BM_OpportunityNameSortCollatorPerComparison(benchmark::State& state)
{
    OpportunityHarness& h = opportunityHarness();
    const qm::PipelineManager& pipeline = qm::PipelineManager::shared();
    for (auto _ : state) {
        QList<qm::Opportunity*> all = h.opportunities();
        std::stable_sort(all.begin(), all.end(), [&](const qm::Opportunity* a, const qm::Opportunity* b) {
            return qm::OpportunityListLogic::precedes(a, b, qm::OpportunityListLogic::SortField::name, true, pipeline);
        });
        benchmark::DoNotOptimize(all.constData());
    }
}
BENCHMARK(BM_OpportunityNameSortCollatorPerComparison)->Unit(benchmark::kMillisecond);

void BM_OpportunityNameSortOneCollator(benchmark::State& state)
{
    OpportunityHarness& h = opportunityHarness();
    qm::OpportunityListLogic::State sortByName;
    sortByName.sortField = qm::OpportunityListLogic::SortField::name;
    sortByName.sortAscending = true;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            qm::OpportunityListLogic::filtered(h.opportunities(), sortByName, qm::PipelineManager::shared()).size());
}
BENCHMARK(BM_OpportunityNameSortOneCollator)->Unit(benchmark::kMillisecond);

// The list's own refresh, sorted by name: filter, sort, owner texts, rows.
void BM_OpportunityListRefreshByName(benchmark::State& state)
{
    OpportunityHarness& h = opportunityHarness();
    h.list->sortMenu()->setCurrentIndex(h.list->sortMenu()->findText(QStringLiteral("Name")));
    for (auto _ : state) {
        h.list->directionButton()->toggle();
        benchmark::DoNotOptimize(h.list->model()->rowCount());
    }
    h.list->sortMenu()->setCurrentIndex(0);
}
BENCHMARK(BM_OpportunityListRefreshByName)->Unit(benchmark::kMillisecond);

// Laying the rows out: with one row height (1) and, as before, asking each
// row for its size (0).
void BM_OpportunityListLayout(benchmark::State& state)
{
    OpportunityHarness& h = opportunityHarness();
    h.list->list()->setUniformItemSizes(state.range(0) != 0);
    for (auto _ : state) {
        h.list->list()->doItemsLayout();
        benchmark::DoNotOptimize(h.list->list()->visualRect(h.list->model()->index(0, 0)));
    }
    h.list->list()->setUniformItemSizes(true);
}
BENCHMARK(BM_OpportunityListLayout)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    harness(); // build the stores and the lists before timing starts
    opportunityHarness();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
