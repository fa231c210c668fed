// A 20 MB event snapshot from the phone to this Mac over the loopback TLS
// peer link: signed, encoded, sent, received, decoded and verified, end to
// end on one event loop (both ends run in this process, so the figure holds
// the TLS work of both sides). A second variant also decodes the payload
// record, as the sync service does next.
#include "peer/EventSnapshotPayload.h"
#include "peer/SyncEnvelope.h"
#include "platform/peerlink/PeerAdvertiser.h"
#include "platform/peerlink/PeerSession.h"
#include "support/LoopWait.h"
#include "support/TestPeer.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <chrono>

using namespace qm;

namespace {

// Adds contacts until their number times the encoded size of the first one reaches the target. The
// event's fields are not counted and later contacts vary slightly in length, so the result is only
// near the target.
EventSnapshotPayload snapshotOfAbout(qsizetype targetBytes)
{
    EventSnapshotPayload snapshot;
    snapshot.event.id = QUuid::createUuid();
    snapshot.event.name = QStringLiteral("Trade Fair");
    snapshot.event.createdAt = QDateTime::currentDateTimeUtc();
    snapshot.event.updatedAt = snapshot.event.createdAt;
    snapshot.event.isAdminDevice = true;
    // 60 characters times 24 make 1,440 per note, which is the bulk of a contact.
    const QString noteText = QStringLiteral("Talked about the pilot in hall 7, wants pricing / timeline. ").repeated(24);
    qsizetype perContact = 0;
    // perContact is 0 on the first pass, so a positive target always gets at least one contact. At
    // 2,000 bytes each, 20,000,000 bytes would take 10,000 contacts.
    for (int i = 0; qsizetype(snapshot.contacts.size()) * perContact < targetBytes; ++i) {
        ContactSyncModel c;
        c.id = QUuid::createUuid();
        c.syncID = QUuid::createUuid();
        c.firstName = QStringLiteral("Ada%1").arg(i);
        c.lastName = QStringLiteral("Lovelace");
        c.company = QStringLiteral("Acme %1").arg(i % 300);
        c.email = QStringLiteral("ada%1@example.com").arg(i);
        c.source = QStringLiteral("scanned");
        c.status = QStringLiteral("met");
        c.priorityScore = i % 100;
        ContactSyncModel::NoteSyncModel note;
        note.id = QUuid::createUuid();
        note.syncID = QUuid::createUuid();
        note.createdAt = snapshot.event.createdAt;
        note.noteType = QStringLiteral("text");
        note.textContent = noteText;
        c.notes = {note};
        // Only the first contact is encoded for its size. The one-byte fallback keeps perContact
        // above 0 if encoding fails; with 0 the loop would never end.
        if (perContact == 0)
            perContact = syncEncode(c).value_or(QByteArray(1, ' ')).size() + 1;
        snapshot.contacts.append(c);
    }
    return snapshot;
}

// The session is declared first and so destroyed last, after the advertiser whose handler hands
// out its address. The handlers capture this, so a Link has to stay where it was constructed.
struct Link {
    PeerSession session{PeerID{QStringLiteral("MAC-BENCH"), 0}};
    std::unique_ptr<PeerAdvertiser> advertiser;
    test::TestPeer phone{QStringLiteral("PHONE-BENCH")};
    QList<QByteArray> received;

    Link()
    {
        PeerAdvertiser::Options options;
        options.listenAddress = QHostAddress::LocalHost;
        // No announcement is needed, as the phone gets the port straight from the advertiser.
        options.announce = false;
        advertiser = std::make_unique<PeerAdvertiser>(PeerID{QStringLiteral("MAC-BENCH"), 0},
                                                      QMap<QString, QString>{{"version", "1"}},
                                                      QStringLiteral("quillmere-pair"), options);
        // Both handlers are connected before advertising starts, so neither the invitation nor
        // early data can be missed.
        QObject::connect(advertiser.get(), &PeerAdvertiser::didReceiveInvitation,
                         [this](const PeerInvitation& invitation) { invitation.accept(&session); });
        QObject::connect(&session, &PeerSession::dataReceived,
                         [this](const QByteArray& data, const PeerID&) { received.append(data); });
        advertiser->startAdvertisingPeer();
        phone.connectToHost(QHostAddress::LocalHost, advertiser->serverPort());
        if (!phone.waitForConnected())
            qFatal("the benchmark link did not come up");
    }
};

// The link and the envelope are made once, before the loop, so neither connecting nor building the
// snapshot is timed. Each iteration signs and encodes a fresh copy.
void runSnapshot(benchmark::State& state, bool decodePayload)
{
    Link link;
    const QByteArray key(32, '\x5a');
    const SyncEnvelope envelope = *SyncEnvelope::make(SyncMessageType::eventSnapshot, snapshotOfAbout(20'000'000));
    qsizetype wireBytes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::optional<QByteArray> bytes = envelope.signedCopy(key).encode();
        link.phone.send(*bytes);
        if (!test::waitUntil([&] { return !link.received.isEmpty(); }, 60'000))
            state.SkipWithError("the snapshot did not arrive");
        // Taking the message out empties the list again, so the next round waits for its own
        // snapshot.
        const QByteArray data = link.received.takeFirst();
        const std::optional<SyncEnvelope> got = SyncEnvelope::decode(data);
        if (!got || !got->hasValidHmac(key))
            state.SkipWithError("the snapshot did not verify");
        // The condition short-circuits: without decodePayload no payload decoding enters the
        // measured time.
        if (decodePayload && !got->decodePayload<EventSnapshotPayload>())
            state.SkipWithError("the payload did not decode");
        const auto stop = std::chrono::steady_clock::now();
        // This figure is the reported time only because both benchmarks are registered with
        // UseManualTime().
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
        wireBytes = bytes->size();
    }
    // Megabytes of 1,000,000 bytes; the gap between the two counters is what signing and encoding
    // the envelope add to the payload.
    state.counters["payload_MB"] = double(envelope.payload.size()) / 1e6;
    state.counters["envelope_MB"] = double(wireBytes) / 1e6;
    state.SetBytesProcessed(state.iterations() * wireBytes);
}

void BM_SnapshotEnvelopeOverTlsLink(benchmark::State& state)
{
    runSnapshot(state, false);
}

void BM_SnapshotEnvelopeOverTlsLinkWithPayloadDecode(benchmark::State& state)
{
    runSnapshot(state, true);
}

} // namespace

BENCHMARK(BM_SnapshotEnvelopeOverTlsLink)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SnapshotEnvelopeOverTlsLinkWithPayloadDecode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
