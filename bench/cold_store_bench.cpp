// What a user feels right after launch: the global search, the CSV export and
// an MCP list_contacts over a store of 50,000 contacts (20 events, 5,000
// drafts, 2,000 opportunities) that was just opened from disk (cold in the
// process, warm in the system's file cache), beside the same work on records
// already read (warm). A cold iteration times the opening of the store, the
// fetches the caller makes and the work itself; closing is not timed.
// Memory: resident size after opening the store and building the search index.
#include "ProcessMemory.h"
#include "SampleContacts.h"

#include "mcp/MCPToolHandlers.h"
#include "platform/UuidText.h"
#include "services/ContactCSV.h"
#include "services/GlobalSearchEngine.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <benchmark/benchmark.h>

using qm::Event;
using qm::Contact;
using qm::FollowUpDraft;

namespace {

struct StoreOnDisk {
    std::unique_ptr<bench::SampleStore> sample;
    QString path;
};

// The contacts of the sample store (--contacts=N with --write-store).
int sampleContacts = 50000;

StoreOnDisk& storeOnDisk()
{
    static StoreOnDisk* s = [] {
        auto* d = new StoreOnDisk;
        d->sample = bench::makeSampleStore(20, sampleContacts, 5000, 2000);
        d->path = d->sample->container->path();
        d->sample->container.reset(); // only the file stays
        d->sample->events.clear();
        d->sample->contacts.clear();
        d->sample->drafts.clear();
        d->sample->opportunities.clear();
        bench::resetPeak();
        return d;
    }();
    return *s;
}

std::unique_ptr<qm::ModelContainer> openStore()
{
    QString error;
    auto c = qm::makeContainer(storeOnDisk().path, &error);
    if (!c) {
        std::fprintf(stderr, "cannot open the store: %s\n", qPrintable(error));
        std::exit(1);
    }
    c->mainContext()->setAutosaveInterval(0);
    return c;
}

const QString query = QStringLiteral("maria robotics");

qsizetype resultCount(const qm::SearchResults& results)
{
    qsizetype n = 0;
    for (const auto& list : results) n += list.size();
    return n;
}

// From the opening to the results: the search texts are read on a worker
// from the opening on (as the application starts it), and the search waits.
void BM_ColdFirstSearch(benchmark::State& state)
{
    qsizetype hits = 0;
    for (auto _ : state) {
        auto c = openStore();
        auto* ctx = c->mainContext();
        qm::SearchIndex::buildInBackground(ctx);
        qm::GlobalSearchEngine engine;
        hits = resultCount(engine.searchNow(query, ctx->fetch<Event>(), ctx->fetch<FollowUpDraft>()));
        state.PauseTiming();
        c.reset();
        state.ResumeTiming();
    }
    state.counters["results"] = double(hits);
}
BENCHMARK(BM_ColdFirstSearch)->Unit(benchmark::kMillisecond)->Iterations(5);

// A new engine over records already read: the first search of a window.
void BM_WarmFirstSearch(benchmark::State& state)
{
    auto c = openStore();
    auto* ctx = c->mainContext();
    const QList<Event*> events = ctx->fetch<Event>();
    const QList<FollowUpDraft*> drafts = ctx->fetch<FollowUpDraft>();
    qm::GlobalSearchEngine().searchNow(query, events, drafts);
    for (auto _ : state) {
        qm::GlobalSearchEngine engine;
        benchmark::DoNotOptimize(engine.searchNow(query, events, drafts));
    }
}
BENCHMARK(BM_WarmFirstSearch)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ColdGenericCSV(benchmark::State& state)
{
    for (auto _ : state) {
        auto c = openStore();
        benchmark::DoNotOptimize(qm::genericContactCSV(c->mainContext()->fetch<Contact>()));
        state.PauseTiming();
        c.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ColdGenericCSV)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WarmGenericCSV(benchmark::State& state)
{
    auto c = openStore();
    const QList<Contact*> contacts = c->mainContext()->fetch<Contact>();
    qm::genericContactCSV(contacts);
    for (auto _ : state) benchmark::DoNotOptimize(qm::genericContactCSV(contacts));
}
BENCHMARK(BM_WarmGenericCSV)->Unit(benchmark::kMillisecond)->Iterations(3);

qm::JSONValue listArguments(qm::ModelContext* ctx)
{
    const QList<Event*> events = ctx->fetch<Event>({ {}, {}, 1 });
    return qm::JSONValue(qm::JSONValue::Object{
        { QStringLiteral("event_id"), qm::JSONValue(qm::uuidText(events.first()->id())) },
        { QStringLiteral("limit"), qm::JSONValue(100) } });
}

// list_contacts over one event of 2,500 contacts, 100 rows.
void BM_ColdListContacts(benchmark::State& state)
{
    for (auto _ : state) {
        auto c = openStore();
        qm::MCPToolHandlers tools(c.get());
        benchmark::DoNotOptimize(tools.callTool(QStringLiteral("list_contacts"), listArguments(c->mainContext())));
        state.PauseTiming();
        c.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ColdListContacts)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WarmListContacts(benchmark::State& state)
{
    auto c = openStore();
    qm::MCPToolHandlers tools(c.get());
    const qm::JSONValue args = listArguments(c->mainContext());
    tools.callTool(QStringLiteral("list_contacts"), args);
    for (auto _ : state) benchmark::DoNotOptimize(tools.callTool(QStringLiteral("list_contacts"), args));
}
BENCHMARK(BM_WarmListContacts)->Unit(benchmark::kMicrosecond);

// list_drafts over all 5,000 drafts on a store just opened, and the resident
// memory the call leaves behind once the answer is dropped.
void BM_ColdListDrafts(benchmark::State& state)
{
    double growth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto c = openStore();
        qm::MCPToolHandlers tools(c.get());
        malloc_trim(0);
        const double before = bench::residentMB();
        state.ResumeTiming();
        {
            const qm::MCPToolCallResult r = tools.callTool(QStringLiteral("list_drafts"), std::nullopt);
            benchmark::DoNotOptimize(r.text.size());
        }
        state.PauseTiming();
        growth = bench::residentMB() - before; // as the application holds it, nothing trimmed
        c.reset();
        state.ResumeTiming();
    }
    state.counters["growth_MB"] = growth;
}
BENCHMARK(BM_ColdListDrafts)->Unit(benchmark::kMillisecond)->Iterations(5);

// Resident memory once the store is open and the search index built, as the
// application holds it while idle.
void BM_ResidentAfterSearchIndex(benchmark::State& state)
{
    double before = 0, after = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench::resetPeak();
        before = bench::residentMB();
        state.ResumeTiming();
        auto c = openStore();
        auto* ctx = c->mainContext();
        qm::SearchIndex::buildInBackground(ctx);
        qm::GlobalSearchEngine engine;
        engine.searchNow(query, ctx->fetch<Event>(), ctx->fetch<FollowUpDraft>());
        state.PauseTiming();
        malloc_trim(0);
        after = bench::residentMB();
        c.reset();
        state.ResumeTiming();
    }
    state.counters["rss_MB"] = after;
    state.counters["store_and_index_MB"] = after - before;
}
BENCHMARK(BM_ResidentAfterSearchIndex)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    qputenv("QT_LOGGING_RULES", "com.quillmere.mac.*=false");
    QCoreApplication app(argc, argv);
    // --write-store=PATH: only build the sample store and copy it to PATH
    // (for bench/startup_memory.sh and bench/startup_store.sh); before it,
    // --contacts=N: its number of contacts (50,000 otherwise).
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.startsWith(QLatin1String("--contacts="))) sampleContacts = arg.mid(int(qstrlen("--contacts="))).toInt();
    }
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (!arg.startsWith(QLatin1String("--write-store="))) continue;
        const QString target = arg.mid(int(qstrlen("--write-store=")));
        QFile::remove(target);
        if (!QFile::copy(storeOnDisk().path, target)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(target));
            return 1;
        }
        return 0;
    }
    storeOnDisk(); // build the store file before timing starts
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
