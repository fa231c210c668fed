// Import of one event of 10,000 contacts from the phone: from the sync
// service's snapshot request, over the loopback TLS peer link (the scripted
// test peer plays the phone and answers with its signed snapshot), through
// the signature check, decoding and ingestion, to the saved store file.
#include "SampleSnapshot.h"
#include "model/Contact.h"
#include "model/Schema.h"
#include "peer/PairingBond.h"
#include "peer/PairingService.h"
#include "platform/Keychain.h"
#include "support/LoopWait.h"
#include "support/LoopbackAvahi.h"
#include "support/TestPeer.h"
#include "sync/SyncService.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>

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

} // namespace

BENCHMARK(BM_EventImportFromPhone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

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
