// A snapshot as the scripted phone sends it: a signed "event.snapshot"
// envelope over the loopback peer link, checked, decoded, ingested into a
// store file and read back after the store is opened again.
#include "SyncFixture.h"

#include "model/PipelineManager.h"
#include "peer/PairingBond.h"
#include "peer/SyncEnvelope.h"
#include "platform/peerlink/PeerAdvertiser.h"
#include "platform/peerlink/PeerInvitation.h"
#include "platform/peerlink/PeerSession.h"
#include "support/LoopWait.h"
#include "support/TestPeer.h"
#include "sync/SnapshotIngester.h"

#include <QSettings>

using namespace qm;
using namespace qm::test;

namespace {

// Sends one snapshot along the whole path from phone to store. The payload is wrapped in an
// envelope, signed with the bond's key, encoded and sent by a scripted peer. The advertiser
// accepts the connection into a session, whose received bytes are decoded, verified against the
// stored bond and ingested. The order is fixed: the bond is saved before anything is verified, the
// host listens before the phone connects, and the store is reopened before the result is read.
class SnapshotOverPeerLinkTest : public SyncFixture {};

TEST_F(SnapshotOverPeerLinkTest, PhoneSnapshotIsIngestedAndSurvivesAReopen)
{
    // One key for both ends: it is stored in the bond, signs the envelope and is given to the
    // scripted phone. The envelope is accepted only if the signing key and the bond's agree.
    const QByteArray key(32, '\x5a');
    const PairingBond bond{ QStringLiteral("PHONE-1"), QStringLiteral("Kim's iPhone"),
                            QString::fromLatin1(key.toBase64()), at(0) };
    ASSERT_TRUE(bond.save());

    PeerSession session(PeerID{ QStringLiteral("MAC-HOST"), 0 });
    QList<QByteArray> received;
    // Connected before advertising starts, so no message can arrive unheard.
    QObject::connect(&session, &PeerSession::dataReceived,
                     [&](const QByteArray& data, const PeerID&) { received.append(data); });
    PeerAdvertiser::Options options;
    options.listenAddress = QHostAddress::LocalHost;
    // Nothing has to be discovered here, since the phone is given the loopback address and port
    // directly.
    options.announce = false;
    PeerAdvertiser advertiser(PeerID{ QStringLiteral("MAC-HOST"), 0 },
                              { { QStringLiteral("version"), QStringLiteral("1") } }, QStringLiteral("quillmere-pair"),
                              options);
    // Accepting the invitation is what ties the connection to the session; the snapshot then comes
    // out of its dataReceived signal.
    QObject::connect(&advertiser, &PeerAdvertiser::didReceiveInvitation,
                     [&](const PeerInvitation& invitation) { invitation.accept(&session); });
    advertiser.startAdvertisingPeer();
    // The port handed to the phone below is of use only once the advertiser is listening.
    ASSERT_TRUE(advertiser.isListening());

    // What the phone holds: one event, two contacts (one of them met, with
    // a note and its company's opportunity), and its pipeline stages.
    EventSnapshotPayload snapshot;
    snapshot.event.id = QUuid::createUuid();
    snapshot.event.name = QStringLiteral("Trade Fair");
    snapshot.event.createdAt = at(-86400);
    snapshot.event.updatedAt = at(-60);
    ContactSyncModel ada = wireContact(QStringLiteral("Ada"), QStringLiteral("Lovelace"), QStringLiteral("Acme"));
    ada.status = QStringLiteral("met");
    ada.metAt = at(10);
    ada.notes = { wireNote(QStringLiteral("Wants a pilot")) };
    ada.opportunities = { wireOpportunity() };
    ada.captureFileNames = { QStringLiteral("card.jpg") };
    snapshot.contacts = { ada, wireContact(QStringLiteral("Bo"), QStringLiteral("Berg"), QStringLiteral("Beta")) };
    // Listed against their sort order, 3 before 0, so "New" can come first at the end only if the
    // ingest sorted them.
    snapshot.pipelineStages = QList<PipelineStageSyncModel>{
        { QUuid::createUuid(), QStringLiteral("Won"), 3, QStringLiteral("2D5F3F") },
        { QUuid::createUuid(), QStringLiteral("New"), 0, QStringLiteral("8A8A8A") },
    };
    const auto envelope = SyncEnvelope::make(SyncMessageType::eventSnapshot, snapshot);
    ASSERT_TRUE(envelope.has_value());
    // Signing returns a copy and leaves the original unsigned, so it is the copy that must be
    // encoded and sent.
    const auto bytes = envelope->signedCopy(key).encode();
    ASSERT_TRUE(bytes.has_value());

    TestPeer phone(QStringLiteral("PHONE-1"));
    phone.setBondKey(key);
    phone.connectToHost(QHostAddress::LocalHost, advertiser.serverPort());
    ASSERT_TRUE(phone.waitForConnected());
    ASSERT_TRUE(phone.send(*bytes));
    // Keeps waiting until a message is in, which the call to first() below relies on.
    ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); }));

    // The desktop's side: accept only a verifying envelope, decode, ingest.
    const auto arrived = SyncEnvelope::decode(received.first());
    ASSERT_TRUE(arrived.has_value());
    // Takes the secret from the bond as loaded again, not from the local key, so the check covers
    // the saved bond as well as the signature.
    ASSERT_TRUE(arrived->isAcceptable(PairingBond::load()->sharedSecretBase64));
    // The type is checked before the payload is decoded, since it says which payload type the
    // envelope holds.
    ASSERT_EQ(arrived->type, SyncMessageType::eventSnapshot);
    const auto payload = arrived->decodePayload<EventSnapshotPayload>();
    ASSERT_TRUE(payload.has_value());
    QSettings settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    PipelineManager pipeline(&settings);
    LogCatcher log;
    // Here the sender's name comes from the stored bond, which is why the contacts end up captured
    // by "Kim's iPhone".
    SnapshotIngester(&SnapshotIngester::storedSenderName, &pipeline).ingest(*payload, ctx);
    EXPECT_EQ(log.first(QStringLiteral("Snapshot ingested")),
              QStringLiteral("Snapshot ingested for Trade Fair: 2 new, 0 merged, 0 unchanged"));

    openStore();
    const auto events = ctx->fetch<Event>();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.first()->id(), snapshot.event.id);
    const auto contacts = events.first()->contacts();
    ASSERT_EQ(contacts.size(), 2);
    // Picks Ada by her id, so the checks do not depend on the order in which the reopened store
    // returns the contacts.
    Contact* stored = contacts[0]->id() == ada.id ? contacts[0] : contacts[1];
    EXPECT_EQ(stored->statusValue(), Contact::MeetingStatus::met);
    EXPECT_EQ(stored->metAt(), at(10));
    EXPECT_EQ(stored->capturedBy(), std::optional<QString>(QStringLiteral("Kim's iPhone")));
    // Ada's status is "met", so the sender's name is added to a list that was empty on the wire.
    EXPECT_EQ(stored->alsoMetBy(), QStringList{ QStringLiteral("Kim's iPhone") });
    ASSERT_EQ(stored->notes().size(), 1);
    EXPECT_EQ(stored->notes().first()->syncID(), ada.notes.first().syncID);
    ASSERT_EQ(events.first()->opportunities().size(), 1);
    EXPECT_EQ(events.first()->opportunities().first()->id(), ada.opportunities.first().id);
    ASSERT_EQ(pipeline.stages().size(), 2);
    EXPECT_EQ(pipeline.stages().first().name, QStringLiteral("New"));

    phone.close();
    // The class adds no teardown of its own, so the test removes the bond it saved.
    PairingBond::remove();
}

} // namespace
