// The delta journal's start over a journal and a waiting file that hold more
// than a journal can be together: both read on the journal's worker, the
// largest messages left out until the rest fits, and the whole written once;
// and over a large journal within its bound alone. Timed from the journal's construction until its
// queue is taken up; a timer on the main thread ticks every 5 ms meanwhile,
// and longest_turn_ms is the longest gap between two ticks (the longest the
// window could not answer).
// Arguments: the number of messages, the bytes of each one's payload, and
// whether half of them wait beside the journal.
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
