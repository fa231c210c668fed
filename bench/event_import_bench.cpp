// Import of one event of 10,000 contacts from the phone: from the sync
// service's snapshot request, over the loopback TLS peer link (the scripted
// test peer plays the phone and answers with its signed snapshot), through
// the signature check, decoding and ingestion, to the saved store file.
//
// BM_PhoneIntake: how many of the phone's messages the sync service takes up
// per second. The phone sends a burst of signed messages over the same link;
// each is read on the service's worker, handled on the main thread and
// stored in the store file (on the local disk, beside the list of events to
// ask again). Timed from the first message written to the last one stored
// (its log line); the phone's messages are signed and encoded before. The
// cases (see intakeCases):
//   merges       400 snapshots of stored events, 3 contacts each, every
//                contact given a title (the store holds 400 events);
//   deltas       1,200 deltas, a contact given a title and a new note of a
//                contact in turn (the store holds 400 events of 3 contacts);
//   new400, new1200
//                snapshots of new events, 3 contacts each, into an empty store;
//   held400      new400 while another connection holds the store (BEGIN
//                EXCLUSIVE), let go once every message waits: timed from
//                the lock let go to the last one stored.
// Counters: msgs_per_s over the whole burst, and first_q_per_s and
// last_q_per_s over its first and last quarter of stored messages: equal
// when the rate stays flat as the store grows.
#include "PhoneIntake.h"
#include "SampleSnapshot.h"
#include "model/Contact.h"
#include "model/ContactNote.h"
#include "model/Event.h"
#include "model/Schema.h"
#include "peer/PairingBond.h"
#include "peer/PairingService.h"
#include "platform/Keychain.h"
#include "support/HeldStore.h"
#include "support/LoopWait.h"
#include "support/LoopbackAvahi.h"
#include "support/TestPeer.h"
#include "sync/SyncService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

using namespace qm;

namespace {

constexpr int contactCount = 10000;
const QByteArray bondKey(32, '\x33');
const QString phoneName = QStringLiteral("BENCH-PHONE");

void BM_EventImportFromPhone(benchmark::State& state)
{
    test::LoopbackAvahi::useProcessSystemBus();
    setKeychainBackend(makeMemoryKeychainBackend());
    PairingBond{ phoneName, QStringLiteral("Bench iPhone"), QString::fromLatin1(bondKey.toBase64()),
                 QDateTime::currentDateTimeUtc() }
        .save();

    PeerAdvertiser::Options options;
    options.listenAddress = QHostAddress::LocalHost;
    options.announce = false;
    PairingService pairing(options);
    pairing.reconnect();
    test::TestPeer phone(phoneName);
    phone.setBondKey(bondKey);
    phone.connectToHost(QHostAddress::LocalHost, pairing.advertiser()->serverPort());
    if (!phone.waitForConnected() || !test::waitUntil([&] { return pairing.state() == PairingState::paired; })) {
        state.SkipWithError("the phone could not connect");
        return;
    }

    // The phone's answer is made once; each run imports it into a new store.
    const EventSnapshotPayload snapshot = bench::makeSnapshot(contactCount);
    const std::optional<QByteArray> answer =
        SyncEnvelope::make(SyncMessageType::eventSnapshot, snapshot)->signedCopy(bondKey).encode();
    state.counters["snapshot_MB"] = double(answer->size()) / 1e6;

    for (auto _ : state) {
        QTemporaryDir dir;
        QString error;
        std::unique_ptr<ModelContainer> container = makeContainer(dir.filePath(QStringLiteral("QuillmereMac.store")), &error);
        container->mainContext()->setAutosaveInterval(0);
        SyncService service(pairing, *container, nullptr, dir.filePath(QStringLiteral("journal")));
        QObject::connect(&phone, &test::TestPeer::messageReceived, &service, [&](const QByteArray& bytes) {
            const std::optional<SyncEnvelope> env = SyncEnvelope::decode(bytes);
            if (env && env->type == SyncMessageType::eventSnapshotRequest) phone.send(*answer);
        });

        const auto start = std::chrono::steady_clock::now();
        service.importEvents({ snapshot.event.id });
        const bool done = test::waitUntil([&] { return service.pendingImportCount() == 0; }, 60000);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());

        if (!done || service.importedEventNames().size() != 1 || container->mainContext()->hasChanges() ||
            container->mainContext()->fetchCount<Contact>() != contactCount) {
            state.SkipWithError("the import did not complete");
            break;
        }
        phone.takeMessages();
    }
    setKeychainBackend(nullptr);
}

// ---------------------------------------------------------------- intake

// The sync service's log lines, counted as they come: each change stored
// (and when, on clock), and each that waits for the store. Other lines are
// dropped, critical ones printed.
struct IntakeLog {
    int stored = 0;
    int waits = 0;
    QList<qint64> storedAt;
    QElapsedTimer clock;
};
IntakeLog* intakeLog = nullptr;

void countIntake(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (intakeLog) {
        if (bench::isIntakeStoredLine(text)) {
            ++intakeLog->stored;
            intakeLog->storedAt << intakeLog->clock.nsecsElapsed();
        } else if (text.contains(QLatin1String("waits until the store")) || text.contains(QLatin1String("waits, untried"))) {
            ++intakeLog->waits;
        }
    }
    if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(text));
}

enum IntakeCase { merges, deltas, new400, new1200, held400 };
const char* const intakeCases[] = { "merges", "deltas", "new400", "new1200", "held400" };

void BM_PhoneIntake(benchmark::State& state)
{
    const auto which = IntakeCase(state.range(0));
    state.SetLabel(intakeCases[which]);
    test::LoopbackAvahi::useProcessSystemBus();
    setKeychainBackend(makeMemoryKeychainBackend());
    PairingBond{ phoneName, QStringLiteral("Bench iPhone"), QString::fromLatin1(bondKey.toBase64()),
                 QDateTime::currentDateTimeUtc() }
        .save();
    PeerAdvertiser::Options options;
    options.listenAddress = QHostAddress::LocalHost;
    options.announce = false;
    PairingService pairing(options);
    pairing.reconnect();
    test::TestPeer phone(phoneName);
    phone.setBondKey(bondKey);
    phone.connectToHost(QHostAddress::LocalHost, pairing.advertiser()->serverPort());
    if (!phone.waitForConnected() || !test::waitUntil([&] { return pairing.state() == PairingState::paired; })) {
        state.SkipWithError("the phone could not connect");
        return;
    }
    IntakeLog log;
    intakeLog = &log;
    const QtMessageHandler before = qInstallMessageHandler(countIntake);

    for (auto _ : state) {
        // Untimed: the store (with its stored events for merges and deltas)
        // and the phone's messages, signed and encoded.
        // In the temporary folder, which must be on the disk measured (not a tmpfs).
        QTemporaryDir dir;
        QString error;
        std::unique_ptr<ModelContainer> container = makeContainer(dir.filePath(QStringLiteral("QuillmereMac.store")), &error);
        container->mainContext()->setAutosaveInterval(0);
        const bool stored = which == merges || which == deltas;
        const int eventCount = which == new1200 ? 1200 : 400;
        const QList<EventSnapshotPayload> events = bench::intakeEvents(eventCount);
        if (stored && !bench::storeIntakeEvents(events, container->mainContext(), &error)) {
            state.SkipWithError("the store could not be made");
            return;
        }
        const QList<QByteArray> messages = bench::intakeMessages(
            which == merges ? bench::IntakeKind::merges : which == deltas ? bench::IntakeKind::deltas : bench::IntakeKind::fresh,
            events, bondKey);
        qint64 bytes = 0;
        for (const QByteArray& m : messages) bytes += m.size();
        state.counters["messages"] = double(messages.size());
        state.counters["msg_bytes"] = double(bytes) / double(messages.size());

        SyncService service(pairing, *container, nullptr, dir.path());
        test::HeldStore holder;
        const bool held = which == held400;
        if (held && !holder.hold(container->mainContext()->storePath())) {
            state.SkipWithError("the store could not be held");
            return;
        }
        log = IntakeLog{};
        log.clock.start();
        qint64 from = 0;
        for (const QByteArray& m : messages) phone.send(m);
        const int total = int(messages.size());
        if (held) {
            // Every message waits (joins the wait untried) before the lock goes.
            if (!test::waitUntil([&] { return service.waitingChangeCount() == total; }, 600000)) {
                state.SkipWithError("the messages did not all wait");
                return;
            }
            test::spinFor(200);
            holder.letGo();
            from = log.clock.nsecsElapsed();
        }
        const bool done = test::waitUntil([&] { return log.stored >= total; }, 1800000);
        const double seconds = double(log.clock.nsecsElapsed() - from) / 1e9;
        state.SetIterationTime(seconds);
        if (!done) {
            state.SkipWithError("not every message was stored within 30 min");
            return;
        }
        const int q = total / 4;
        const auto rate = [&](int a, int b) { return double(b - a) * 1e9 / double(log.storedAt[b - 1] - log.storedAt[a - 1]); };
        state.counters["msgs_per_s"] = double(total) / seconds;
        state.counters["first_q_per_s"] = held ? double(q) * 1e9 / double(log.storedAt[q - 1] - from) : double(q) * 1e9 / double(log.storedAt[q - 1]);
        state.counters["last_q_per_s"] = rate(total - q, total);
        state.counters["waited"] = log.waits;

        // What the store holds.
        ModelContext* ctx = container->mainContext();
        const int wantContacts = eventCount * 3;
        const int wantNotes = eventCount * 3 + (which == deltas ? eventCount * 3 / 2 : 0);
        FetchDescriptor<Contact> titled;
        titled.where = Contact::titleKey == bench::intakeTitle();
        const int wantTitles = which == merges ? wantContacts : which == deltas ? (wantContacts + 1) / 2 : 0;
        if (ctx->hasChanges() || ctx->fetchCount<Event>() != eventCount || ctx->fetchCount<Contact>() != wantContacts
            || ctx->fetchCount<ContactNote>() != wantNotes || ctx->fetchCount<Contact>(titled) != wantTitles) {
            state.SkipWithError("the store does not hold what the phone sent");
            return;
        }
        test::spinFor(100);
    }
    qInstallMessageHandler(before);
    intakeLog = nullptr;
    setKeychainBackend(nullptr);
}

} // namespace

BENCHMARK(BM_EventImportFromPhone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PhoneIntake)->DenseRange(merges, held400)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("QuillmereBench"));
    QCoreApplication::setApplicationName(QStringLiteral("com.quillmere.mac"));
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("com.quillmere.mac.*.info=true"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
