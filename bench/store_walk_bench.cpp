// The walk over every page of the store (StorePageWalk: SQLite's quick_check
// to its end on a read-only connection of its own), which the application
// runs on a worker once start-up is over: its time at 50,000 and 200,000
// contacts with the file in the system's cache and with the file dropped
// from it (cold), the main thread's longest stop while it runs beside the
// open store, and the first MCP answer after the store opens with the walk
// started at the same moment (the application starts it seconds later).
#include "support/LoopbackMcpServer.h"
#include "McpLoopback.h"
#include "SampleContacts.h"

#include "platform/store/StoreHealth.h"
#include "platform/store/StorePageWalk.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace {

// A closed store of contactCount contacts (with a tenth as many drafts and
// a twenty-fifth as many opportunities, over 20 events), made once.
const QString& storeOf(int contactCount)
{
    // The samples stay (their folders go with them).
    static std::map<int, std::unique_ptr<::bench::SampleStore>> samples;
    static std::map<int, QString> paths;
    auto it = paths.find(contactCount);
    if (it != paths.end()) return it->second;
    std::unique_ptr<::bench::SampleStore>& sample = samples[contactCount];
    sample = ::bench::makeSampleStore(20, contactCount, contactCount / 10, contactCount / 25);
    const QString path = sample->container->path();
    sample->container.reset(); // only the file stays
    sample->events.clear();
    sample->contacts.clear();
    sample->drafts.clear();
    sample->opportunities.clear();
    return paths.emplace(contactCount, path).first->second;
}

// Drops the file's pages from the system's cache: the next read comes from the disk.
void dropFromCache(const QString& path)
{
    const int fd = ::open(path.toUtf8().constData(), O_RDONLY);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// Args: contacts, cold (1: the file dropped from the cache before each walk).
void BM_PageWalk(benchmark::State& state)
{
    const QString& path = storeOf(int(state.range(0)));
    const bool cold = state.range(1) != 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            dropFromCache(path);
            state.ResumeTiming();
        }
        const qm::StorePageWalk::Result result = qm::StorePageWalk::run(path);
        if (result.outcome != qm::StorePageWalk::Outcome::Passed) state.SkipWithError("the walk did not pass");
    }
    state.counters["store_MB"] = double(QFileInfo(path).size()) / 1e6;
}
BENCHMARK(BM_PageWalk)
    ->Args({ 50000, 0 })->Args({ 50000, 1 })->Args({ 200000, 0 })->Args({ 200000, 1 })
    ->Unit(benchmark::kMillisecond)->Iterations(3);

// The store open as the application has it, the walk on its worker, and the
// main thread's event loop running a 1 ms timer meanwhile: the longest gap
// between two ticks (1 ms when nothing stops the thread), and the walk's
// time. Args: contacts, cold.
void BM_MainThreadWhileWalking(benchmark::State& state)
{
    const QString& path = storeOf(int(state.range(0)));
    const bool cold = state.range(1) != 0;
    double longestGapMs = 0, walkMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QString error;
        std::unique_ptr<qm::ModelContainer> container = qm::makeContainer(path, &error);
        if (!container) {
            state.SkipWithError("cannot open the store");
            return;
        }
        if (cold) dropFromCache(path);
        state.ResumeTiming();
        const std::shared_ptr<qm::StoreHealth> health = container->mainContext()->storeHealth();
        QElapsedTimer walk, tick;
        qint64 longestNs = 0;
        QEventLoop loop;
        QTimer ticks;
        ticks.setInterval(1);
        ticks.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticks, &QTimer::timeout, &loop, [&] {
            longestNs = std::max(longestNs, tick.nsecsElapsed());
            tick.restart();
            if (health->walk() != qm::StoreHealth::Walk::Running) loop.quit();
        });
        walk.start();
        container->mainContext()->startPageWalk();
        tick.start();
        ticks.start();
        loop.exec();
        walkMs = double(walk.nsecsElapsed()) / 1e6;
        if (health->walk() != qm::StoreHealth::Walk::Passed) state.SkipWithError("the walk did not pass");
        longestGapMs = std::max(longestGapMs, double(longestNs) / 1e6);
        state.PauseTiming();
        container.reset();
        state.ResumeTiming();
    }
    state.counters["walk_ms"] = walkMs;
    state.counters["longest_main_stop_ms"] = longestGapMs;
}
BENCHMARK(BM_MainThreadWhileWalking)
    ->Args({ 50000, 1 })->Args({ 200000, 1 })->Args({ 200000, 0 })
    ->Unit(benchmark::kMillisecond)->Iterations(3);

// The same 1 ms timer for two seconds with no walk: the stops the machine
// itself makes (its load), to read the figures above against.
void BM_MainThreadWithoutWalk(benchmark::State& state)
{
    double longestGapMs = 0;
    for (auto _ : state) {
        QElapsedTimer tick, run;
        qint64 longestNs = 0;
        QEventLoop loop;
        QTimer ticks;
        ticks.setInterval(1);
        ticks.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticks, &QTimer::timeout, &loop, [&] {
            longestNs = std::max(longestNs, tick.nsecsElapsed());
            tick.restart();
            if (run.elapsed() >= 2000) loop.quit();
        });
        run.start();
        tick.start();
        ticks.start();
        loop.exec();
        longestGapMs = std::max(longestGapMs, double(longestNs) / 1e6);
    }
    state.counters["longest_main_stop_ms"] = longestGapMs;
}
BENCHMARK(BM_MainThreadWithoutWalk)->Unit(benchmark::kMillisecond)->Iterations(3);

// Closing the store 50 ms into the walk (cold file cache, 200,000
// contacts): how long the close waits for the interrupted walk's thread.
void BM_CloseDuringWalk(benchmark::State& state)
{
    const QString& path = storeOf(200000);
    std::string outcome = "interrupted";
    for (auto _ : state) {
        state.PauseTiming();
        QString error;
        std::unique_ptr<qm::ModelContainer> container = qm::makeContainer(path, &error);
        if (!container) {
            state.SkipWithError("cannot open the store");
            return;
        }
        dropFromCache(path);
        const std::shared_ptr<qm::StoreHealth> health = container->mainContext()->storeHealth();
        container->mainContext()->startPageWalk();
        ::usleep(50'000);
        state.ResumeTiming();
        container.reset();
        if (health->walk() != qm::StoreHealth::Walk::NotDone) outcome = "finished before the close";
    }
    state.SetLabel(outcome);
}
BENCHMARK(BM_CloseDuringWalk)->Unit(benchmark::kMillisecond)->Iterations(3);

// From opening the store to the first answer of an MCP tool call (initialize,
// then list_events), cold file cache; Arg 1: the walk starts as the store
// opens (its worst moment; the application starts it seconds after the window).
void BM_OpenUntilMcpAnswers(benchmark::State& state)
{
    const QString& path = storeOf(200000);
    const bool walking = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        dropFromCache(path);
        state.ResumeTiming();
        QString error;
        std::unique_ptr<qm::ModelContainer> container = qm::makeContainer(path, &error);
        if (!container) {
            state.SkipWithError("cannot open the store");
            return;
        }
        if (walking) container->mainContext()->startPageWalk();
        quint16 port = 0;
        qm::test::LoopbackMcpServer server(container.get(), &port);
        server.start();
        const std::string session = qm::bench::openSession(port);
        std::atomic<bool> answered = false;
        std::string answer;
        std::thread caller([&] {
            answer = qm::bench::roundTrip(
                port, qm::bench::post(port, R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_events"}})",
                                      session));
            answered = true;
        });
        while (!answered) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        caller.join();
        if (answer.find("200 OK") == std::string::npos) state.SkipWithError("MCP did not answer");
        state.PauseTiming();
        server.stop();
        container.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenUntilMcpAnswers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    qputenv("QT_LOGGING_RULES", "com.quillmere.mac.*=false");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
