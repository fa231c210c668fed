// The delta journal's start over a journal and a waiting file that hold more
// than a journal can be together: both read on the journal's worker, the
// largest messages left out until the rest fits, and the whole written once;
// and over a large journal within its bound alone. Timed from the journal's construction until its
// queue is taken up; a timer on the main thread ticks every 5 ms meanwhile,
// and longest_turn_ms is the longest gap between two ticks (the longest the
// window could not answer).
// Arguments: the number of messages, the bytes of each one's payload, and
// whether half of them wait beside the journal.
//
// BM_DeltaJournalSave: the main thread's time for one save of a full queue
// (500 messages of about MiB/500 each), and for a burst of enqueues of
// messages of the same size (the queue stays full: the oldest leave), as
// after a bulk edit while the phone is away; settled_ms is the time until
// the last of them is on disk (the journal's end waits for it).
// enqueue_ms is the main thread's time for one enqueue of the burst (on
// average; longest_enqueue_ms the longest).
// Arguments: the queue's MiB and the enqueues of the burst. The journal's
// folder is under QM_BENCH_DIR when set (a folder on the disk to measure),
// else in the temporary folder.
#include "peer/SyncFixtures.h"

#include "peer/DeltaJournal.h"
#include "peer/SyncEnvelope.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

using namespace qm;

// The n-th contact pushed to the phone, its payload about payloadBytes long.
SyncEnvelope message(int n, qint64 payloadBytes)
{
    ContactSyncModel contact = test::sampleContact();
    contact.firstName = QString(qsizetype(payloadBytes), QChar(QLatin1Char(char('a' + n % 26))));
    const DeltaContactPayload payload{ test::uuid("66666666-6666-4666-8666-666666666666"), contact,
                                       QStringLiteral("Lena"), QStringLiteral("desk-1") };
    return *SyncEnvelope::make(SyncMessageType::deltaContact, payload);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) std::abort();
}

void BM_DeltaJournalStartPastItsBound(benchmark::State& state)
{
    const int count = int(state.range(0));
    const qint64 payloadBytes = state.range(1);
    const bool split = state.range(2) != 0;
    // Half in the journal, half waiting beside it: each within the bound,
    // together past it. Or all of them in the journal.
    QList<SyncEnvelope> journal;
    QList<SyncEnvelope> waiting;
    for (int i = 0; i < count; ++i) (i < count / 2 || !split ? journal : waiting) << message(i, payloadBytes);
    const QByteArray journalBytes = *SyncEnvelope::encodeList(journal);
    const QByteArray waitingBytes = *SyncEnvelope::encodeList(waiting);
    if (journalBytes.size() > DeltaJournal::largestFile || waitingBytes.size() > DeltaJournal::largestFile) {
        state.SkipWithError("a file past the bound");
        return;
    }
    qsizetype kept = 0;
    qint64 longestTurn = 0;
    std::unique_ptr<DeltaJournal> started;
    std::optional<QTemporaryDir> folder;
    for (auto _ : state) {
        state.PauseTiming();
        started.reset();
        folder.emplace();
        writeFile(QDir(folder->path()).filePath(QString::fromLatin1(DeltaJournal::fileName)), journalBytes);
        if (split)
            writeFile(QDir(folder->path()).filePath(QString::fromLatin1(DeltaJournal::waitingFileName)), waitingBytes);
        QElapsedTimer clock;
        qint64 lastTick = 0;
        QTimer ticks;
        ticks.setInterval(5);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            longestTurn = std::max(longestTurn, now - lastTick);
            lastTick = now;
        });
        state.ResumeTiming();
        clock.start();
        ticks.start();
        started = std::make_unique<DeltaJournal>(folder->path(), DeltaJournal::Reading::onWorker);
        while (!started->isRead()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        longestTurn = std::max(longestTurn, clock.elapsed() - lastTick);
        kept = started->pendingEnvelopes().size();
        benchmark::DoNotOptimize(kept);
    }
    state.counters["messages"] = double(count);
    state.counters["kept"] = double(kept);
    state.counters["longest_turn_ms"] = double(longestTurn);
    state.counters["fileMiB"] = double(journalBytes.size() + waitingBytes.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_DeltaJournalStartPastItsBound)
    ->Args({ 82, 1024 * 1024, 1 })
    ->Args({ 670, 128 * 1024, 1 })
    ->Args({ 30, 1024 * 1024, 0 })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

QString benchFolder()
{
    const QByteArray root = qgetenv("QM_BENCH_DIR");
    return root.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(root);
}

void BM_DeltaJournalSave(benchmark::State& state)
{
    const qint64 queueBytes = state.range(0) * 1024 * 1024;
    const int burst = int(state.range(1));
    // The payload is written in base64 (4/3 of its bytes), in an envelope
    // of about 400 bytes.
    const qint64 payloadBytes = std::max<qint64>(1, (queueBytes / DeltaJournal::capacity - 400) * 3 / 4 - 300);
    QList<SyncEnvelope> full;
    for (int i = 0; i < DeltaJournal::capacity; ++i) full << message(i, payloadBytes);
    QList<SyncEnvelope> more;
    for (int i = 0; i < burst; ++i) more << message(i + 7, payloadBytes);
    const QByteArray fileBytes = *SyncEnvelope::encodeList(full);
    double saveMs = 0;
    double burstMs = 0;
    double settledMs = 0;
    double longestMs = 0;
    for (auto _ : state) {
        QTemporaryDir folder(QDir(benchFolder()).filePath(QStringLiteral("journal-bench-XXXXXX")));
        writeFile(QDir(folder.path()).filePath(QString::fromLatin1(DeltaJournal::fileName)), fileBytes);
        // Read on a worker, as the sync service's journal is.
        auto journal = std::make_unique<DeltaJournal>(folder.path(), DeltaJournal::Reading::onWorker);
        while (!journal->isRead()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (journal->pendingEnvelopes().size() != DeltaJournal::capacity) {
            state.SkipWithError("the journal did not read whole");
            return;
        }
        QElapsedTimer clock;
        clock.start();
        journal->save();
        saveMs = double(clock.nsecsElapsed()) / 1e6;
        clock.restart();
        for (const SyncEnvelope& e : more) {
            const qint64 before = clock.nsecsElapsed();
            journal->enqueue(e);
            longestMs = std::max(longestMs, double(clock.nsecsElapsed() - before) / 1e6);
        }
        burstMs = double(clock.nsecsElapsed()) / 1e6;
        clock.restart();
        journal.reset();
        settledMs = double(clock.nsecsElapsed()) / 1e6 + burstMs;
    }
    state.counters["fileMiB"] = double(fileBytes.size()) / (1024.0 * 1024.0);
    state.counters["save_ms"] = saveMs;
    state.counters["burst_ms"] = burstMs;
    state.counters["enqueue_ms"] = burst > 0 ? burstMs / burst : 0.0;
    state.counters["longest_enqueue_ms"] = longestMs;
    state.counters["settled_ms"] = settledMs;
}
BENCHMARK(BM_DeltaJournalSave)
    ->Args({ 1, 1000 })
    ->Args({ 16, 1000 })
    ->Args({ 60, 1000 })
    // Shorter bursts, for a journal that writes each save whole before it
    // returns (a thousand of those take minutes).
    ->Args({ 16, 20 })
    ->Args({ 60, 20 })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // One line per message left out is logged; the bench times the work.
    QLoggingCategory::setFilterRules(QStringLiteral("*.critical=false\n*.warning=false\n*.info=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
