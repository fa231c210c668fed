// The pairing service against the scripted phone over real loopback TLS: the
// QR pairing, its refusals, the bond, reconnection and the exchange of every
// message type. A small stand-in plays the sync service's part: it decodes
// what arrives, hands a handshake to the service and verifies the rest with
// the stored bond.
#include "peer/PairingBond.h"
#include "peer/PairingCrypto.h"
#include "peer/PairingPayload.h"
#include "peer/PairingService.h"
#include "peer/SyncPayload.h"
#include "SyncFixtures.h"
#include "platform/AppSettings.h"
#include "platform/Keychain.h"
#include "support/LoopWait.h"
#include "support/LoopbackAvahi.h"
#include "support/TestPeer.h"

#include <gtest/gtest.h>

#include <QHash>

using namespace qm;
using qm::test::TestPeer;
using qm::test::waitUntil;

namespace {

// Drives a PairingService through its states by public calls and by what the phone does on the
// link. The fixture swaps in an in-memory keychain, listens on loopback without announcing, and
// records state changes and received messages; handshakes go back into handleHandshake(), which
// moves the service from connecting to paired. A first pairing needs a fixed order: generate the
// payload, open the window, connect the phone, send the handshake, wait for the state. The
// keychain outlives makeService(), so rebuilding the service plays a restart of the Mac with its
// bond still stored.
const QString phoneUUID = QStringLiteral("8F1C2E55-7A0B-4C1D-9E2F-3A4B5C6D7E8F");
const QString phoneName = QStringLiteral("Ada's iPhone");

// The keychain for these tests: in memory, and able to refuse bond saves.
class TestKeychain : public KeychainBackend {
public:
    // Affects saves to the bond account alone; other accounts keep working, so a test can fail the
    // pairing without disturbing other stored items.
    bool refuseBondSaves = false;

    std::optional<QString> read(const QString& account) override
    {
        auto it = items.constFind(account);
        return it == items.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    bool save(const QString& text, const QString& account) override
    {
        if (refuseBondSaves && account == QLatin1String(bondAccount)) {
            items.remove(account); // a refused save has already removed the old item
            return false;
        }
        items.insert(account, text);
        return true;
    }
    bool remove(const QString& account) override
    {
        items.remove(account);
        return true;
    }

    // Public so that tests can delete the bond behind the service's back, between cases.
    QHash<QString, QString> items;
};

SyncEnvelope listRequest(const char* json = "{}")
{
    return SyncEnvelope::make(SyncMessageType::eventListRequest, QByteArray(json));
}

// Builds the bond by hand, for tests that need one in the keychain without running a handshake.
// The key goes in as raw bytes and is stored as base64, the form PairingBond holds.
PairingBond bondFor(const QByteArray& key)
{
    return PairingBond{phoneUUID, phoneName, QString::fromLatin1(key.toBase64()), QDateTime::currentDateTimeUtc()};
}

} // namespace

// The nonce proof as the phone-side protocol page shows it.
TEST(PairingHandshakeWireTest, DocumentedNonceProof)
{
    // The key is the bytes 0 to 31 and the nonce the bytes 0 to 15. Comparing with a fixed result
    // catches a change that a sign-and-verify round trip would miss, because there both sides
    // would change together.
    QByteArray key, nonce;
    for (int i = 0; i < 32; ++i)
        key.append(char(i));
    for (int i = 0; i < 16; ++i)
        nonce.append(char(i));
    EXPECT_EQ(PairingCrypto::signNonce(nonce, key), QStringLiteral("2LmfJwmjynQXLL6TgkwfKbI6DB6cIb2FH/LSw52+8U4="));
}

// Each test gets a fresh keychain and service. The members below are filled by the service's
// signals, so they change only while a wait or spin lets events run.
class PairingServiceTest : public ::testing::Test {
protected:
    // The bus, the keychain and the display name are in place before makeService(), because a new
    // service picks up a stored bond from the keychain at once. The raw pointer is taken before
    // ownership moves to setKeychainBackend(), as tests still need to reach the fake.
    void SetUp() override
    {
        test::LoopbackAvahi::useProcessSystemBus();
        auto backend = std::make_unique<TestKeychain>();
        keychain = backend.get();
        setKeychainBackend(std::move(backend));
        AppSettings::shared().setDisplayName(QStringLiteral("Studio Mac"));
        makeService();
    }

    // Phones go first, then the service, and events run once more while the test keychain is still
    // installed. The display name and keychain are process-wide, so both are reset for the next
    // test.
    void TearDown() override
    {
        phones.clear();
        service.reset();
        test::spinFor(20); // let dropped links go
        AppSettings::shared().setDisplayName(QString());
        setKeychainBackend(nullptr);
    }

    // Replaces the service but leaves the keychain alone, so a stored bond carries over. Every
    // phone pointer handed out earlier becomes invalid here.
    void makeService(PeerAdvertiser::Options options = loopbackOptions())
    {
        phones.clear();
        service = std::make_unique<PairingService>(options);
        // Cleared after the assignment above, which destroys the old service; anything it reported
        // on its way out is not counted for the new one.
        states.clear();
        accepted.clear();
        rejected.clear();
        QObject::connect(service.get(), &PairingService::stateChanged,
                         [this](PairingState state) { states.append(state); });
        QObject::connect(service.get(), &PairingService::didReceiveSyncData,
                         [this](const QByteArray& data, const QString& peerID) { syncStandIn(data, peerID); });
    }

    static PeerAdvertiser::Options loopbackOptions()
    {
        PeerAdvertiser::Options options;
        options.listenAddress = QHostAddress::LocalHost;
        // Nothing is published on the network; connectPhone() asks the advertiser for its port
        // instead of discovering it.
        options.announce = false;
        return options;
    }

    // What the sync service does with every received message.
    void syncStandIn(const QByteArray& data, const QString& peerID)
    {
        const std::optional<SyncEnvelope> envelope = SyncEnvelope::decode(data);
        if (!envelope) {
            rejected.append(data);
            return;
        }
        // Handled before the signature check because a first handshake arrives when no bond exists
        // yet; the service checks its nonce proof instead. A handshake whose payload does not
        // decode is dropped and shows up in neither list.
        if (envelope->type == SyncMessageType::pairHandshake) {
            if (auto handshake = envelope->decodePayload<PairHandshakePayload>())
                service->handleHandshake(*handshake);
            return;
        }
        // Loaded anew for each message, so a bond saved by the handshake just before already
        // applies to the next message.
        const std::optional<PairingBond> bond = PairingBond::load();
        if (envelope->isAcceptable(bond ? std::optional(bond->sharedSecretBase64) : std::nullopt))
            accepted.append({*envelope, peerID});
        else
            rejected.append(data);
    }

    // The fixture owns the phone, and the returned pointer stays valid while more phones are
    // added, until phones is cleared. Without a key the phone acts as one that has never paired.
    TestPeer* connectPhone(const QString& name = phoneUUID, std::optional<QByteArray> key = std::nullopt)
    {
        phones.push_back(std::make_unique<TestPeer>(name));
        TestPeer* phone = phones.back().get();
        // Set before dialing, since a bonded phone has to prove its key before the link counts as
        // connected.
        phone->setBondKey(std::move(key));
        EXPECT_TRUE(service->advertiser());
        if (service->advertiser())
            phone->connectToHost(QHostAddress::LocalHost, service->advertiser()->serverPort());
        return phone;
    }

    // Looks at the current state only, so a state that is passed through quickly can be missed;
    // the states list keeps those.
    bool waitForState(PairingState state, int timeoutMs = 5000)
    {
        return waitUntil([&] { return service->state() == state; }, timeoutMs);
    }

    // The pairing window opens, the phone scans and answers.
    TestPeer* pairPhone()
    {
        const std::optional<QString> qr = service->generateQRPayload();
        service->startAdvertising();
        TestPeer* phone = connectPhone();
        // EXPECT is used throughout because the ASSERT macros return without a value and so do not
        // compile in a function that returns a pointer. A failure is recorded and the phone is
        // still returned.
        EXPECT_TRUE(phone->waitForConnected());
        EXPECT_TRUE(qr && phone->sendHandshake(*qr, phoneName));
        EXPECT_TRUE(waitForState(PairingState::paired));
        // The Mac is paired before the phone has read the acknowledgement. Waiting for it here
        // means that callers can copy bondKey() straight away, and that it is envelope 0 in the
        // phone's list.
        EXPECT_TRUE(phone->waitForEnvelope(SyncMessageType::pairAck));
        EXPECT_TRUE(phone->bondKey());
        return phone;
    }

    TestKeychain* keychain = nullptr;
    std::unique_ptr<PairingService> service;
    std::vector<std::unique_ptr<TestPeer>> phones;
    // Every state change since the last makeService(), in order.
    QList<PairingState> states;
    // Envelopes that passed the signature check, each with the peer ID it came from.
    QList<QPair<SyncEnvelope, QString>> accepted;
    // Raw bytes of messages that did not decode as an envelope or failed the signature check.
    QList<QByteArray> rejected;
};

using S = PairingState;

TEST_F(PairingServiceTest, PairsEndToEndFromTheQRCode)
{
    const std::optional<QString> qr = service->generateQRPayload();
    ASSERT_TRUE(qr);
    service->startAdvertising();
    EXPECT_EQ(service->state(), S::advertising);
    ASSERT_TRUE(service->advertiser());
    EXPECT_EQ(service->advertiser()->discoveryInfo(), (QMap<QString, QString>{{"version", "1"}}));

    TestPeer* phone = connectPhone();
    ASSERT_TRUE(phone->waitForConnected());
    // On the link the Mac goes by its device identifier; the readable name reaches the phone in
    // the acknowledgement.
    EXPECT_EQ(phone->hostName(), deviceIdentifier());
    ASSERT_TRUE(waitForState(S::connecting));
    ASSERT_TRUE(phone->sendHandshake(*qr, phoneName));
    ASSERT_TRUE(waitForState(S::paired));

    // The bond is in the keychain, the payload is spent, advertising ended.
    const std::optional<PairingBond> bond = PairingBond::load();
    ASSERT_TRUE(bond);
    EXPECT_EQ(bond->peerDeviceUUID, phoneUUID);
    EXPECT_EQ(bond->peerDisplayName, phoneName);
    EXPECT_EQ(bond->sharedSecret()->size(), 32);
    EXPECT_EQ(service->sharedSecret(), bond->sharedSecret());
    EXPECT_EQ(service->peerDisplayName(), phoneName);
    EXPECT_TRUE(service->lastConnectedAt());
    // With the private key and nonce gone, the same code cannot be answered a second time.
    EXPECT_FALSE(service->hasEphemeralPrivateKey());
    EXPECT_FALSE(service->sessionNonce());
    // The text itself stays readable after pairing, and the stray handshake test uses that to
    // replay it.
    EXPECT_EQ(service->qrPayloadString(), qr);
    EXPECT_FALSE(service->errorMessage());
    // Closing the listener does not touch the accepted link, which still has to deliver the
    // acknowledgement.
    EXPECT_EQ(service->advertiser(), nullptr);

    // The phone gets one signed "pair.ack" and keeps the key as its bond.
    const std::optional<SyncEnvelope> ack = phone->waitForEnvelope(SyncMessageType::pairAck);
    ASSERT_TRUE(ack);
    EXPECT_FALSE(ack->correlationID);
    EXPECT_TRUE(ack->hasValidHmac(*bond->sharedSecret()));
    const auto ackPayload = ack->decodePayload<PairAckPayload>();
    ASSERT_TRUE(ackPayload);
    EXPECT_TRUE(ackPayload->accepted);
    EXPECT_EQ(ackPayload->macDeviceUUID, deviceIdentifier());
    EXPECT_EQ(ackPayload->macDisplayName, QStringLiteral("Studio Mac"));
    EXPECT_EQ(phone->bondKey(), bond->sharedSecret());
    EXPECT_EQ(phone->envelopes().size(), 1);

    // Each state was announced once, in order.
    EXPECT_EQ(states, (QList<S>{S::advertising, S::connecting, S::paired}));
}

// A failed handshake leads to the error state but leaves the link open and the payload
// outstanding. That is why each case can send a second handshake over the same connection and go
// from error to paired without a new window.
TEST_F(PairingServiceTest, FailedHandshakeKeepsThePayloadForACorrectOne)
{
    struct Case {
        const char* name;
        test::HandshakeScript script;
        // When true, a second payload is generated before the window opens, and the phone's first
        // answer is made for the one it replaced.
        bool answerEarlierPayload;
        QString expectedError; // empty: any "Handshake failed: " text
    };
    // The cases fail at successive checks: a key that is not base64, one that decodes but is 31
    // bytes instead of 32, a good key with a proof over the wrong nonce, and a well-formed answer
    // whose payload has been superseded.
    const Case cases[] = {
        {"key not base64", {QStringLiteral("not*base64!"), false}, false,
         QStringLiteral("Handshake failed: Invalid key data — could not decode base64 public key")},
        {"key of 31 bytes", {QString::fromLatin1(QByteArray(31, 'k').toBase64()), false}, false, {}},
        {"nonce proof under another nonce", {std::nullopt, true}, false, {}},
        {"answer to an earlier payload", {}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case ended with a stored bond. Left in place, it would make this phone,
        // which connects under the bonded name without a key, be refused before it could send a
        // handshake.
        keychain->items.remove(QLatin1String(bondAccount));
        makeService();
        const std::optional<QString> earlier = service->generateQRPayload();
        // In the last case earlier is the first payload and qr the second; otherwise both are the
        // same text.
        const std::optional<QString> qr = c.answerEarlierPayload ? service->generateQRPayload() : earlier;
        service->startAdvertising();
        TestPeer* phone = connectPhone();
        ASSERT_TRUE(phone->waitForConnected());

        ASSERT_TRUE(phone->sendHandshake(*earlier, phoneName, c.script));
        ASSERT_TRUE(waitForState(S::error));
        const QString message = service->errorMessage().value_or(QString());
        if (c.expectedError.isEmpty()) {
            // The prefix is 18 characters long, so a longer message means that a reason follows
            // it.
            EXPECT_TRUE(message.startsWith(QStringLiteral("Handshake failed: ")) && message.size() > 18)
                << message.toStdString();
        } else {
            EXPECT_EQ(message, c.expectedError);
        }
        EXPECT_FALSE(PairingBond::load());
        EXPECT_FALSE(service->sharedSecret());
        // The key must survive the failure, or the correct answer below could not be checked.
        EXPECT_TRUE(service->hasEphemeralPrivateKey());
        EXPECT_TRUE(phone->envelopes().isEmpty());

        // The phone answers the payload on display correctly and pairs.
        ASSERT_TRUE(phone->sendHandshake(*qr, phoneName));
        ASSERT_TRUE(waitForState(S::paired));
        EXPECT_TRUE(phone->waitForEnvelope(SyncMessageType::pairAck));
        EXPECT_EQ(PairingBond::load().value_or(PairingBond{}).peerDeviceUUID, phoneUUID);
    }
}

TEST_F(PairingServiceTest, HandshakeWithoutOutstandingPayload)
{
    // After the window closed while connecting: the phone's late handshake fails.
    const std::optional<QString> qr = service->generateQRPayload();
    service->startAdvertising();
    TestPeer* phone = connectPhone();
    ASSERT_TRUE(phone->waitForConnected());
    ASSERT_TRUE(waitForState(S::connecting));
    // Closing the window drops the outstanding payload but neither the link nor the connecting
    // state, so the handshake still arrives and finds nothing to answer.
    service->stopAdvertising();
    EXPECT_EQ(service->state(), S::connecting);
    ASSERT_TRUE(phone->sendHandshake(*qr, phoneName));
    ASSERT_TRUE(waitForState(S::error));
    EXPECT_EQ(service->errorMessage(), QStringLiteral("No active pairing session"));
    EXPECT_FALSE(PairingBond::load());

    // While paired, a stray handshake is ignored and the link keeps working.
    keychain->items.clear();
    makeService();
    TestPeer* paired = pairPhone();
    // Sent under another name, so that a handshake wrongly accepted would show as a changed name
    // in the stored bond.
    ASSERT_TRUE(paired->sendHandshake(*service->qrPayloadString(), QStringLiteral("Replay")));
    // An ignored handshake gives no signal to wait for. This request follows it on the same link,
    // so once it is accepted the handshake has been dealt with.
    ASSERT_TRUE(paired->sendEnvelope(listRequest("{}")));
    ASSERT_TRUE(waitUntil([&] { return accepted.size() == 1; }));
    EXPECT_EQ(service->state(), S::paired);
    EXPECT_FALSE(service->errorMessage());
    EXPECT_EQ(PairingBond::load().value_or(PairingBond{}).peerDisplayName, phoneName);
    EXPECT_TRUE(service->send(listRequest("{}")));
}

TEST_F(PairingServiceTest, BondThatCannotBeSavedIsAFailedPairing)
{
    const std::optional<QString> qr = service->generateQRPayload();
    service->startAdvertising();
    TestPeer* phone = connectPhone();
    ASSERT_TRUE(phone->waitForConnected());
    // Refused only from here on, so the failure falls on the save, after the handshake itself has
    // been found correct.
    keychain->refuseBondSaves = true;
    ASSERT_TRUE(phone->sendHandshake(*qr, phoneName));
    ASSERT_TRUE(waitForState(S::error));
    EXPECT_EQ(service->errorMessage(), QStringLiteral("Pairing could not be saved to the keychain"));
    EXPECT_FALSE(service->sharedSecret());
    EXPECT_FALSE(service->peerDisplayName());
    // The attempt stays open, which lets the phone send the same answer again once saving works.
    EXPECT_TRUE(service->hasEphemeralPrivateKey());
    // Gives a wrongly sent acknowledgement time to arrive; checking at once would prove little.
    test::spinFor(100);
    EXPECT_TRUE(phone->envelopes().isEmpty()) << "no acknowledgement for a failed pairing";

    keychain->refuseBondSaves = false;
    ASSERT_TRUE(phone->sendHandshake(*qr, phoneName));
    ASSERT_TRUE(waitForState(S::paired));
    EXPECT_TRUE(PairingBond::load());
    EXPECT_TRUE(phone->waitForEnvelope(SyncMessageType::pairAck));
}

TEST_F(PairingServiceTest, RestartWithStoredBondThenReconnect)
{
    TestPeer* phone = pairPhone();
    // Copied by value, because clearing phones destroys the peer that holds it.
    const QByteArray key = *phone->bondKey();
    const QDateTime pairedAt = PairingBond::load()->pairedAt;
    phones.clear(); // the phone goes away and the Mac quits

    makeService();
    // A stored bond fills in the name, key and last connection time, but the service stays
    // unpaired and does not listen until reconnect() is called.
    EXPECT_EQ(service->state(), S::unpaired);
    EXPECT_EQ(service->peerDisplayName(), phoneName);
    EXPECT_EQ(service->sharedSecret(), key);
    // Until a new link is made, the time of pairing stands in for the last connection.
    EXPECT_EQ(service->lastConnectedAt(), pairedAt);
    EXPECT_EQ(service->advertiser(), nullptr);

    service->reconnect();
    EXPECT_EQ(service->state(), S::reconnecting);
    ASSERT_TRUE(service->advertiser());
    EXPECT_EQ(service->advertiser()->discoveryInfo(),
              (QMap<QString, QString>{{"version", "1"}, {"reconnect", "true"}}));

    TestPeer* back = connectPhone(phoneUUID, key);
    ASSERT_TRUE(back->waitForConnected());
    // The proof runs both ways: the phone also checks that the Mac holds the key.
    EXPECT_TRUE(back->hostProofVerified());
    ASSERT_TRUE(waitForState(S::paired));
    EXPECT_GT(*service->lastConnectedAt(), pairedAt);
    EXPECT_EQ(service->advertiser(), nullptr);
    EXPECT_EQ(service->sharedSecret(), key);

    // Signed traffic flows both ways under the bond's key.
    ASSERT_TRUE(back->sendEnvelope(listRequest("{}")));
    ASSERT_TRUE(waitUntil([&] { return accepted.size() == 1; }));
    EXPECT_EQ(accepted[0].second, phoneUUID);
    ASSERT_TRUE(service->send(listRequest("{}")));
    const auto got = back->waitForEnvelope(SyncMessageType::eventListRequest);
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->hasValidHmac(key));
}

TEST_F(PairingServiceTest, LostLinkReconnectsAndBondedPhoneSkipsTheHandshake)
{
    TestPeer* phone = pairPhone();
    const QByteArray key = *phone->bondKey();
    phone->close();
    // Losing the link while bonded starts the reconnection by itself; no call to reconnect() is
    // needed.
    ASSERT_TRUE(waitForState(S::reconnecting));
    ASSERT_TRUE(service->advertiser());
    EXPECT_EQ(service->advertiser()->discoveryInfo().value("reconnect"), QStringLiteral("true"));
    EXPECT_FALSE(service->connectedPeerID());

    TestPeer* back = connectPhone(phoneUUID, key);
    ASSERT_TRUE(back->waitForConnected());
    ASSERT_TRUE(waitForState(S::paired));
    EXPECT_EQ(service->sharedSecret(), key);

    // Through the pairing window instead: the bonded phone that proves its
    // key pairs without a handshake, with the stored key.
    back->close();
    ASSERT_TRUE(waitForState(S::reconnecting));
    service->forgetPairing();
    // Forgetting has just deleted the bond, so it is written back by hand. The new service below
    // then starts unpaired but with a key, the one state in which a bonded phone can come in
    // through the pairing window.
    ASSERT_TRUE(bondFor(key).save());
    makeService();
    EXPECT_EQ(service->sharedSecret(), key);
    service->generateQRPayload();
    service->startAdvertising();
    TestPeer* viaWindow = connectPhone(phoneUUID, key);
    ASSERT_TRUE(viaWindow->waitForConnected());
    ASSERT_TRUE(waitForState(S::paired));
    EXPECT_EQ(service->sharedSecret(), key);
    // Unlike after a handshake, the QR text goes too, since this payload was never used.
    EXPECT_FALSE(service->qrPayloadString());
    EXPECT_FALSE(service->hasEphemeralPrivateKey());
    EXPECT_TRUE(viaWindow->envelopes().isEmpty()) << "no handshake, so no acknowledgement";
}

// The peer name is only a claim. These cases show that a link under the bonded name needs the key,
// and that a refused link leaves the service waiting for the real phone.
TEST_F(PairingServiceTest, ImpostorUsingTheBondedNameIsRefused)
{
    TestPeer* phone = pairPhone();
    const QByteArray key = *phone->bondKey();
    phone->close();
    ASSERT_TRUE(waitForState(S::reconnecting));

    struct Case {
        const char* name;
        QString peerName;
        std::optional<QByteArray> key;
    };
    // The second key has the right length, so only its value can give it away. The third peer
    // fails on its name, as a reconnection admits the bonded phone alone.
    const Case cases[] = {
        {"bonded name without the key", phoneUUID, std::nullopt},
        {"bonded name with another key", phoneUUID, QByteArray(32, 'x')},
        {"another name while reconnecting", QStringLiteral("OTHER-PHONE"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPeer* impostor = connectPhone(c.peerName, c.key);
        EXPECT_FALSE(impostor->waitForConnected());
        // The phone may see the refusal before the Mac has finished with the link, so events run a
        // little longer before the state is read.
        test::spinFor(50);
        EXPECT_EQ(service->state(), S::reconnecting);
        EXPECT_FALSE(service->connectedPeerID());
        QString error;
        EXPECT_FALSE(service->send(listRequest("{}"), &error));
        EXPECT_EQ(error, QStringLiteral("Not connected to peer"));
    }

    // While the pairing window is open, the bonded name without the key gets
    // no pairing either: the link is refused and the window keeps advertising.
    service->forgetPairing();
    ASSERT_TRUE(bondFor(key).save());
    service->startAdvertising();
    TestPeer* impostor = connectPhone(phoneUUID);
    EXPECT_FALSE(impostor->waitForConnected());
    ASSERT_TRUE(waitUntil([&] { return states.endsWith(S::advertising) && states.contains(S::connecting); }));
    // The bond was saved after this service had forgotten its own, so it holds no key here, and
    // the refused link must not have given it one.
    EXPECT_FALSE(service->sharedSecret());
    EXPECT_TRUE(accepted.isEmpty());

    // The real phone still gets in.
    TestPeer* real = connectPhone(phoneUUID, key);
    ASSERT_TRUE(real->waitForConnected());
    EXPECT_TRUE(waitForState(S::paired));
}

// Holding back the challenges fixes the order of events: both links wait for their proof, the
// older one answers and carries a message, and only then does the newer one answer. Otherwise
// either link might win.
TEST_F(PairingServiceTest, ReplacedLinkDoesNotDisturbTheCurrentOne)
{
    TestPeer* phone = pairPhone();
    const QByteArray key = *phone->bondKey();
    phone->close();
    ASSERT_TRUE(waitForState(S::reconnecting));

    // The phone opens two links at once; both are let in to prove the key.
    TestPeer* older = connectPhone(phoneUUID, key);
    older->setHoldsChallenge(true);
    ASSERT_TRUE(waitUntil([&] { return older->hasPendingChallenge(); }));
    // Dialed before the older link answers, because the advertiser is gone as soon as one link is
    // paired and there would be no port left to connect to.
    TestPeer* newer = connectPhone(phoneUUID, key);
    newer->setHoldsChallenge(true);
    ASSERT_TRUE(waitUntil([&] { return newer->hasPendingChallenge(); }));
    older->answerChallenge();
    ASSERT_TRUE(older->waitForConnected());
    ASSERT_TRUE(waitForState(S::paired));
    ASSERT_TRUE(older->sendEnvelope(listRequest("{\"n\":1}")));
    ASSERT_TRUE(waitUntil([&] { return accepted.size() == 1; }));

    // The newer link replaces it; the older link's end must not tear the
    // pairing down or start a reconnection.
    newer->answerChallenge();
    ASSERT_TRUE(newer->waitForConnected()) << int(newer->status()) << " " << newer->closeReason().toStdString();
    ASSERT_TRUE(older->waitForClosed());
    // Leaves time for the end of the older link to reach the service, where it could be mistaken
    // for the loss of the current one.
    test::spinFor(100);
    EXPECT_EQ(service->state(), S::paired);
    // The single entry comes from closing the first phone above; a second one would mean that the
    // replaced link had been treated as lost.
    EXPECT_EQ(states.count(S::reconnecting), 1) << "only the first loss reconnected";
    ASSERT_TRUE(service->connectedPeerID());
    EXPECT_EQ(service->advertiser(), nullptr);

    ASSERT_TRUE(service->send(listRequest("{}")));
    EXPECT_TRUE(newer->waitForEnvelope(SyncMessageType::eventListRequest));
    ASSERT_TRUE(newer->sendEnvelope(listRequest("{\"n\":2}")));
    ASSERT_TRUE(waitUntil([&] { return accepted.size() == 2; }));
}

TEST_F(PairingServiceTest, EveryMessageTypeTravelsBothWays)
{
    using namespace qm::test;
    TestPeer* phone = pairPhone();
    const QByteArray key = *phone->bondKey();

    const EventSnapshotPayload snapshot{sampleEvent(), {sampleContact()}, std::nullopt};
    // At 300,000 bytes of data this message is far larger than the others, so it also shows that a
    // big message arrives whole and in its place.
    const MediaBlobPayload blob{sampleEvent().id, sampleContact().syncID, QStringLiteral("card.jpg"),
                                QByteArray(300'000, '\xd8'), QStringLiteral("image/jpeg"),
                                QStringLiteral("businessCard"), utc(2025, 3, 1, 12), std::nullopt,
                                QStringLiteral("ADA"), std::nullopt, std::nullopt};
    const RelayResponsePayload reply{true, QStringLiteral("Subject: Hi"), std::nullopt, std::nullopt};
    auto enc = [](const auto& record) { return syncEncode(record).value_or(QByteArray()); };
    // The error entry has to stay last: the tampering step below takes messages.last() and changes
    // the text "Bad" in it. Two entries use plain JSON instead of an encoded record.
    const QList<QPair<SyncMessageType, QByteArray>> messages = {
        {SyncMessageType::pairAck, enc(PairAckPayload{QStringLiteral("MAC"), QStringLiteral("Mac"), true})},
        {SyncMessageType::eventSnapshot, enc(snapshot)},
        {SyncMessageType::eventSnapshotRequest, enc(EventSnapshotRequestPayload{sampleEvent().id})},
        {SyncMessageType::eventListRequest, enc(EventListRequestPayload{})},
        {SyncMessageType::eventListResponse,
         enc(EventListResponsePayload{{EventListItem{sampleEvent().id, QStringLiteral("Fair"), std::nullopt,
                                                     std::nullopt, std::nullopt, 3}}})},
        {SyncMessageType::deltaContact,
         enc(DeltaContactPayload{sampleEvent().id, sampleContact(), QString(), QStringLiteral("MAC")})},
        {SyncMessageType::deltaNote,
         enc(DeltaNotePayload{sampleEvent().id, sampleContact().syncID, sampleNote(), QStringLiteral("Ada")})},
        {SyncMessageType::deltaOpportunity,
         enc(DeltaOpportunityPayload{sampleEvent().id, sampleOpportunity(), QStringLiteral("Acme"),
                                     QStringLiteral("Ada")})},
        {SyncMessageType::deltaReport,
         enc(DeltaReportPayload{sampleEvent().id, QUuid::createUuid(), QStringLiteral("summary"), utc(2025, 3, 2),
                                std::nullopt, QStringLiteral("Body"), std::nullopt, std::nullopt, std::nullopt})},
        {SyncMessageType::mediaRequest,
         enc(MediaRequestPayload{sampleEvent().id, sampleContact().syncID, QStringLiteral("card.jpg")})},
        {SyncMessageType::mediaBlob, enc(blob)},
        {SyncMessageType::relayAIRequest,
         enc(RelayRequestPayload{RelayRequestPayload::RelayType::aiGenerate, std::nullopt, QStringLiteral("Write"),
                                 std::nullopt, std::nullopt})},
        {SyncMessageType::relayAIResponse, enc(reply)},
        {SyncMessageType::relayCRMPush, QByteArray("{\"opaque\":true}")},
        {SyncMessageType::relayCRMResult, enc(reply)},
        {SyncMessageType::qmrBundle, QByteArray("{\"bundle\":\"x\"}")},
        {SyncMessageType::qmrImportResult, enc(QMRImportResultPayload{true, 4, std::nullopt})},
        {SyncMessageType::error, enc(ErrorPayload{QStringLiteral("E1"), QStringLiteral("Bad"), std::nullopt})},
    };
    // The table has 18 entries and the handshake makes 19, so a message type added without an
    // entry here fails at this line.
    ASSERT_EQ(messages.size() + 1, qsizetype(allSyncMessageTypes().size())) << "all but the handshake";

    // Mac to phone, through send: each arrives signed with the bond key.
    QList<SyncEnvelope> sent;
    for (const auto& [type, payload] : messages) {
        // Only the AI request gets a correlation ID, so the comparison below covers envelopes with
        // one and without.
        const SyncEnvelope envelope = SyncEnvelope::make(
            type, payload, type == SyncMessageType::relayAIRequest ? std::optional(QUuid::createUuid()) : std::nullopt);
        QString error;
        ASSERT_TRUE(service->send(envelope, &error)) << error.toStdString();
        EXPECT_TRUE(envelope.hmac.isEmpty()) << "the caller's envelope stays unsigned";
        sent.append(envelope);
    }
    // Counts one more than was sent, for the acknowledgement left over from pairing: 19 envelopes
    // for 18 messages.
    ASSERT_TRUE(waitUntil([&] { return phone->envelopes().size() == 1 + messages.size(); }, 10000));
    const QList<SyncEnvelope> atPhone = phone->envelopes().mid(1); // after the pairing's own "pair.ack"
    for (int i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(toRaw(sent[i].type).toStdString());
        EXPECT_EQ(atPhone[i].type, sent[i].type);
        EXPECT_EQ(atPhone[i].messageID, sent[i].messageID);
        EXPECT_EQ(atPhone[i].correlationID, sent[i].correlationID);
        EXPECT_EQ(atPhone[i].payload, sent[i].payload);
        EXPECT_TRUE(atPhone[i].hasValidHmac(key));
    }

    // Phone to Mac: each is handed on in order, verified with the stored bond
    // and decodes as its payload record.
    for (const auto& [type, payload] : messages)
        ASSERT_TRUE(phone->sendEnvelope(SyncEnvelope::make(type, payload)));
    // Waits for the full count before comparing by index, as the checks below rely on messages
    // arriving in the order sent.
    ASSERT_TRUE(waitUntil([&] { return accepted.size() == messages.size(); }, 10000));
    for (int i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE(toRaw(messages[i].first).toStdString());
        EXPECT_EQ(accepted[i].first.type, messages[i].first);
        EXPECT_EQ(accepted[i].second, phoneUUID);
        QString error;
        EXPECT_TRUE(decodeSyncPayload(accepted[i].first.type, accepted[i].first.payload, &error))
            << error.toStdString();
    }

    // A tampered payload is handed on too, and fails the check there.
    SyncEnvelope tampered = SyncEnvelope::make(SyncMessageType::error, messages.last().second).signedCopy(key);
    // Changed after signing, to text of the same length that is still valid JSON. The envelope
    // therefore decodes, and only its signature no longer matches.
    tampered.payload.replace("Bad", "Bod");
    // Sent as raw bytes, so that the old signature goes out unchanged with the altered payload.
    ASSERT_TRUE(phone->send(*tampered.encode()));
    ASSERT_TRUE(waitUntil([&] { return rejected.size() == 1; }));
    EXPECT_EQ(accepted.size(), messages.size());
}

TEST_F(PairingServiceTest, SendSignsACopyOnlyWhenAKeyIsHeld)
{
    QString error;
    EXPECT_FALSE(service->send(listRequest("{}"), &error));
    EXPECT_EQ(error, description(PairingServiceError::notConnected));

    // Connected for first pairing, before the handshake: no key yet.
    service->generateQRPayload();
    service->startAdvertising();
    TestPeer* phone = connectPhone();
    ASSERT_TRUE(phone->waitForConnected());
    ASSERT_TRUE(waitForState(S::connecting));
    SyncEnvelope given = listRequest("{}");
    // A marker rather than a real signature. Without a key, send() passes the field through
    // untouched, so the phone must see this very text.
    given.hmac = QStringLiteral("given");
    ASSERT_TRUE(service->send(given, &error)) << error.toStdString();
    const auto got = phone->waitForEnvelope(SyncMessageType::eventListRequest);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->hmac, QStringLiteral("given"));

    // The phone drops out: sending fails again, without a log of the payload.
    phone->close();
    // With no bond there is nobody to reconnect to, so losing the phone returns the service to the
    // open pairing window.
    ASSERT_TRUE(waitForState(S::advertising));
    EXPECT_FALSE(service->send(given, &error));
    EXPECT_EQ(error, QStringLiteral("Not connected to peer"));
}

TEST_F(PairingServiceTest, AdvertiserThatCannotStartIsAnError)
{
    PeerAdvertiser::Options options = loopbackOptions();
    options.announce = true; // through the private bus, where no Avahi answers
    options.interfaceIndex = test::LoopbackAvahi::loopbackInterfaceIndex();
    makeService(options);
    service->generateQRPayload();
    service->startAdvertising();
    // Starting only sets the state. The failure comes later through the event loop, which is why
    // the error has to be waited for.
    EXPECT_EQ(service->state(), S::advertising);
    ASSERT_TRUE(waitForState(S::error));
    EXPECT_TRUE(service->errorMessage().value_or(QString()).startsWith(QStringLiteral("Failed to start advertising: ")));
    EXPECT_TRUE(service->errorMessage()->contains(QStringLiteral("Daemon not running")))
        << service->errorMessage()->toStdString();

    service->startAdvertising(); // allowed from error, and clears the message until the next failure
    EXPECT_EQ(service->state(), S::advertising);
    EXPECT_FALSE(service->errorMessage());
    // The second attempt fails the same way, so the error state can be entered again after a
    // retry.
    ASSERT_TRUE(waitForState(S::error));
}

TEST_F(PairingServiceTest, OperationsRefusedOrIgnoredByState)
{
    EXPECT_FALSE(isInProgress(S::unpaired));
    for (S s : allPairingStates()) {
        // Each state must survive the trip through its raw text, and the lookup is case sensitive,
        // as the capitalised name below shows.
        EXPECT_EQ(pairingStateFromRaw(toRaw(s)), s);
        EXPECT_EQ(isInProgress(s), s == S::advertising || s == S::connecting || s == S::reconnecting);
    }
    EXPECT_FALSE(pairingStateFromRaw(QStringLiteral("Paired")));

    service->reconnect(); // no bond: refused
    EXPECT_EQ(service->state(), S::unpaired);
    service->startAdvertising();
    QObject* advertiser = service->advertiser();
    service->startAdvertising(); // refused while advertising: nothing is replaced
    // Compares the object itself: a restarted advertiser would be a different one, and a phone
    // already dialing the old port would be cut off.
    EXPECT_EQ(service->advertiser(), advertiser);
    EXPECT_EQ(states, QList<S>{S::advertising});

    // The window is already open, so the call to startAdvertising() inside pairPhone() is refused
    // as well, and the phone connects to the advertiser from above.
    TestPeer* phone = pairPhone();
    service->reconnect(); // paired with a bond: ignored
    EXPECT_EQ(service->state(), S::paired);
    EXPECT_EQ(service->advertiser(), nullptr);

    // Read before forgetting, to show that the Mac keeps its own identity when the bond is
    // deleted.
    const QString device = deviceIdentifier();
    service->forgetPairing();
    EXPECT_EQ(service->state(), S::unpaired);
    EXPECT_FALSE(PairingBond::load());
    EXPECT_FALSE(service->peerDisplayName() || service->lastConnectedAt() || service->errorMessage()
                 || service->qrPayloadString() || service->sharedSecret() || service->connectedPeerID());
    EXPECT_EQ(service->session(), nullptr);
    EXPECT_EQ(service->peerID().displayName, device);
    EXPECT_EQ(deviceIdentifier(), device);
    // Forgetting also ends the live link, so the phone does not stay connected to a Mac that no
    // longer knows it.
    EXPECT_TRUE(phone->waitForClosed());
}
