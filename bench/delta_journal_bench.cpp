// The delta journal's start over a journal and a waiting file that hold more
// than a journal can be together: both read, the largest messages left out
// until the rest fits, and the whole written once. On the main thread.
// Arguments: the number of messages and the bytes of each one's payload.
#include "peer/SyncFixtures.h"

#include "peer/DeltaJournal.h"
#include "peer/SyncEnvelope.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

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
    // Half in the journal, half waiting beside it: each within the bound,
    // together past it.
    QList<SyncEnvelope> journal;
    QList<SyncEnvelope> waiting;
    for (int i = 0; i < count; ++i) (i < count / 2 ? journal : waiting) << message(i, payloadBytes);
    const QByteArray journalBytes = *SyncEnvelope::encodeList(journal);
    const QByteArray waitingBytes = *SyncEnvelope::encodeList(waiting);
    if (journalBytes.size() > DeltaJournal::largestFile || waitingBytes.size() > DeltaJournal::largestFile) {
        state.SkipWithError("a file past the bound");
        return;
    }
    qsizetype kept = 0;
    std::unique_ptr<DeltaJournal> started;
    std::optional<QTemporaryDir> folder;
    for (auto _ : state) {
        state.PauseTiming();
        started.reset();
        folder.emplace();
        writeFile(QDir(folder->path()).filePath(QString::fromLatin1(DeltaJournal::fileName)), journalBytes);
        writeFile(QDir(folder->path()).filePath(QString::fromLatin1(DeltaJournal::waitingFileName)), waitingBytes);
        state.ResumeTiming();
        started = std::make_unique<DeltaJournal>(folder->path());
        kept = started->pendingEnvelopes().size();
        benchmark::DoNotOptimize(kept);
    }
    state.counters["messages"] = double(count);
    state.counters["kept"] = double(kept);
    state.counters["fileMiB"] = double(journalBytes.size() + waitingBytes.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_DeltaJournalStartPastItsBound)
    ->Args({ 82, 1024 * 1024 })
    ->Args({ 670, 128 * 1024 })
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
