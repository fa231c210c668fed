// The longest turn of the main thread while the phone's messages are taken up
// with 50,000 contacts stored: how long the window (and the MCP server, which
// answers on the main thread) could not answer. The sync service, the
// scripted test peer over the loopback TLS link and the store file are real;
// a timer on the main thread ticks every 5 ms and the longest gap between two
// ticks is reported, from the first message sent to the last one handled.
//
// BM_StoredEventsAgain/E/C: the store holds E events of C contacts (a note
//   each); the phone sends a snapshot of every one of them again, every
//   contact given a title (what asking the stored events again brings back).
// BM_RefusedSnapshot: the phone sends a signed snapshot of about 40 MB whose
//   last contact does not read; timed until it is told refused. parse_once_ms
//   is one parse of its payload, which the main thread made twice to tell it
//   before the event it names was found where it was read.
#include "PhoneIntake.h"
#include "SampleSnapshot.h"
#include "model/Contact.h"
#include "model/Schema.h"
#include "peer/PairingBond.h"
#include "peer/PairingService.h"
#include "peer/SyncJson.h"
#include "platform/Keychain.h"
#include "platform/UuidText.h"
#include "support/LoopWait.h"
#include "support/LoopbackAvahi.h"
#include "support/TestPeer.h"
#include "sync/SyncService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace qm;

namespace {

const QByteArray bondKey(32, '\x33');
const QString phoneName = QStringLiteral("BENCH-PHONE");

// The longest gap between two ticks of a 5 ms timer on the main thread.
class TurnWatch {
public:
    TurnWatch()
    {
        ticker_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker_, &QTimer::timeout, [this] {
            const qint64 gap = sinceTick_.restart();
            longest_ = std::max(longest_, gap);
            if (gap > 100) ++over100_;
        });
        sinceTick_.start();
        ticker_.start(5);
    }
    void stop()
    {
        longest_ = std::max(longest_, sinceTick_.elapsed());
        ticker_.stop();
    }
    qint64 longestMs() const { return longest_; }
    int over100() const { return over100_; }

private:
    QTimer ticker_;
    QElapsedTimer sinceTick_;
    qint64 longest_ = 0;
    int over100_ = 0;
};

// The phone's messages counted as they are stored (their log lines).
int storedLines = 0;
void countStored(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (bench::isIntakeStoredLine(text)) ++storedLines;
    if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(text));
}

// The paired phone over the loopback link: the scripted test peer on a
// thread of its own, as a phone on its own device (its TLS work is not the
// main thread's).
struct Phone {
    PairingService pairing{ options() };
    QThread thread;
    QObject anchor; // lives on the phone's thread: calls queued to it run there
    test::TestPeer* peer = nullptr;

    static PeerAdvertiser::Options options()
    {
        PeerAdvertiser::Options o;
        o.listenAddress = QHostAddress::LocalHost;
        o.announce = false;
        return o;
    }
    bool connect()
    {
        test::LoopbackAvahi::useProcessSystemBus();
        setKeychainBackend(makeMemoryKeychainBackend());
        PairingBond{ phoneName, QStringLiteral("Bench iPhone"), QString::fromLatin1(bondKey.toBase64()),
                     QDateTime::currentDateTimeUtc() }
            .save();
        pairing.reconnect();
        anchor.moveToThread(&thread);
        thread.start();
        const quint16 port = pairing.advertiser()->serverPort();
        QMetaObject::invokeMethod(
            &anchor,
            [this, port] {
                peer = new test::TestPeer(phoneName);
                peer->setBondKey(bondKey);
                peer->connectToHost(QHostAddress::LocalHost, port);
            },
            Qt::BlockingQueuedConnection);
        return test::waitUntil([&] { return pairing.state() == PairingState::paired; }, 20000);
    }
    void send(const QList<QByteArray>& messages)
    {
        QMetaObject::invokeMethod(&anchor, [this, messages] {
            for (const QByteArray& m : messages) peer->send(m);
        });
    }
    ~Phone()
    {
        QMetaObject::invokeMethod(&anchor, [this] { delete peer; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
        setKeychainBackend(nullptr);
    }
};

void BM_StoredEventsAgain(benchmark::State& state)
{
    const int eventCount = int(state.range(0));
    const int perEvent = int(state.range(1));
    Phone phone;
    if (!phone.connect()) {
        state.SkipWithError("the phone could not connect");
        return;
    }
    const QtMessageHandler before = qInstallMessageHandler(countStored);
    for (auto _ : state) {
        QTemporaryDir dir;
        QString error;
        auto container = makeContainer(dir.filePath(QStringLiteral("QuillmereMac.store")), &error);
        const QList<EventSnapshotPayload> events = bench::intakeEvents(eventCount, perEvent);
        if (!bench::storeIntakeEvents(events, container->mainContext(), &error)) {
            state.SkipWithError("the store could not be made");
            break;
        }
        const QList<QByteArray> messages = bench::intakeMessages(bench::IntakeKind::merges, events, bondKey);
        SyncService service(phone.pairing, *container, nullptr, dir.path());
        storedLines = 0;
        QElapsedTimer whole;
        whole.start();
        TurnWatch watch;
        phone.send(messages);
        const bool done = test::waitUntil([&] { return storedLines >= int(messages.size()); }, 1800000);
        watch.stop();
        state.SetIterationTime(double(whole.nsecsElapsed()) / 1e9);
        state.counters["longest_turn_ms"] = double(watch.longestMs());
        state.counters["turns_over_100ms"] = watch.over100();
        FetchDescriptor<Contact> titled;
        titled.where = Contact::titleKey == bench::intakeTitle();
        if (!done || container->mainContext()->fetchCount<Contact>(titled) != eventCount * perEvent) {
            state.SkipWithError("not every snapshot was stored");
            break;
        }
    }
    qInstallMessageHandler(before);
}

// The payload of a snapshot of about 40 MB whose last contact's id does not read.
QByteArray refusedPayload()
{
    const EventSnapshotPayload snapshot = bench::makeSnapshot(38000);
    QByteArray payload = *syncEncode(snapshot);
    const QByteArray lastID = uuidText(snapshot.contacts.last().id).toUtf8();
    const qsizetype at = payload.lastIndexOf(lastID);
    payload.replace(at, lastID.size(), QByteArrayLiteral("not-an-id"));
    return payload;
}

void BM_RefusedSnapshot(benchmark::State& state)
{
    Phone phone;
    if (!phone.connect()) {
        state.SkipWithError("the phone could not connect");
        return;
    }
    const QByteArray payload = refusedPayload();
    const QByteArray message =
        *SyncEnvelope::make(SyncMessageType::eventSnapshot, payload).signedCopy(bondKey).encode();
    state.counters["snapshot_MB"] = double(message.size()) / 1e6;
    // What telling it cost the main thread when it parsed the payload again
    // there (twice: for the footer's line and for the import it ends).
    QElapsedTimer parse;
    parse.start();
    const bool parsed = SyncJson::parse(payload).has_value();
    state.counters["parse_once_ms"] = double(parse.elapsed());
    if (!parsed) {
        state.SkipWithError("the payload is not JSON");
        return;
    }
    for (auto _ : state) {
        QTemporaryDir dir;
        QString error;
        auto container = makeContainer(dir.filePath(QStringLiteral("QuillmereMac.store")), &error);
        if (!bench::storeIntakeEvents(bench::intakeEvents(20, 2500), container->mainContext(), &error)) {
            state.SkipWithError("the store could not be made");
            break;
        }
        SyncService service(phone.pairing, *container, nullptr, dir.path());
        QElapsedTimer whole;
        whole.start();
        TurnWatch watch;
        phone.send({ message });
        const bool done = test::waitUntil([&] { return !service.lastRefusedChange().isEmpty(); }, 600000);
        watch.stop();
        state.SetIterationTime(double(whole.nsecsElapsed()) / 1e9);
        state.counters["longest_turn_ms"] = double(watch.longestMs());
        if (!done) {
            state.SkipWithError("the snapshot was not told refused");
            break;
        }
    }
}

} // namespace

BENCHMARK(BM_StoredEventsAgain)->Args({ 20, 2500 })->Args({ 200, 250 })->UseManualTime()->Iterations(1)
    ->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefusedSnapshot)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("QuillmereBench"));
    QCoreApplication::setApplicationName(QStringLiteral("com.quillmere.mac"));
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
