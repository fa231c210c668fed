// What judging the store costs at start, over a store of 50,000 contacts (20
// events, 5,000 drafts, 2,000 opportunities) warm in the system's file cache:
// the read-only look start-up takes before opening it (StoreCheck: the
// header, the schema, the format marker and the edges of each table), beside
// SQLite's own checks of every page (quick_check, integrity_check), which
// start-up does not run, and the opening of the store itself.
#include "SampleContacts.h"

#include "platform/store/StoreCheck.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

const QString& storePath()
{
    static const QString path = [] {
        static std::unique_ptr<bench::SampleStore> sample = bench::makeSampleStore(20, 50000, 5000, 2000);
        const QString p = sample->container->path();
        sample->container.reset(); // only the file stays
        sample->events.clear();
        sample->contacts.clear();
        sample->drafts.clear();
        sample->opportunities.clear();
        return p;
    }();
    return path;
}

void BM_StoreCheck(benchmark::State& state)
{
    const QString& path = storePath();
    for (auto _ : state) {
        const qm::StoreCheck check = qm::StoreCheck::inspect(path);
        if (check.verdict != qm::StoreCheck::Verdict::Readable) state.SkipWithError("the store is not readable");
    }
    state.counters["store_MB"] = double(QFileInfo(path).size()) / 1e6;
}
BENCHMARK(BM_StoreCheck)->Unit(benchmark::kMillisecond);

void runPragma(benchmark::State& state, const char* pragma)
{
    const QString& path = storePath();
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, pragma, -1, &st, nullptr);
        if (sqlite3_step(st) != SQLITE_ROW || qstrcmp(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok") != 0)
            state.SkipWithError("the check failed");
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
}

void BM_QuickCheck(benchmark::State& state) { runPragma(state, "PRAGMA quick_check"); }
BENCHMARK(BM_QuickCheck)->Unit(benchmark::kMillisecond);

void BM_IntegrityCheck(benchmark::State& state) { runPragma(state, "PRAGMA integrity_check"); }
BENCHMARK(BM_IntegrityCheck)->Unit(benchmark::kMillisecond);

void BM_OpenStore(benchmark::State& state)
{
    const QString& path = storePath();
    for (auto _ : state) {
        QString error;
        auto container = qm::makeContainer(path, &error);
        if (!container) state.SkipWithError("cannot open the store");
        benchmark::DoNotOptimize(container.get());
    }
}
BENCHMARK(BM_OpenStore)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    qputenv("QT_LOGGING_RULES", "com.quillmere.mac.*=false");
    QCoreApplication app(argc, argv);
    storePath(); // build the store file before timing starts
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
