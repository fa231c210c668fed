// The peer link over real loopback TLS sockets, with the scripted test peer
// playing the phone.
#include "platform/peerlink/FrameReader.h"
#include "platform/peerlink/LinkProof.h"
#include "platform/peerlink/PeerAdvertiser.h"
#include "platform/peerlink/PeerLinkFrame.h"
#include "platform/peerlink/PeerSession.h"
#include "support/DnsSdBrowser.h"
#include "support/LoopWait.h"
#include "support/LoopbackAvahi.h"
#include "support/TestPeer.h"

#include <gtest/gtest.h>

#include <QtEndian>

using namespace qm;
using qm::peerlink::FrameKind;
using qm::test::TestPeer;
using qm::test::waitUntil;

namespace {

// Bytes that follow from size and seed alone, so a test can build the expected body again instead
// of keeping it. The term i * 31 repeats every 256 bytes; i >> 9 adds one more every 512, so that
// blocks far apart differ. With seed 3, byte 0 is 3, byte 1 is 34 and byte 512 is 4.
QByteArray patterned(qsizetype size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(seed + i * 31 + (i >> 9));
    return bytes;
}

// Makes a header with no body behind it, for sizes and kinds a proper frame wouldn't have: the
// body size as four big-endian bytes, then the kind. rawHeader(101, 7) is 00 00 00 65 07.
QByteArray rawHeader(quint32 bodySize, quint8 kind)
{
    QByteArray header(5, Qt::Uninitialized);
    qToBigEndian<quint32>(bodySize, header.data());
    header[4] = char(kind);
    return header;
}

} // namespace

TEST(PeerLinkFrameTest, ReaderCutsFramesAtAnyChunkBoundary)
{
    // Each frame has five header bytes, so the stream is 10 + 5 + 70,005 + 10 = 70,030 bytes long.
    const QByteArray stream = peerlink::encodeFrame(FrameKind::data, "first")
                              + peerlink::encodeFrame(FrameKind::keepAlive)
                              + peerlink::encodeFrame(FrameKind::data, patterned(70'000, 3))
                              + peerlink::encodeFrame(FrameKind::data, "after");
    // The large body is handed over without a copy when it is the larger part
    // of what is buffered; the frame behind it must survive that.
    for (int chunk : {1, 4, 5, 6, 4096, 70'010, int(stream.size())}) {
        // Chunks of 4, 5 and 6 end just before, at and just after the end of the first header. A
        // chunk of 70,010 stops ten bytes short of the end of the large body, and the last size
        // delivers all four frames at once.
        SCOPED_TRACE(chunk);
        peerlink::FrameReader reader;
        QList<peerlink::Frame> frames;
        for (qsizetype at = 0; at < stream.size(); at += chunk) {
            reader.append(stream.mid(at, chunk));
            peerlink::Frame frame;
            // One append can complete several frames, so the reader is drained before the next
            // chunk goes in.
            while (reader.next(frame, peerlink::maxMessageSize) == peerlink::FrameReader::Status::frame)
                frames.append(frame);
        }
        ASSERT_EQ(frames.size(), 4);
        EXPECT_EQ(frames[0].body, "first");
        EXPECT_EQ(frames[1].kind, FrameKind::keepAlive);
        EXPECT_TRUE(frames[1].body.isEmpty());
        EXPECT_EQ(frames[2].body, patterned(70'000, 3));
        EXPECT_EQ(frames[3].body, "after");
        // Every byte has to be used up. Anything left over would be taken for the start of the
        // next header.
        EXPECT_EQ(reader.bufferedBytes(), 0);
    }
}

TEST(PeerLinkFrameTest, ReaderRejectsFromTheHeaderAlone)
{
    struct Case {
        const char* name;
        QByteArray header;
        qint64 limit;
        peerlink::FrameReader::Status expected;
    };
    // No body bytes follow these headers, so a refusal has to come from the header alone: 101 is
    // refused at once against a limit of 100, while 100 waits for its body. The largest length
    // would be -1 as a signed 32-bit number and would then pass any limit.
    const Case cases[] = {
        {"body one byte over the limit", rawHeader(101, 7), 100, peerlink::FrameReader::Status::tooLarge},
        {"body at the limit waits for more", rawHeader(100, 7), 100, peerlink::FrameReader::Status::needMore},
        {"largest length", rawHeader(0xffffffffu, 7), peerlink::maxMessageSize,
         peerlink::FrameReader::Status::tooLarge},
        {"kind zero", rawHeader(0, 0), 100, peerlink::FrameReader::Status::unknownKind},
        {"kind past the last", rawHeader(0, 9), 100, peerlink::FrameReader::Status::unknownKind},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peerlink::FrameReader reader;
        reader.append(c.header);
        peerlink::Frame frame;
        EXPECT_EQ(reader.next(frame, c.limit), c.expected);
    }
}

TEST(PeerLinkFrameTest, InvitationBodyDecoding)
{
    const auto good = peerlink::encodeInvitationBody(QStringLiteral("iPhone-ÄÖ"), "ctx\0bytes");
    ASSERT_TRUE(good);
    const auto decoded = peerlink::decodeInvitationBody(*good);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->peerName, QStringLiteral("iPhone-ÄÖ"));
    EXPECT_EQ(decoded->context, QByteArray("ctx\0bytes"));

    struct Case {
        const char* name;
        QByteArray body;
    };
    // A body is a two-byte big-endian name length, the name, then the context. The third case
    // claims 9 bytes of name where 5 follow. The fourth really does carry its 256 bytes, so only
    // the limit of 255 can refuse it. In the last, c3 opens a two-byte sequence that 28 can't
    // continue. The sizes are passed explicitly because a QByteArray made from the bare literal
    // would end at the first zero byte.
    const Case bad[] = {
        {"shorter than the length field", QByteArray("\x00", 1)},
        {"empty name", QByteArray("\x00\x00rest", 6)},
        {"name longer than the body", QByteArray("\x00\x09short", 7)},
        {"name over 255 bytes", QByteArray("\x01\x00", 2) + QByteArray(256, 'a')},
        {"name not UTF-8", QByteArray("\x00\x02\xc3\x28", 4)},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(peerlink::decodeInvitationBody(c.body));
    }
    // The encoder keeps to the same name limits as the decoder, so it gives no body for an empty
    // name or one of 256 bytes.
    EXPECT_FALSE(peerlink::encodeInvitationBody(QString(), {}));
    EXPECT_FALSE(peerlink::encodeInvitationBody(QString(256, QLatin1Char('a')), {}));
}

// The worked example of the phone-side protocol page, byte for byte.
TEST(PeerLinkFrameTest, DocumentedKnownAnswers)
{
    QByteArray key;
    for (int i = 0; i < 32; ++i)
        key.append(char(i));
    const QByteArray cm(32, '\x11'), cp(32, '\x22'), digest(32, '\x33');
    // The peer's and the host's proofs differ although key, nonces and digest are the same, so
    // neither side's proof can stand in for the other's.
    EXPECT_EQ(LinkProof::peerProof(key, cm, cp, digest).toHex(),
              "e4e0167c95b0ffd341065bd7f01fa61a3368619b6efc0ab0420e5f21612eca53");
    EXPECT_EQ(LinkProof::hostProof(key, cm, cp, digest).toHex(),
              "30c54ebd5dc5a653ade46b23ea81edc8767ed2110ea5c38cca3978bce935363d");
    // Only the digest differs here, by one in each byte, and that has to be enough to change the
    // proof.
    EXPECT_FALSE(LinkProof::equalConstantTime(LinkProof::peerProof(key, cm, cp, digest),
                                              LinkProof::peerProof(key, cm, cp, QByteArray(32, '\x34'))));

    const QByteArray invitation = peerlink::encodeFrame(
        FrameKind::invitation, *peerlink::encodeInvitationBody(QStringLiteral("8F1C2E55-7A0B-4C1D-9E2F-3A4B5C6D7E8F"), {}));
    // The size 0x26 is 38: two bytes of name length and the 36 characters of the name. Kind 01
    // follows, then the name length 0x24, which is 36.
    EXPECT_EQ(invitation.left(7).toHex(' '), "00 00 00 26 01 00 24");
    EXPECT_EQ(peerlink::encodeFrame(FrameKind::accept, "MAC-1").toHex(' '), "00 00 00 05 02 4d 41 43 2d 31");
    EXPECT_EQ(peerlink::encodeFrame(FrameKind::keepAlive).toHex(' '), "00 00 00 00 08");
}

TEST(PeerLinkFrameTest, ServiceTypeNames)
{
    EXPECT_EQ(PeerAdvertiser::dnsSdServiceType(QStringLiteral("quillmere-pair")),
              QStringLiteral("_quillmere-pair._tcp"));
    // Each name breaks one rule for DNS-SD service names: it is empty, has an upper-case letter,
    // starts or ends with a hyphen, has two hyphens in a row, is 16 characters long where 15 are
    // allowed, or contains a dot.
    for (const char* bad : {"", "Quillmere-pair", "-pair", "pair-", "a--b", "sixteen-chars-xx", "pair.tcp"})
        EXPECT_FALSE(PeerAdvertiser::dnsSdServiceType(QString::fromLatin1(bad))) << bad;
}

// Runs the host side and the test peers in one process. Signal handlers append what the session
// and the advertiser report to the lists below, in order of arrival, and the tests wait until a
// list shows what they expect. Call startAdvertiser before connectPeer, which asks the advertiser
// for its port.
class PeerLinkTest : public ::testing::Test {
protected:
    struct Report {
        PeerID peer;
        PeerConnectionState state;
    };

    void SetUp() override
    {
        test::LoopbackAvahi::useProcessSystemBus();
        session = std::make_unique<PeerSession>(PeerID{QStringLiteral("MAC-HOST"), 0});
        QObject::connect(session.get(), &PeerSession::peerStateChanged,
                         [this](const PeerID& peer, PeerConnectionState state) { reports.append({peer, state}); });
        QObject::connect(session.get(), &PeerSession::dataReceived,
                         [this](const QByteArray& data, const PeerID& peer) { received.append({peer, data}); });
    }

    void TearDown() override
    {
        // The advertiser's handler passes the session to accept, so the advertiser has to go
        // before the session. The lists the handlers append to are members of the fixture and
        // outlive all three.
        peers.clear();
        advertiser.reset();
        session.reset();
    }

    void startAdvertiser(PeerLinkTiming timing = {})
    {
        PeerAdvertiser::Options options;
        options.listenAddress = QHostAddress::LocalHost;
        // Nothing is published over DNS-SD in these tests; the peers get the port straight from
        // the advertiser.
        options.announce = false;
        options.timing = timing;
        advertiser = std::make_unique<PeerAdvertiser>(PeerID{QStringLiteral("MAC-HOST"), 0},
                                                      QMap<QString, QString>{{QStringLiteral("version"),
                                                                              QStringLiteral("1")}},
                                                      QStringLiteral("quillmere-pair"), options);
        QObject::connect(advertiser.get(), &PeerAdvertiser::didReceiveInvitation,
                         [this](const PeerInvitation& invitation) {
                             // Recorded before it is answered, so invitations.last() is the newest
                             // link even when the invitation is then declined.
                             invitations.append(invitation.peer());
                             invitationContexts.append(invitation.context());
                             // Read anew for each invitation, so a test can change the answer
                             // between peers. Left empty, it means accept.
                             if (answer)
                                 answer(invitation);
                             else
                                 invitation.accept(session.get());
                         });
        advertiser->startAdvertisingPeer();
        ASSERT_TRUE(advertiser->isListening());
    }

    // Returns as soon as the connection is begun, so the caller still has to wait for its outcome.
    // The peer belongs to the fixture, and the pointer stays good until TearDown: the vector holds
    // unique_ptrs, so adding more peers doesn't move it.
    TestPeer* connectPeer(const QString& name, std::optional<QByteArray> key = std::nullopt,
                          const QByteArray& context = {})
    {
        peers.push_back(std::make_unique<TestPeer>(name));
        TestPeer* peer = peers.back().get();
        peer->setBondKey(std::move(key));
        peer->connectToHost(QHostAddress::LocalHost, advertiser->serverPort(), context);
        return peer;
    }

    // Filters by link id and not by name, because a phone that comes back has a second link under
    // the same display name.
    QList<PeerConnectionState> statesOf(quint64 linkID) const
    {
        QList<PeerConnectionState> states;
        for (const Report& r : reports) {
            if (r.peer.linkID == linkID)
                states.append(r.state);
        }
        return states;
    }

    // The link id of the n-th accepted invitation.
    quint64 linkOf(int n) const { return invitations.value(n).linkID; }

    std::unique_ptr<PeerSession> session;
    std::unique_ptr<PeerAdvertiser> advertiser;
    std::vector<std::unique_ptr<TestPeer>> peers;
    std::function<void(const PeerInvitation&)> answer;
    QList<PeerID> invitations;
    QList<QByteArray> invitationContexts;
    QList<Report> reports;
    QList<QPair<PeerID, QByteArray>> received;
};

using State = PeerConnectionState;

TEST_F(PeerLinkTest, MessagesArriveWholeAndInOrderBothWays)
{
    startAdvertiser();
    TestPeer* phone = connectPeer(QStringLiteral("PHONE-1"), std::nullopt, "hello context");
    ASSERT_TRUE(phone->waitForConnected());
    EXPECT_EQ(phone->hostName(), QStringLiteral("MAC-HOST"));
    EXPECT_FALSE(phone->hostChallenged());
    ASSERT_EQ(invitations.size(), 1);
    EXPECT_EQ(invitations[0].displayName, QStringLiteral("PHONE-1"));
    EXPECT_EQ(invitationContexts[0], "hello context");
    const PeerID phoneID = invitations[0];
    // The phone can know it is connected before the session's own report has been handled here, so
    // the test waits for both states before comparing them.
    ASSERT_TRUE(waitUntil([&] { return statesOf(phoneID.linkID).size() == 2; }));
    EXPECT_EQ(statesOf(phoneID.linkID), (QList<State>{State::connecting, State::connected}));
    EXPECT_EQ(session->connectedPeers(), QList<PeerID>{phoneID});

    QList<QByteArray> messages;
    // Every seventh message, from the first on, is empty; the others vary below 20,000 bytes.
    // Message 20 has 19,540 bytes and message 22 has 21,494 - 20,000 = 1,494.
    for (int i = 0; i < 40; ++i)
        messages.append(patterned(i % 7 == 0 ? 0 : (i * 977) % 20'000, char(i)));
    messages.append(patterned(3 * 1024 * 1024 + 17, 'x'));
    // Sent back to back without waiting, so that many frames are under way at once and their
    // boundaries have to survive it.
    for (const QByteArray& m : messages)
        ASSERT_TRUE(phone->send(m));
    ASSERT_TRUE(waitUntil([&] { return received.size() == messages.size(); }, 10000));
    // Compared by position, so a message delivered out of order fails as surely as a damaged one.
    for (int i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(received[i].first, phoneID);
        EXPECT_EQ(received[i].second, messages[i]) << "message " << i;
    }

    for (const QByteArray& m : messages)
        ASSERT_TRUE(session->send(m, phoneID));
    ASSERT_TRUE(phone->waitForMessages(int(messages.size()), 10000));
    EXPECT_EQ(phone->messages(), messages);
}

TEST_F(PeerLinkTest, BadFrameClosesOnlyThatLink)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Each of these arrives on a link that is already connected. Some are broken in themselves,
    // such as a size over the limit or a keep-alive that isn't empty. Others are well formed but
    // wrong at this point or from this side: a second invitation, a proof nobody asked for, or the
    // accept that only the host sends.
    const Case cases[] = {
        {"data frame over the size limit", rawHeader(quint32(peerlink::maxMessageSize + 1), 7)},
        {"unknown frame kind", rawHeader(0, 0x7f)},
        {"second invitation", peerlink::encodeFrame(FrameKind::invitation,
                                                    *peerlink::encodeInvitationBody(QStringLiteral("X"), {}))},
        {"proof on a link that was not challenged", peerlink::encodeFrame(FrameKind::proof, QByteArray(64, 'p'))},
        {"keep-alive with a body", peerlink::encodeFrame(FrameKind::keepAlive, "junk")},
        {"host-only frame", peerlink::encodeFrame(FrameKind::accept, "me")},
    };
    startAdvertiser();
    TestPeer* good = connectPeer(QStringLiteral("GOOD"));
    ASSERT_TRUE(good->waitForConnected());
    // A peer is connected only after its invitation was accepted, so the last one recorded is this
    // peer's.
    const PeerID goodID = invitations.last();

    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPeer* bad = connectPeer(QStringLiteral("BAD"));
        ASSERT_TRUE(bad->waitForConnected());
        const PeerID badID = invitations.last();
        bad->sendRaw(c.bytes);
        ASSERT_TRUE(bad->waitForClosed());
        ASSERT_TRUE(waitUntil([&] { return statesOf(badID.linkID).endsWith(State::notConnected); }));
        EXPECT_FALSE(session->isConnected(badID));

        // The other link is untouched and still carries messages both ways.
        const QByteArray ping = "still here " + QByteArray::number(round++);
        // The round number makes each ping unique, so received.last() can't match one from an
        // earlier round. As round is raised here, the first pass sends "still here 0" and then
        // waits for one message in all.
        ASSERT_TRUE(good->send(ping));
        ASSERT_TRUE(waitUntil([&] { return !received.isEmpty() && received.last().second == ping; }));
        ASSERT_TRUE(session->send(ping, goodID));
        ASSERT_TRUE(good->waitForMessages(round));
        // A link that had dropped and come back would show more than these two states, or a new
        // id.
        EXPECT_EQ(statesOf(goodID.linkID), (QList<State>{State::connecting, State::connected}));
    }
}

TEST_F(PeerLinkTest, BadOpeningClosesBeforeAnyInvitation)
{
    struct Case {
        const char* name;
        QByteArray bytes; // empty: the peer sends nothing at all
    };
    // The empty name is just the length field, two zero bytes. The name that isn't UTF-8 has
    // length 1 and the byte ff, which never occurs in UTF-8. The oversized invitation is a header
    // only, one byte past what a control frame may hold.
    const Case cases[] = {
        {"data before the invitation", peerlink::encodeFrame(FrameKind::data, "early")},
        {"invitation with an empty name", peerlink::encodeFrame(FrameKind::invitation, QByteArray(2, '\0'))},
        {"invitation name not UTF-8", peerlink::encodeFrame(FrameKind::invitation, QByteArray("\x00\x01\xff", 3))},
        {"invitation over the opening size limit",
         rawHeader(quint32(peerlink::maxControlFrameSize + 1), quint8(FrameKind::invitation))},
        {"no invitation in time", {}},
    };
    PeerLinkTiming timing;
    // Shortened so that the case in which the peer sends nothing ends well within the three
    // seconds waited below.
    timing.invitationTimeoutMs = 300;
    startAdvertiser(timing);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPeer peer(QStringLiteral("unused"));
        // Has to be set before connecting, or the peer would open with an invitation of its own;
        // connectPeer leaves no room for that.
        peer.setSendsInvitation(false);
        peer.connectToHost(QHostAddress::LocalHost, advertiser->serverPort());
        if (!c.bytes.isEmpty())
            peer.sendRaw(c.bytes); // held back by TLS until the link is encrypted
        EXPECT_TRUE(peer.waitForClosed(3000));
    }
    // Gives an invitation or report that is still on its way time to arrive, since the checks
    // below expect none.
    test::spinFor(50);
    EXPECT_TRUE(invitations.isEmpty());
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(PeerLinkTest, DeclinedInvitationNeverJoinsTheSession)
{
    struct Case {
        const char* name;
        std::function<void(const PeerInvitation&)> answer;
    };
    // In the second case the handler returns without an answer, and the fixture has kept only the
    // peer's id and the context. The phone is to be told that it was declined all the same.
    const Case cases[] = {
        {"declined", [](const PeerInvitation& invitation) { invitation.decline(); }},
        {"left unanswered", [](const PeerInvitation&) {}},
        {"declined, then accepted", [this](const PeerInvitation& invitation) {
             invitation.decline();
             // The first answer stands: accepting after a decline is refused and doesn't add the
             // peer to the session.
             EXPECT_FALSE(invitation.accept(session.get()));
         }},
    };
    startAdvertiser();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer = c.answer;
        TestPeer* peer = connectPeer(QStringLiteral("PHONE-2"));
        EXPECT_FALSE(peer->waitForConnected());
        EXPECT_EQ(peer->status(), TestPeer::Status::declined);
    }
    test::spinFor(50);
    // All three invitations reached the handler, so the empty reports below come from the answers
    // and not from peers that never got through.
    EXPECT_EQ(invitations.size(), 3);
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_TRUE(session->connectedPeers().isEmpty());
}

TEST_F(PeerLinkTest, BondedNameMustProveItsKey)
{
    const QByteArray bondKey = patterned(32, 'k');
    // A name with a key is challenged; a name for which this gives nullopt is let in without
    // proof.
    session->setBondKeyProvider([&](const QString& name) -> std::optional<QByteArray> {
        if (name == QStringLiteral("PHONE-BONDED"))
            return bondKey;
        return std::nullopt;
    });
    struct Case {
        const char* name;
        QString peerName;
        std::optional<QByteArray> key;
        bool connects;
        bool challenged;
    };
    // Whether the host challenges depends on the name alone. The wrong, missing and short keys are
    // all challenged first and fail on the proof.
    const Case cases[] = {
        {"bonded name with the key", QStringLiteral("PHONE-BONDED"), bondKey, true, true},
        {"bonded name with a wrong key", QStringLiteral("PHONE-BONDED"), patterned(32, 'w'), false, true},
        {"bonded name with no key", QStringLiteral("PHONE-BONDED"), std::nullopt, false, true},
        {"key one byte short", QStringLiteral("PHONE-BONDED"), bondKey.left(31), false, true},
        {"other name, no key needed", QStringLiteral("PHONE-NEW"), std::nullopt, true, false},
    };
    startAdvertiser();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPeer* peer = connectPeer(c.peerName, c.key);
        EXPECT_EQ(peer->waitForConnected(), c.connects);
        EXPECT_EQ(peer->hostChallenged(), c.challenged);
        // The host proves itself in turn, but only to a peer it has challenged and whose own proof
        // it took. PHONE-NEW connects without any proof from either side.
        EXPECT_EQ(peer->hostProofVerified(), c.connects && c.challenged);
        const quint64 link = invitations.last().linkID;
        // The connecting state is reported before the proof is checked, so a peer that fails goes
        // from there to notConnected and is never seen as connected.
        const QList<State> expected = c.connects ? QList<State>{State::connecting, State::connected}
                                                 : QList<State>{State::connecting, State::notConnected};
        ASSERT_TRUE(waitUntil([&] { return statesOf(link).size() == 2; }));
        EXPECT_EQ(statesOf(link), expected);
        // The name is used again by the next case, which must not meet a live link under it. For a
        // refused peer the state is already notConnected and the wait ends at once.
        peer->close();
        ASSERT_TRUE(waitUntil([&] { return statesOf(link).endsWith(State::notConnected); }));
    }
}

TEST_F(PeerLinkTest, NewerLinkReplacesOlderOneOnlyOnceProven)
{
    const QByteArray bondKey = patterned(32, 'b');
    session->setBondKeyProvider([&](const QString& name) -> std::optional<QByteArray> {
        return name == QStringLiteral("PHONE-1") ? std::optional<QByteArray>(bondKey) : std::nullopt;
    });
    startAdvertiser();
    TestPeer* first = connectPeer(QStringLiteral("PHONE-1"), bondKey);
    ASSERT_TRUE(first->waitForConnected());
    const PeerID firstID = invitations.last();

    // An impostor under the same name neither connects nor disturbs the link.
    TestPeer* impostor = connectPeer(QStringLiteral("PHONE-1"));
    // It uses the bonded name but has no key, so it can't answer the challenge.
    EXPECT_FALSE(impostor->waitForConnected());
    test::spinFor(50);
    EXPECT_EQ(statesOf(firstID.linkID), (QList<State>{State::connecting, State::connected}));
    // Not waited for here. The count of two further down shows that it was delivered, under the
    // first link's id, although that link was replaced in the meantime.
    ASSERT_TRUE(first->send("from first"));

    // The phone comes back on a new link: the old link is closed and reported
    // under its own id, the new one under a different id.
    TestPeer* second = connectPeer(QStringLiteral("PHONE-1"), bondKey);
    ASSERT_TRUE(second->waitForConnected());
    const PeerID secondID = invitations.last();
    EXPECT_NE(secondID, firstID);
    EXPECT_EQ(secondID.displayName, firstID.displayName);
    ASSERT_TRUE(first->waitForClosed());
    ASSERT_TRUE(waitUntil([&] { return statesOf(firstID.linkID).endsWith(State::notConnected); }));
    ASSERT_TRUE(waitUntil([&] { return statesOf(secondID.linkID).endsWith(State::connected); }));
    // One name has at most one connected link, and by now it is the newer one.
    EXPECT_EQ(session->connectedPeers(), QList<PeerID>{secondID});

    ASSERT_TRUE(second->send("from second"));
    ASSERT_TRUE(waitUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received[0].first, firstID);
    EXPECT_EQ(received[1].first, secondID);

    QString error;
    // The link id is part of the PeerID, so a message for the old link fails with an error and
    // isn't passed on to the new link of the same name.
    EXPECT_FALSE(session->send("to the old link", firstID, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(session->send("to the new link", secondID));
    ASSERT_TRUE(second->waitForMessages(1));
}

TEST_F(PeerLinkTest, SilentPeerIsDroppedAndLivelyOneKept)
{
    PeerLinkTiming timing;
    // Fifteen intervals fit into the timeout of 1,500 ms, so a few late keep-alives on a busy
    // machine don't cost the lively peer its link.
    timing.keepAliveIntervalMs = 100;
    timing.deadLinkTimeoutMs = 1500;
    startAdvertiser(timing);
    TestPeer* lively = connectPeer(QStringLiteral("LIVELY"));
    lively->setKeepAliveInterval(100);
    ASSERT_TRUE(lively->waitForConnected());
    const PeerID livelyID = invitations.last();
    TestPeer* silent = connectPeer(QStringLiteral("SILENT"));
    // With keep-alives off and no messages sent, nothing more comes from this peer once it is
    // connected, and the host has only the silence to go by.
    silent->setKeepAliveEnabled(false);
    ASSERT_TRUE(silent->waitForConnected());
    const PeerID silentID = invitations.last();

    ASSERT_TRUE(waitUntil([&] { return statesOf(silentID.linkID).endsWith(State::notConnected); }, 5000));
    // Longer than the timeout of 1,500 ms. The lively peer sends no messages in the test, so its
    // keep-alives alone must have held the link.
    test::spinFor(1700);
    EXPECT_TRUE(session->isConnected(livelyID));
    EXPECT_EQ(lively->status(), TestPeer::Status::connected);
}

TEST_F(PeerLinkTest, StoppingTheAdvertiserKeepsAcceptedLinks)
{
    startAdvertiser();
    TestPeer* phone = connectPeer(QStringLiteral("PHONE-1"));
    ASSERT_TRUE(phone->waitForConnected());
    const PeerID phoneID = invitations.last();
    // Read while the advertiser still listens, so that the late peer tries the very port that was
    // open before.
    const quint16 port = advertiser->serverPort();
    advertiser->stopAdvertisingPeer();
    EXPECT_FALSE(advertiser->isListening());

    ASSERT_TRUE(phone->send("after stop"));
    ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }));
    // An accepted link belongs to the session, so stopping the advertiser closes the door to new
    // peers without touching it.
    EXPECT_TRUE(session->isConnected(phoneID));

    TestPeer late(QStringLiteral("LATE"));
    late.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_FALSE(late.waitForConnected(2000));

    // Ends the accepted links from the session's side, which stopping the advertiser did not do.
    session->disconnectPeers();
    ASSERT_TRUE(phone->waitForClosed());
    ASSERT_TRUE(waitUntil([&] { return statesOf(phoneID.linkID).endsWith(State::notConnected); }));
}

TEST_F(PeerLinkTest, SendRefusesWhatCannotGo)
{
    startAdvertiser();
    TestPeer* phone = connectPeer(QStringLiteral("PHONE-1"));
    ASSERT_TRUE(phone->waitForConnected());
    const PeerID phoneID = invitations.last();
    QString error;
    EXPECT_FALSE(session->send(QByteArray(peerlink::maxMessageSize + 1, 'z'), phoneID, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("limit"))) << error.toStdString();
    // Name and link id must both match: here the id is wrong, and in the next call the name.
    EXPECT_FALSE(session->send("x", PeerID{phoneID.displayName, phoneID.linkID + 1000}, &error));
    EXPECT_FALSE(session->send("x", PeerID{QStringLiteral("OTHER"), phoneID.linkID}, &error));
    // The refused message did not break the link.
    EXPECT_TRUE(session->send("fine", phoneID));
    // "fine" has to be the first message to arrive, so no part of the refused ones was sent.
    ASSERT_TRUE(phone->waitForMessages(1));
    EXPECT_EQ(phone->messages().first(), "fine");
}

TEST(PeerAdvertiserTest, ReportsFailureWhenNoAvahiDaemonAnswers)
{
    test::LoopbackAvahi::useProcessSystemBus(); // a private bus where nothing listens
    PeerAdvertiser::Options options;
    options.listenAddress = QHostAddress::LocalHost;
    // Unlike the fixture, this test doesn't turn the announcement off, since the failure to
    // announce is what it is after.
    options.interfaceIndex = test::LoopbackAvahi::loopbackInterfaceIndex();
    PeerAdvertiser advertiser(PeerID{QStringLiteral("MAC-HOST"), 0},
                              {{QStringLiteral("version"), QStringLiteral("1")}}, QStringLiteral("quillmere-pair"),
                              options);
    QStringList failures;
    bool started = false;
    QObject::connect(&advertiser, &PeerAdvertiser::didNotStartAdvertising,
                     [&](const QString& description) { failures.append(description); });
    QObject::connect(&advertiser, &PeerAdvertiser::didStartAdvertising, [&] { started = true; });
    advertiser.startAdvertisingPeer();
    EXPECT_TRUE(failures.isEmpty()); // reported later, never from inside the call
    ASSERT_TRUE(waitUntil([&] { return !failures.isEmpty(); }));
    EXPECT_TRUE(failures.first().contains(QStringLiteral("Daemon not running"))) << failures.first().toStdString();
    EXPECT_FALSE(started);
    // Without an announcement no phone could find the port, so the advertiser doesn't go on
    // listening after the failure.
    EXPECT_FALSE(advertiser.isListening());
}

TEST(PeerAdvertiserTest, DiscoverableOnLoopbackWithItsDiscoveryInfo)
{
    test::LoopbackAvahi avahi;
    QString error;
    if (!avahi.start(&error))
        GTEST_SKIP() << "no loopback Avahi here: " << error.toStdString();

    struct Case {
        const char* name;
        QMap<QString, QString> info;
    };
    // The map travels as the service's TXT record, and the browser must get back the same keys and
    // values, with one entry or with two.
    const Case cases[] = {
        {"pairing", {{QStringLiteral("version"), QStringLiteral("1")}}},
        {"reconnecting", {{QStringLiteral("version"), QStringLiteral("1")}, {QStringLiteral("reconnect"), QStringLiteral("true")}}},
    };
    const int lo = test::LoopbackAvahi::loopbackInterfaceIndex();
    test::DnsSdBrowser browser(QStringLiteral("_quillmere-pair._tcp"), lo);
    // Started once, ahead of any advertiser, and used for both cases, so it sees each service come
    // and go.
    ASSERT_TRUE(browser.start(&error)) << error.toStdString();
    PeerSession session(PeerID{QStringLiteral("MAC-DISCOVERY"), 0});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PeerAdvertiser::Options options;
        options.listenAddress = QHostAddress::LocalHost;
        options.interfaceIndex = lo;
        auto advertiser = std::make_unique<PeerAdvertiser>(PeerID{QStringLiteral("MAC-DISCOVERY"), 0}, c.info,
                                                           QStringLiteral("quillmere-pair"), options);
        bool started = false;
        QObject::connect(advertiser.get(), &PeerAdvertiser::didStartAdvertising, [&] { started = true; });
        QObject::connect(advertiser.get(), &PeerAdvertiser::didReceiveInvitation,
                         [&](const PeerInvitation& invitation) { invitation.accept(&session); });
        advertiser->startAdvertisingPeer();
        ASSERT_TRUE(waitUntil([&] { return started; }, 10000));

        // Serves both ways: the test waits for it to hold once the service is announced, and for
        // it to fail once the service is withdrawn.
        auto found = [](const QList<test::DiscoveredService>& services) {
            for (const auto& s : services) {
                if (s.name == QStringLiteral("MAC-DISCOVERY"))
                    return true;
            }
            return false;
        };
        ASSERT_TRUE(browser.waitFor(found, 10000));
        const test::DiscoveredService service = browser.services().first();
        EXPECT_EQ(service.txt, c.info);
        EXPECT_EQ(service.port, advertiser->serverPort());
        // The phone below connects to this address, and the advertiser listens on loopback only.
        ASSERT_TRUE(service.address.isLoopback()) << service.address.toString().toStdString();

        // A phone that found the service connects to what it resolved.
        TestPeer phone(QStringLiteral("PHONE-D"));
        phone.connectToHost(service.address, service.port);
        EXPECT_TRUE(phone.waitForConnected());

        // Destroying the advertiser has to withdraw the service. Both cases use the same name, so
        // without the wait the second could find the first one's entry, with its old port and TXT
        // record.
        advertiser.reset();
        EXPECT_TRUE(browser.waitFor([&](const auto& services) { return !found(services); }, 10000));
    }
}
