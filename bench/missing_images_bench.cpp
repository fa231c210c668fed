// The phone connects to a store of 50,000 contacts in 20 events, each with a
// capture whose image file is missing: the sync service reads the captures,
// looks for their files off the main thread and asks the phone for each
// image. The scripted test peer plays the phone on a thread of its own (as
// on its own device) over the loopback TLS link and counts the requests.
// A timer on the main thread ticks every 5 ms; the benchmark reports the
// longest gap between two ticks from the connection to the last request
// read by the phone (how long the window could not answer), and the whole
// time.
#include "SampleContacts.h"
#include "model/CaptureMedia.h"
#include "model/Contact.h"
#include "peer/PairingBond.h"
#include "peer/PairingService.h"
#include "platform/Keychain.h"
#include "platform/MediaFolders.h"
#include "platform/peerlink/PeerAdvertiser.h"
#include "support/LoopWait.h"
#include "support/LoopbackAvahi.h"
#include "support/TestPeer.h"
#include "sync/SyncService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <atomic>

using namespace qm;

namespace {

constexpr int contactCount = 50000;
const QByteArray bondKey(32, '\x44');
const QString phoneName = QStringLiteral("BENCH-PHONE");

// The phone on a thread of its own, counting the media requests it reads.
class CountingPhone {
public:
    CountingPhone()
    {
        home_.moveToThread(&thread_);
        thread_.start();
        QMetaObject::invokeMethod(&home_, [this] {
            peer_ = new test::TestPeer(phoneName);
            peer_->setBondKey(bondKey);
            QObject::connect(peer_, &test::TestPeer::messageReceived, peer_, [this](const QByteArray& bytes) {
                if (bytes.contains("media.request")) ++requests;
                peer_->takeMessages();
            });
        }, Qt::BlockingQueuedConnection);
    }
    ~CountingPhone()
    {
        QMetaObject::invokeMethod(&home_, [this] { delete peer_; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    void connectTo(quint16 port)
    {
        QMetaObject::invokeMethod(&home_, [this, port] { peer_->connectToHost(QHostAddress::LocalHost, port); });
    }
    std::atomic<int> requests = 0;

private:
    QThread thread_;
    QObject home_; // lives on the phone's thread
    test::TestPeer* peer_ = nullptr;
};

void BM_MissingImagesAtConnection(benchmark::State& state)
{
    test::LoopbackAvahi::useProcessSystemBus();
    setKeychainBackend(makeMemoryKeychainBackend());
    PairingBond{ phoneName, QStringLiteral("Bench iPhone"), QString::fromLatin1(bondKey.toBase64()),
                 QDateTime::currentDateTimeUtc() }
        .save();
    std::unique_ptr<bench::SampleStore> store = bench::makeSampleStore(20, contactCount, 0, 0, false);
    ModelContext& ctx = *store->container->mainContext();
    for (int i = 0; i < store->contacts.size(); ++i)
        ctx.insert(new CaptureMedia(store->contacts[i], QDateTime::currentDateTimeUtc(),
                                    CaptureMedia::CaptureType::businessCard, QStringLiteral("card-%1.jpg").arg(i)));
    QString error;
    if (!ctx.save(&error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    ctx.setAutosaveInterval(0);

    PeerAdvertiser::Options options;
    options.listenAddress = QHostAddress::LocalHost;
    options.announce = false;
    PairingService pairing(options);
    SyncService service(pairing, *store->container, nullptr, store->dir.filePath(QStringLiteral("journal")));

    for (auto _ : state) {
        CountingPhone phone;
        pairing.reconnect();
        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
        QElapsedTimer whole;
        whole.start();
        sinceTick.start();
        ticker.start(5);
        phone.connectTo(pairing.advertiser()->serverPort());
        const bool done = test::waitUntil([&] { return phone.requests.load() >= contactCount; }, 300000);
        longestGap = std::max(longestGap, sinceTick.elapsed());
        ticker.stop();
        state.SetIterationTime(double(whole.nsecsElapsed()) / 1e9);
        state.counters["longest_gap_ms"] = double(longestGap);
        state.counters["requests"] = phone.requests.load();
        if (!done) {
            state.SkipWithError("the phone did not get every request");
            break;
        }
    }
    for (const Event* event : store->events) deleteEventMediaFolder(event->id());
    setKeychainBackend(nullptr);
}

} // namespace

BENCHMARK(BM_MissingImagesAtConnection)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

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
