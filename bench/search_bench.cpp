// Global search over 50,000 contacts in 20 events with 5,000 drafts and 2,000
// opportunities: from the call to the ranked lists, without the 100 ms pause.
#include "SampleContacts.h"

#include "services/GlobalSearchEngine.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <benchmark/benchmark.h>

using qm::Contact;

namespace {

bench::SampleStore& sample()
{
    static std::unique_ptr<bench::SampleStore> store = bench::makeSampleStore(20, 50000, 5000, 2000);
    return *store;
}

qsizetype resultCount(const qm::SearchResults& results)
{
    qsizetype n = 0;
    for (const auto& list : results) n += list.size();
    return n;
}

// Two words, all events; the engine's folded texts are already built.
void BM_SearchTwoWords(benchmark::State& state)
{
    bench::SampleStore& s = sample();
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

// The same with a fresh engine each time: the first search after the window
// opens, which folds every text once.
void BM_SearchTwoWordsFirstSearch(benchmark::State& state)
{
    bench::SampleStore& s = sample();
    const QString query = QStringLiteral("maria robotics");
    for (auto _ : state) {
        qm::GlobalSearchEngine engine;
        benchmark::DoNotOptimize(engine.searchNow(query, s.events, s.drafts));
    }
}
BENCHMARK(BM_SearchTwoWordsFirstSearch)->Unit(benchmark::kMillisecond);

// A broad two-letter query that matches a large share of the records, so
// that building, sorting and publishing many results dominates.
void BM_SearchBroadQuery(benchmark::State& state)
{
    bench::SampleStore& s = sample();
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
    bench::SampleStore& s = sample();
    qm::GlobalSearchEngine engine;
    const QString query = QStringLiteral("maria robotics");
    engine.searchNow(query, s.events, s.drafts, s.events.first());
    for (auto _ : state) benchmark::DoNotOptimize(engine.searchNow(query, s.events, s.drafts, s.events.first()));
}
BENCHMARK(BM_SearchScoped)->Unit(benchmark::kMillisecond);

// One contact edited between searches (as while a sync applies changes):
// its event's companies are regrouped, its own texts folded again.
void BM_SearchAfterOneEdit(benchmark::State& state)
{
    bench::SampleStore& s = sample();
    qm::GlobalSearchEngine engine;
    const QString query = QStringLiteral("maria robotics");
    engine.searchNow(query, s.events, s.drafts);
    Contact* edited = s.contacts[12345];
    int n = 0;
    for (auto _ : state) {
        edited->setCity(QStringLiteral("City %1").arg(++n));
        benchmark::DoNotOptimize(engine.searchNow(query, s.events, s.drafts));
    }
}
BENCHMARK(BM_SearchAfterOneEdit)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    sample(); // build the store before timing starts
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
