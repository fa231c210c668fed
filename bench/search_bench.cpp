// Global search over 50,000 contacts in 20 events with 5,000 drafts and 2,000
// opportunities: from the call to the ranked lists, without the 100 ms pause.
// The cold benchmarks open the store file afresh for each iteration and time
// from the opening to the first search's results: the application starts
// reading the search texts on a worker as the store opens, fetches the events
// and drafts meanwhile, and the first search waits for the worker (closing
// the store is not timed); the warm ones search an index already built. Memory: what building the index adds to the process
// once the store is open (heap in use, and resident size after freed memory
// went back to the system), and search_contacts' first call.
#include "ProcessMemory.h"
#include "SampleContacts.h"

#include "mcp/MCPToolHandlers.h"
#include "services/GlobalSearchEngine.h"
#include "services/SearchIndex.h"

#include <QCoreApplication>
#include <QFile>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <benchmark/benchmark.h>
#include <malloc.h>

using qm::Contact;

namespace {

// The sample store, saved to a file and closed; each benchmark opens it.
const QString& storePath()
{
    static const QString path = [] {
        // QM_SEARCH_BENCH_STORE=PATH: the store file to use (made there when
        // missing), so that a profile of one benchmark skips making it.
        const QString given = qEnvironmentVariable("QM_SEARCH_BENCH_STORE");
        if (!given.isEmpty() && QFile::exists(given)) return given;
        static std::unique_ptr<bench::SampleStore> s = bench::makeSampleStore(20, 50000, 5000, 2000);
        s->events.clear();
        s->contacts.clear();
        s->drafts.clear();
        s->opportunities.clear();
        const QString p = s->container->path();
        s->container.reset(); // only the file stays
        if (!given.isEmpty() && QFile::copy(p, given)) return given;
        return p;
    }();
    return path;
}

std::unique_ptr<qm::ModelContainer> openStore()
{
    QString error;
    auto c = qm::makeContainer(storePath(), &error);
    if (!c) {
        std::fprintf(stderr, "cannot open the store: %s\n", qPrintable(error));
        std::exit(1);
    }
    c->mainContext()->setAutosaveInterval(0);
    return c;
}

// An open store with the lists the window holds.
struct OpenStore {
    std::unique_ptr<qm::ModelContainer> container = openStore();
    QList<Event*> events = container->mainContext()->fetch<Event>();
    QList<FollowUpDraft*> drafts = container->mainContext()->fetch<FollowUpDraft>();
};

OpenStore& open()
{
    static OpenStore s;
    return s;
}

qsizetype resultCount(const qm::SearchResults& results)
{
    qsizetype n = 0;
    for (const auto& list : results) n += list.size();
    return n;
}

double heapInUseMB()
{
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

// The first search right after the store was opened, as the application
// does it: the search texts are read on a worker from the opening on, the
// window fetches its events and drafts meanwhile, and the search waits for
// the worker. Timed from the opening to the results; opening and fetching
// alone are given as open_ms.
void coldFirstSearch(benchmark::State& state, const QString& query)
{
    qsizetype hits = 0;
    double openMs = 0;
    for (auto _ : state) {
        QElapsedTimer opening;
        opening.start();
        auto c = openStore();
        auto* ctx = c->mainContext();
        qm::SearchIndex::buildInBackground(ctx);
        const QList<Event*> events = ctx->fetch<Event>();
        const QList<FollowUpDraft*> drafts = ctx->fetch<FollowUpDraft>();
        openMs += double(opening.nsecsElapsed()) / 1e6;
        qm::GlobalSearchEngine engine;
        hits = resultCount(engine.searchNow(query, events, drafts));
        state.PauseTiming();
        c.reset();
        state.ResumeTiming();
    }
    state.counters["results"] = double(hits);
    state.counters["open_ms"] = openMs / double(state.iterations());
}
void BM_ColdFirstSearchOneWord(benchmark::State& state) { coldFirstSearch(state, QStringLiteral("maria")); }
BENCHMARK(BM_ColdFirstSearchOneWord)->Unit(benchmark::kMillisecond)->Iterations(5);
void BM_ColdFirstSearchTwoWords(benchmark::State& state) { coldFirstSearch(state, QStringLiteral("maria robotics")); }
BENCHMARK(BM_ColdFirstSearchTwoWords)->Unit(benchmark::kMillisecond)->Iterations(5);

// The index alone, read on the worker from a store just opened with nothing
// fetched, and the first search_contacts match that waits for it.
void BM_ColdIndexBuild(benchmark::State& state)
{
    std::size_t hits = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto c = openStore();
        state.ResumeTiming();
        qm::SearchIndex::buildInBackground(c->mainContext());
        qm::SearchIndex index;
        hits = index.contactsContaining(c->mainContext(), qm::FoldedText(QStringLiteral("maria"))).size();
        state.PauseTiming();
        c.reset();
        state.ResumeTiming();
    }
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_ColdIndexBuild)->Unit(benchmark::kMillisecond)->Iterations(5);

// Two words, all events; the engine's index is already built.
void BM_SearchTwoWords(benchmark::State& state)
{
    OpenStore& s = open();
    qm::GlobalSearchEngine engine;
    const QString query = QStringLiteral("maria robotics");
    engine.searchNow(query, s.events, s.drafts);
    qsizetype hits = 0;
    for (auto _ : state) {
        const qm::SearchResults results = engine.searchNow(query, s.events, s.drafts);
        hits = resultCount(results);
        benchmark::DoNotOptimize(hits);
    }
    state.counters["results"] = double(hits);
}
BENCHMARK(BM_SearchTwoWords)->Unit(benchmark::kMillisecond);

// A broad two-letter query that matches a large share of the records, so
// that building, sorting and publishing many results dominates.
void BM_SearchBroadQuery(benchmark::State& state)
{
    OpenStore& s = open();
    qm::GlobalSearchEngine engine;
    const QString query = QStringLiteral("an");
    engine.searchNow(query, s.events, s.drafts);
    qsizetype hits = 0;
    for (auto _ : state) {
        hits = resultCount(engine.searchNow(query, s.events, s.drafts));
        benchmark::DoNotOptimize(hits);
    }
    state.counters["results"] = double(hits);
}
BENCHMARK(BM_SearchBroadQuery)->Unit(benchmark::kMillisecond);

// Two words within one event.
void BM_SearchScoped(benchmark::State& state)
{
    OpenStore& s = open();
    qm::GlobalSearchEngine engine;
    const QString query = QStringLiteral("maria robotics");
    engine.searchNow(query, s.events, s.drafts, s.events.first());
    for (auto _ : state) benchmark::DoNotOptimize(engine.searchNow(query, s.events, s.drafts, s.events.first()));
}
BENCHMARK(BM_SearchScoped)->Unit(benchmark::kMillisecond);

// One contact edited between searches (as while a sync applies changes):
// its texts are read again, its event's companies regrouped.
void BM_SearchAfterOneEdit(benchmark::State& state)
{
    OpenStore& s = open();
    qm::GlobalSearchEngine engine;
    const QString query = QStringLiteral("maria robotics");
    engine.searchNow(query, s.events, s.drafts);
    Contact* edited = s.events.first()->contacts().at(1234);
    int n = 0;
    for (auto _ : state) {
        edited->setCity(QStringLiteral("City %1").arg(++n));
        benchmark::DoNotOptimize(engine.searchNow(query, s.events, s.drafts));
    }
}
BENCHMARK(BM_SearchAfterOneEdit)->Unit(benchmark::kMillisecond);

// What the index adds to the process: the store is opened and its lists
// fetched first, then the first search builds the index.
void BM_IndexMemory(benchmark::State& state)
{
    double heap = 0, resident = 0;
    for (auto _ : state) {
        auto c = openStore();
        auto* ctx = c->mainContext();
        const QList<Event*> events = ctx->fetch<Event>();
        const QList<FollowUpDraft*> drafts = ctx->fetch<FollowUpDraft>();
        malloc_trim(0);
        const double heapBefore = heapInUseMB(), residentBefore = bench::residentMB();
        qm::SearchIndex::buildInBackground(ctx);
        qm::GlobalSearchEngine engine;
        engine.searchNow(QStringLiteral("maria robotics"), events, drafts);
        malloc_trim(0);
        heap = heapInUseMB() - heapBefore;
        resident = bench::residentMB() - residentBefore;
        state.PauseTiming();
        c.reset();
        state.ResumeTiming();
    }
    state.counters["index_heap_MB"] = heap;
    state.counters["index_rss_MB"] = resident;
}
BENCHMARK(BM_IndexMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// search_contacts' first call on a store just opened, as an assistant makes
// it at once: the time (the handlers start the worker that reads the search
// texts; the call waits for it), and the growth of the resident size from
// before the handlers were made (freed memory handed back first).
void BM_ColdSearchContactsTool(benchmark::State& state)
{
    const qm::JSONValue args(qm::JSONValue::Object{ { QStringLiteral("query"), qm::JSONValue(QStringLiteral("maria")) } });
    double growth = 0;
    qint64 rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto c = openStore();
        malloc_trim(0);
        const double before = bench::residentMB();
        state.ResumeTiming();
        qm::MCPToolHandlers tools(c.get());
        const qm::MCPToolCallResult r = tools.callTool(QStringLiteral("search_contacts"), args);
        state.PauseTiming();
        malloc_trim(0);
        growth = bench::residentMB() - before;
        rows = r.count;
        c.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(rows);
    state.counters["rss_growth_MB"] = growth;
}
BENCHMARK(BM_ColdSearchContactsTool)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WarmSearchContactsTool(benchmark::State& state)
{
    auto c = openStore();
    qm::MCPToolHandlers tools(c.get());
    const qm::JSONValue args(qm::JSONValue::Object{ { QStringLiteral("query"), qm::JSONValue(QStringLiteral("maria")) } });
    tools.callTool(QStringLiteral("search_contacts"), args);
    for (auto _ : state) benchmark::DoNotOptimize(tools.callTool(QStringLiteral("search_contacts"), args));
}
BENCHMARK(BM_WarmSearchContactsTool)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    qputenv("QT_LOGGING_RULES", "com.quillmere.mac.*=false");
    QCoreApplication app(argc, argv);
    storePath(); // build the store before timing starts
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
