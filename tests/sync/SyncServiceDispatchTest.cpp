// Received messages end to end: the phone signs and sends over the encrypted
// loopback link; the sync service checks, decodes and dispatches them.
#include "platform/UuidText.h"
#include "sync/SyncServiceHarness.h"

namespace qm::test {
namespace {

class SyncServiceDispatchTest : public SyncServiceTestBase {
protected:
    // Each item gets a fresh random id, so two events of the same name stay distinct. Only the
    // name is chosen; the members given as {} stay empty, and a test that needs a start date sets
    // it on the item afterwards.
    static EventListResponsePayload listOf(std::initializer_list<const char*> names)
    {
        EventListResponsePayload p;
        for (const char* n : names) p.items.append(EventListItem{ QUuid::createUuid(), QString::fromUtf8(n), {}, {}, {}, 3 });
        return p;
    }
};

// Each row starts from an envelope correctly signed with the bond key and then damages it, so a
// refusal can only come from that one change. Accepted messages are recognised by the event they
// list, refused ones by the log line that carries their message id.
TEST_F(SyncServiceDispatchTest, OnlyMessagesSignedWithTheBondKeyAreHandled)
{
    struct Case {
        const char* name;
        std::function<SyncEnvelope(SyncEnvelope)> mangle; // applied to the envelope signed with the bond key
        bool removeBond;
        bool accepted;
    };
    // The row that removes the bond has to stay last. The loop never stores the bond again, so a
    // row after it that should be accepted would be refused.
    const Case cases[] = {
        { "signed with the bond key", [](SyncEnvelope e) { return e; }, false, true },
        { "another key", [](SyncEnvelope e) { return e.signedCopy(QByteArray(32, '\x01')); }, false, false },
        { "empty hmac", [](SyncEnvelope e) { e.hmac.clear(); return e; }, false, false },
        { "hmac not base64", [](SyncEnvelope e) { e.hmac = QStringLiteral("%%%"); return e; }, false, false },
        { "one payload byte changed after signing",
          [](SyncEnvelope e) { e.payload.replace("Berlin", "Bérlin"); return e; }, false, false },
        { "header fields changed after signing",
          [](SyncEnvelope e) {
              // The signature does not cover these three fields: a new message id, a new
              // correlation id and a timestamp three days older still pass the check, while a
              // single changed payload character does not.
              e.messageID = QUuid::createUuid();
              e.correlationID = QUuid::createUuid();
              e.timestamp = e.timestamp.addDays(-3);
              return e;
          },
          false, true },
        { "no bond stored", [](SyncEnvelope e) { return e; }, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away the event listed by an earlier accepted row. Otherwise a refused row would
        // find that event and fail its check for an empty list.
        service->resetImportState();
        log.clear();
        if (c.removeBond) {
            // The phone stays connected on this link; the service reads the
            // bond afresh for every message.
            PairingBond::remove();
        }
        SyncEnvelope env = *SyncEnvelope::make(SyncMessageType::eventListResponse, listOf({ "Berlin" }));
        // Signing comes before the change. The other way round, the signature would match the
        // damaged content and the refusals would not happen.
        env = c.mangle(env.signedCopy(bondKey()));
        phoneSendsEnvelope(env);
        if (c.accepted) {
            EXPECT_TRUE(eventually([&] { return service->availableEvents().size() == 1; }));
        } else {
            // The log line is awaited first, because the list is also empty before the message
            // arrives. Only after the refusal has been logged does the empty list below prove
            // anything.
            EXPECT_TRUE(eventually([&] {
                return log.contains(QStringLiteral("HMAC verification failed for message %1 — dropping")
                                        .arg(uuidText(env.messageID)));
            }));
            EXPECT_TRUE(service->availableEvents().isEmpty());
        }
    }
}

TEST_F(SyncServiceDispatchTest, PairingThroughTheQRCodeCompletesTheHandshakeAndSignsWhatFollows)
{
    // A fresh start: no bond, the pairing window shows its QR code.
    dropPhone();
    pairing->forgetPairing();
    ASSERT_FALSE(PairingBond::load());
    // The same payload serves twice: it is what the pairing window would show, and what the new
    // phone below answers the handshake with, as if it had scanned it.
    const std::optional<QString> qr = pairing->generateQRPayload();
    ASSERT_TRUE(qr);
    pairing->startAdvertising();
    ASSERT_TRUE(pairing->advertiser());

    // A second peer, separate from the harness's phone, connects straight to the port of the
    // pairing advertiser.
    TestPeer newPhone(QStringLiteral("NEW-PHONE"));
    newPhone.connectToHost(QHostAddress::LocalHost, pairing->advertiser()->serverPort());
    ASSERT_TRUE(newPhone.waitForConnected());
    // The handshake carries no code; the sync service hands it on unchecked.
    ASSERT_TRUE(newPhone.sendHandshake(*qr, QStringLiteral("Kim's iPhone")));
    ASSERT_TRUE(newPhone.waitForEnvelope(SyncMessageType::pairAck));
    // The acknowledgement reaching the phone does not prove that the pairing object has already
    // changed state, so the state is polled as well.
    ASSERT_TRUE(eventually([&] { return pairing->state() == PairingState::paired; }));
    const std::optional<PairingBond> bond = PairingBond::load();
    ASSERT_TRUE(bond);
    EXPECT_EQ(bond->peerDisplayName, "Kim's iPhone");

    // Messages signed with the new bond's key are taken; the old key is not.
    SyncEnvelope oldKey = *SyncEnvelope::make(SyncMessageType::eventListResponse, listOf({ "Old key" }));
    // send() is given finished bytes, so this message keeps its signature made with the old bond
    // key instead of one made with the new key.
    ASSERT_TRUE(newPhone.send(*oldKey.signedCopy(bondKey()).encode()));
    ASSERT_TRUE(newPhone.sendEnvelope(*SyncEnvelope::make(SyncMessageType::eventListResponse, listOf({ "Kim" }))));
    // The message under the old key was sent first. Once Kim's event is listed, the old one has
    // been dealt with too, so its refusal can be looked up in the log without another wait.
    ASSERT_TRUE(eventually([&] { return service->availableEvents().size() == 1; }));
    EXPECT_EQ(service->availableEvents().first().name, "Kim");
    EXPECT_TRUE(log.contains("HMAC verification failed for message " + uuidText(oldKey.messageID) +
                             " — dropping"));

    // And what the service sends verifies with it at the phone.
    service->requestEventList();
    const std::optional<SyncEnvelope> request = newPhone.waitForEnvelope(SyncMessageType::eventListRequest);
    ASSERT_TRUE(request);
    EXPECT_TRUE(request->hasValidHmac(*bond->sharedSecret()));
}

// All rows but the first are signed correctly with the bond key, so what stops them is their
// content and not the HMAC check.
TEST_F(SyncServiceDispatchTest, UndecodableMessagesAreDroppedWithTheirReason)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QString refused; // the change told as refused for what it holds (none: no change could be read)
    };
    // A note envelope that carries an event list: the type is known and the payload is valid JSON,
    // but the fields that a note requires are absent.
    SyncEnvelope wrongPayload = *SyncEnvelope::make(SyncMessageType::deltaNote, listOf({ "x" }));
    QByteArray unknownType = *wrongPayload.signedCopy(bondKey()).encode();
    // The type name is exchanged in the encoded text, since an envelope is built from an enum
    // value and so cannot be given an unknown name.
    unknownType.replace("\"delta.note\"", "\"delta.mystery\"");
    const QByteArray image = *SyncEnvelope::make(SyncMessageType::mediaBlob, QByteArray("{\"fileName\":\"a.jpg\"}"))
                                  .signedCopy(bondKey())
                                  .encode();
    const Case cases[] = {
        { "not JSON", "hello", QString() },
        { "unknown type", unknownType, QString() },
        { "payload of another record", *wrongPayload.signedCopy(bondKey()).encode(),
          QStringLiteral("delta.note: eventID: missing required value") },
        { "an image without its event", image, QStringLiteral("media.blob: eventID: missing required value") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // Rows that name no refused change must leave the earlier value alone. The first two rows
        // compare with this copy; the last two expect their own text, which starts with the
        // message type and the missing field.
        const QString before = service->lastRefusedChange();
        ASSERT_TRUE(phone->send(c.bytes));
        EXPECT_TRUE(eventually([&] { return log.mentions(QStringLiteral("Failed to decode incoming message: ")); }));
        EXPECT_EQ(service->lastRefusedChange(), c.refused.isEmpty() ? before : c.refused);
    }
    EXPECT_FALSE(log.mentions(QStringLiteral("Delta note merged")));
}

TEST_F(SyncServiceDispatchTest, MessagesThatOnlyLog)
{
    struct Case {
        const char* name;
        SyncMessageType type;
        QByteArray payload;
        QString line;
    };
    // The rows also fix how the lines are put together: a remote error shows its code and message
    // but not its details, and an import result that has no count is logged with contacts=0.
    const Case cases[] = {
        { "ack", SyncMessageType::pairAck, "{}", "Received pair.ack" },
        { "remote error", SyncMessageType::error, R"({"code":"E42","details":"ignored","message":"Disk full"})",
          "Remote error [E42]: Disk full" },
        { "import result without a count", SyncMessageType::qmrImportResult, R"({"success":true})",
          "QMR import result: success=true, contacts=0" },
        { "a request the phone should not send", SyncMessageType::eventListRequest, "{}",
          "Received unexpected event.list.request from peer" },
        { "an outbound type", SyncMessageType::mediaRequest, "{}",
          "Received unexpected outbound message type: media.request" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        phoneSendsEnvelope(SyncEnvelope::make(c.type, c.payload).signedCopy(bondKey()));
        EXPECT_TRUE(eventually([&] { return log.contains(c.line); })) << log.texts().join('\n').toStdString();
    }
}

TEST_F(SyncServiceDispatchTest, EventListRequestAndAnswer)
{
    // Fills the list first, so that the check after the request can tell a cleared list from one
    // that was empty all along.
    phoneSends(SyncMessageType::eventListResponse, listOf({ "Old" }));
    ASSERT_TRUE(eventually([&] { return service->availableEvents().size() == 1; }));

    service->requestEventList();
    // The old list is gone before the answer comes.
    EXPECT_TRUE(service->availableEvents().isEmpty());
    EXPECT_TRUE(service->isLoadingEventList());
    const QList<SyncEnvelope> sent = phoneReceives(1);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().type, SyncMessageType::eventListRequest);
    EXPECT_EQ(sent.first().payload, "{}");

    // Two answers in quick succession are applied in the order sent.
    phoneSends(SyncMessageType::eventListResponse, listOf({ "Berlin", "Lisbon" }));
    phoneSends(SyncMessageType::eventListResponse, listOf({ "Paris" }));
    // Both conditions are needed. After the first answer the list holds two events, and only the
    // second answer leaves the single event Paris.
    ASSERT_TRUE(eventually([&] {
        return service->availableEvents().size() == 1 && service->availableEvents().first().name == "Paris";
    }));
    EXPECT_FALSE(service->isLoadingEventList());
    // Shows that the first answer was applied as well and not skipped in favour of the second.
    EXPECT_TRUE(log.contains(QStringLiteral("Received event list: 2 events")));
}

// A list the reader refuses (one event's start date outside the years that
// can be written) offers nothing; the request ends with why, and no change
// from the iPhone is said to be refused.
TEST_F(SyncServiceDispatchTest, AnEventListThatCannotBeReadEndsItsRequestWithWhy)
{
    // Puts a request in flight, because the test is about how a pending request ends when its
    // answer cannot be read.
    service->requestEventList();
    ASSERT_EQ(phoneReceives(1).size(), 1);
    EventListResponsePayload list = listOf({ "Berlin", "Lisbon" });
    list.items[1].startDate = wireTime(1);
    QByteArray bytes = *syncEncode(list);
    // Guards the replacement below. If the date were encoded in another form, replace() would
    // change nothing, and the list would be read without an error.
    ASSERT_TRUE(bytes.contains("\"2025-03-01T09:00:00Z\""));
    bytes.replace("\"2025-03-01T09:00:00Z\"", "\"0000-06-01T00:00:00Z\"");
    // The signature is made after the date was exchanged, so the message passes the HMAC check and
    // fails only when its payload is read. Index 1 in the expected error is the second event,
    // Lisbon.
    phoneSendsEnvelope(SyncEnvelope::make(SyncMessageType::eventListResponse, bytes).signedCopy(bondKey()));
    ASSERT_TRUE(eventually([&] { return !service->isLoadingEventList(); }));
    EXPECT_EQ(service->lastSyncError(),
              QStringLiteral("The iPhone's list of events could not be read: items[1].startDate: "
                             "0000-06-01T00:00:00Z is outside the years 1 to 9999"));
    EXPECT_TRUE(service->availableEvents().isEmpty());
    EXPECT_TRUE(service->lastRefusedChange().isEmpty());
}

TEST_F(SyncServiceDispatchTest, RequestsWhileNotPairedSendNothing)
{
    // Only the service's view of the pairing changes. The phone's socket is still connected, so a
    // message sent in spite of it would arrive and be counted below.
    link->setPairedOverride(false);
    service->requestEventList();
    service->requestFullSync();
    EXPECT_FALSE(service->isLoadingEventList());
    EXPECT_TRUE(log.contains(QStringLiteral("Cannot request event list — not paired")));
    EXPECT_TRUE(log.contains(QStringLiteral("Cannot sync — not paired")));
    // Gives a message that should not have been sent time to arrive before the phone's list is
    // checked.
    spinFor(200);
    EXPECT_TRUE(phone->messages().isEmpty());
}

} // namespace
} // namespace qm::test
