// The envelope on the wire: every message type round-trips with sorted keys,
// decoding is strict, and the HMAC covers exactly the payload bytes.
#include "peer/PairingCrypto.h"
#include "peer/SyncEnvelope.h"
#include "peer/SyncPayload.h"
#include "SyncFixtures.h"

#include <QRegularExpression>

#include <set>

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

// Builds the fixed key 00 01 02 ... 1f. It must stay the same on every run, because the expected
// hmac text in HmacKnownAnswerAndCoverageOfPayloadOnly was worked out from exactly these 32 bytes.
// The receiver test passes the same bytes in base64 as the bond key.
QByteArray keyBytes()
{
    QByteArray k;
    for (int i = 0; i < 32; ++i)
        k.append(char(i));
    return k;
}

// Encodes one payload record for the tables and comparisons below. A failed encoding is recorded
// with EXPECT, since the ASSERT macros need a function returning void, and the caller then gets
// empty bytes instead of reading an empty optional.
template <class T>
QByteArray enc(const T& record)
{
    std::optional<QByteArray> b = syncEncode(record);
    EXPECT_TRUE(b.has_value());
    return b.value_or(QByteArray());
}

// Whether the keys of every JSON object in `json` are in sorted order (a
// small scanner; strings may hold braces and escaped quotes).
bool keysSortedEverywhere(const QByteArray& json)
{
    // One object or array that is still open. `expectKey` separates keys from string values: it is
    // true after '{' and after a comma in the object, and false once the key has been read. For an
    // array it stays false, so strings in arrays are never compared.
    struct Level {
        bool isObject;
        bool expectKey;
        QByteArray lastKey;
        bool hasKey;
    };
    std::vector<Level> stack;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '"') {
            QByteArray text;
            // Consumes the whole string and leaves `i` on its closing quote, so braces, brackets
            // and commas inside text never reach the branches below.
            for (++i; i < json.size() && json[i] != '"'; ++i) {
                // The backslash and the character after it are taken as a pair, so \" does not end
                // the string. Keys are therefore compared in their escaped form, as written.
                if (json[i] == '\\')
                    text.append(json[i++]);
                text.append(json[i]);
            }
            if (!stack.empty() && stack.back().isObject && stack.back().expectKey) {
                Level& l = stack.back();
                // The comparison is strict, so a repeated key counts as disorder too. For
                // {"b":1,"a":2} `lastKey` is "b" when "a" arrives; "b" < "a" is false and the scan
                // fails.
                if (l.hasKey && !(l.lastKey < text))
                    return false;
                l.lastKey = text;
                l.hasKey = true;
                l.expectKey = false;
            }
        } else if (c == '{') {
            stack.push_back({true, true, {}, false});
        } else if (c == '[') {
            stack.push_back({false, false, {}, false});
        } else if (c == '}' || c == ']') {
            // Dropping the inner level brings back the enclosing one with its `lastKey` intact, so
            // the comparison goes on where it stopped. The input has to have balanced brackets.
            stack.pop_back();
        } else if (c == ',' && !stack.empty() && stack.back().isObject) {
            // Only a comma directly inside an object announces a key. Inside an array the top
            // level is the array, and the comma is ignored.
            stack.back().expectKey = true;
        }
    }
    return true;
}

// One row of the round-trip table: the enum value, its name on the wire, the encoded payload, and
// which alternative decodeSyncPayload has to produce from that payload.
struct TypeCase {
    SyncMessageType type;
    const char* raw;
    QByteArray payload;
    size_t alternative; // index in SyncPayload
};

// Gives 20 rows for 19 message types, because eventSnapshotRequest appears with both of its
// records. A new message type needs a row here, and the two counts at the end of the round-trip
// test have to follow.
std::vector<TypeCase> everyType()
{
    PairHandshakePayload handshake{QStringLiteral("PHONE-1"), QStringLiteral("Ada's iPhone"),
                                   QStringLiteral("AAAA"), QStringLiteral("BBBB")};
    PairAckPayload ack{QStringLiteral("MAC-1"), QStringLiteral("Studio"), true};
    EventSnapshotPayload snapshot{sampleEvent(), {sampleContact()},
                                  QList<PipelineStageSyncModel>{{uuid("77777777-7777-4777-8777-777777777777"),
                                                                 QStringLiteral("Won"), 3,
                                                                 QStringLiteral("D4953D")}}};
    EventSnapshotRequestPayload oneEvent{sampleEvent().id};
    // Travels under the same message type as `oneEvent`, so the type alone does not say which
    // record a payload holds. The `alternative` check shows that decoding picked the right one.
    SnapshotRequest fullSync = SnapshotRequest::fromEvents({{sampleEvent().id, utc(2025, 2, 1)}});
    EventListResponsePayload list{{EventListItem{sampleEvent().id, QStringLiteral("Fair"), utc(2025, 3, 1),
                                                 std::nullopt, QStringLiteral("Hall 7"), 12}}};
    DeltaContactPayload deltaContact{sampleEvent().id, sampleContact(), QString(), QStringLiteral("MAC-1")};
    DeltaNotePayload deltaNote{sampleEvent().id, sampleContact().syncID, sampleNote(), QStringLiteral("Ada")};
    DeltaOpportunityPayload deltaOpp{sampleEvent().id, sampleOpportunity(), QStringLiteral("Acme"),
                                     QStringLiteral("Ada")};
    DeltaReportPayload report{sampleEvent().id, uuid("88888888-8888-4888-8888-888888888888"),
                              QStringLiteral("summary"), utc(2025, 3, 2), std::nullopt, QStringLiteral("Body"),
                              QStringLiteral("claude"), std::nullopt, QStringLiteral("a,b")};
    MediaRequestPayload mediaRequest{sampleEvent().id, sampleContact().syncID, QStringLiteral("card.jpg")};
    // The bytes start with 0xff, which is not valid UTF-8, so this record shows that binary data
    // survives a JSON payload. The length 9 is four bytes plus the five characters of " jpeg".
    MediaBlobPayload blob{sampleEvent().id, sampleContact().syncID, QStringLiteral("card.jpg"),
                          QByteArray("\xff\xd8\xff\xe0 jpeg", 9), QStringLiteral("image/jpeg"),
                          QStringLiteral("businessCard"), utc(2025, 3, 1, 12), std::nullopt,
                          QStringLiteral("ADA LOVELACE"), std::nullopt, QStringLiteral("iPhone")};
    RelayRequestPayload relay{RelayRequestPayload::RelayType::aiGenerate, std::nullopt, QStringLiteral("Write"),
                              QMap<QString, QString>{{QStringLiteral("tone"), QStringLiteral("warm")}},
                              QList<QUuid>{sampleContact().id}};
    RelayResponsePayload relayReply{true, QStringLiteral("Subject: Hi"), std::nullopt, QStringLiteral("openai")};
    QMRImportResultPayload importResult{true, 42, std::nullopt};
    ErrorPayload error{QStringLiteral("E42"), QStringLiteral("Something"), QStringLiteral("More")};

    // Asks the variant itself for the position of a record's type, so reordering the record
    // alternatives in SyncPayload does not break the table.
    auto idx = [](auto record) { return SyncPayload(record).index(); };
    // The rows for relay.crm.push and qmr.bundle hold raw bytes and expect alternative 0. Decoding
    // has to succeed for them without reading the bytes as a record, which is why one of them need
    // not even be JSON.
    return {
        {SyncMessageType::pairHandshake, "pair.handshake", enc(handshake), idx(handshake)},
        {SyncMessageType::pairAck, "pair.ack", enc(ack), idx(ack)},
        {SyncMessageType::eventSnapshot, "event.snapshot", enc(snapshot), idx(snapshot)},
        {SyncMessageType::eventSnapshotRequest, "event.snapshot.request", enc(oneEvent), idx(oneEvent)},
        {SyncMessageType::eventSnapshotRequest, "event.snapshot.request", enc(fullSync), idx(fullSync)},
        {SyncMessageType::eventListRequest, "event.list.request", enc(EventListRequestPayload{}),
         idx(EventListRequestPayload{})},
        {SyncMessageType::eventListResponse, "event.list.response", enc(list), idx(list)},
        {SyncMessageType::deltaContact, "delta.contact", enc(deltaContact), idx(deltaContact)},
        {SyncMessageType::deltaNote, "delta.note", enc(deltaNote), idx(deltaNote)},
        {SyncMessageType::deltaOpportunity, "delta.opportunity", enc(deltaOpp), idx(deltaOpp)},
        {SyncMessageType::deltaReport, "delta.report", enc(report), idx(report)},
        {SyncMessageType::mediaRequest, "media.request", enc(mediaRequest), idx(mediaRequest)},
        {SyncMessageType::mediaBlob, "media.blob", enc(blob), idx(blob)},
        {SyncMessageType::relayAIRequest, "relay.ai.request", enc(relay), idx(relay)},
        {SyncMessageType::relayAIResponse, "relay.ai.response", enc(relayReply), idx(relayReply)},
        {SyncMessageType::relayCRMPush, "relay.crm.push", QByteArray("{\"opaque\":true}"), 0},
        {SyncMessageType::relayCRMResult, "relay.crm.result", enc(relayReply), idx(relayReply)},
        {SyncMessageType::qmrBundle, "qmr.bundle", QByteArray("not even JSON"), 0},
        {SyncMessageType::qmrImportResult, "qmr.import.result", enc(importResult), idx(importResult)},
        {SyncMessageType::error, "error", enc(error), idx(error)},
    };
}

// A valid envelope's JSON with one member replaced (or removed when `value` is
// nullptr), for the decoding table.
QByteArray envelopeWith(const char* key, const char* value)
{
    // The values are raw JSON text, so strings bring their own quotes. Left unchanged, the members
    // form an envelope that decodes; "e30=" is base64 for {}.
    QByteArray fields[][2] = {
        {"correlationID", "\"6F9619FF-8B86-D011-B42D-00CF4FC964FF\""},
        {"hmac", "\"\""},
        {"messageID", "\"0E2AC7C6-3DF0-4C3F-9A43-3F1D4CC5F3B1\""},
        {"payload", "\"e30=\""},
        {"timestamp", "\"2025-03-01T09:30:00Z\""},
        {"type", "\"event.list.request\""},
    };
    QByteArray out = "{";
    for (auto& f : fields) {
        QByteArray v = f[1];
        // A key that is not in the table matches nothing, and the valid envelope comes back
        // unchanged. DecodingIsStrict relies on this for its "extra" row.
        if (f[0] == key) {
            if (!value)
                continue;
            v = value;
        }
        // The comma depends on what has been written so far, not on the position in the table.
        // Removing correlationID, the first member, thus leaves no comma after the brace.
        if (out.size() > 1)
            out += ',';
        out += '"' + f[0] + "\":" + v;
    }
    return out + '}';
}

} // namespace

// Takes each row through make, signedCopy, encode, decode and decodeSyncPayload, then encodes both
// the envelope and the record again. Comparing bytes rather than fields matters because the hmac
// is computed over the payload bytes: a record that encoded differently the second time would no
// longer match its code.
TEST(SyncEnvelopeTest, EveryMessageTypeRoundTripsWithSortedKeys)
{
    const std::vector<TypeCase> cases = everyType();
    std::set<SyncMessageType> seen;
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.raw);
        seen.insert(c.type);
        EXPECT_EQ(toRaw(c.type), QString::fromLatin1(c.raw));
        EXPECT_EQ(syncMessageTypeFromRaw(QString::fromLatin1(c.raw)), c.type);

        // Only relay.ai.request gets a correlation ID, so the loop covers envelopes with and
        // without that member.
        const std::optional<QUuid> correlation =
            c.type == SyncMessageType::relayAIRequest ? std::optional(QUuid::createUuid()) : std::nullopt;
        const SyncEnvelope sent = SyncEnvelope::make(c.type, c.payload, correlation).signedCopy(keyBytes());
        const std::optional<QByteArray> wire = sent.encode();
        ASSERT_TRUE(wire);
        EXPECT_TRUE(keysSortedEverywhere(*wire)) << wire->left(300).toStdString();
        // The qmr.bundle payload passes as well: it has no quotes or brackets, so the scanner
        // finds nothing to compare.
        EXPECT_TRUE(keysSortedEverywhere(c.payload)) << c.payload.left(300).toStdString();
        // Payload texts such as "Ada's iPhone" do contain spaces, but on the wire the payload is
        // base64, so a space here could only come from the envelope's own layout.
        EXPECT_FALSE(wire->contains(' ')) << "compact output";
        EXPECT_FALSE(wire->contains("null"));
        EXPECT_EQ(wire->contains("\"correlationID\""), correlation.has_value());

        QString error;
        const std::optional<SyncEnvelope> got = SyncEnvelope::decode(*wire, &error);
        ASSERT_TRUE(got) << error.toStdString();
        EXPECT_EQ(got->type, c.type);
        EXPECT_EQ(got->messageID, sent.messageID);
        EXPECT_EQ(got->correlationID, correlation);
        // The wire form carries whole seconds, so the received time is compared with the sent time
        // cut to the second.
        EXPECT_EQ(got->timestamp, SyncJson::truncatedToSecond(sent.timestamp));
        EXPECT_EQ(got->payload, c.payload);
        EXPECT_TRUE(got->hasValidHmac(keyBytes()));
        EXPECT_EQ(got->encode(), wire) << "decode then encode gives the same bytes";

        const std::optional<SyncPayload> payload = decodeSyncPayload(got->type, got->payload, &error);
        ASSERT_TRUE(payload) << error.toStdString();
        EXPECT_EQ(payload->index(), c.alternative);
        std::visit(
            [&](const auto& record) {
                // The visitor is compiled for every alternative of the variant. `if constexpr`
                // keeps enc from being instantiated for std::monostate, which stands for no
                // record; a plain `if` would still need syncEncode to accept it.
                if constexpr (!std::is_same_v<std::decay_t<decltype(record)>, std::monostate>) {
                    EXPECT_EQ(enc(record), c.payload) << "payload record re-encodes to the same bytes";
                }
            },
            *payload);
    }
    // A set is counted, so the two eventSnapshotRequest rows count once: 20 rows give 19 types.
    EXPECT_EQ(seen.size(), 19u);
    // the scanner itself notices disorder, also in nested objects
    EXPECT_FALSE(keysSortedEverywhere(R"({"b":1,"a":2})"));
    // The brace inside the string "}" must not close the inner object. If it did, "x" would no
    // longer be compared with "y" and the disorder would be missed.
    EXPECT_FALSE(keysSortedEverywhere(R"({"a":[{"y":"}","x":1}]})"));
    EXPECT_EQ(allSyncMessageTypes().size(), 19u);
}

TEST(SyncEnvelopeTest, ExactWireForm)
{
    SyncEnvelope e;
    e.type = SyncMessageType::mediaRequest;
    e.messageID = uuid("0e2ac7c6-3df0-4c3f-9a43-3f1d4cc5f3b1");
    // The 999 milliseconds tell cutting from rounding: rounding would give 09:30:01, while the
    // expected text has 09:30:00.
    e.timestamp = QDateTime(QDate(2025, 3, 1), QTime(9, 30, 0, 999), Qt::UTC);
    // The 24 bits split into 63, 63, 63, 62, which are the base64 characters "///+". That makes
    // the payload show the escaping of the solidus as \/ in the output below.
    e.payload = QByteArray("\xff\xff\xfe", 3); // base64 "///+"
    // An unsigned envelope still writes its hmac, as an empty string, while an absent
    // correlationID is left out altogether. The decoder makes the same distinction: hmac is
    // required and correlationID is not.
    EXPECT_EQ(e.encode(), QByteArray(R"({"hmac":"","messageID":"0E2AC7C6-3DF0-4C3F-9A43-3F1D4CC5F3B1",)"
                                     R"("payload":"\/\/\/+","timestamp":"2025-03-01T09:30:00Z","type":"media.request"})"));
    const SyncEnvelope empty = SyncEnvelope::make(SyncMessageType::eventListRequest, enc(EventListRequestPayload{}));
    EXPECT_EQ(empty.payload, QByteArray("{}"));
    EXPECT_TRUE(empty.encode()->contains("\"payload\":\"e30=\""));
    EXPECT_TRUE(empty.hmac.isEmpty());
    EXPECT_FALSE(empty.correlationID);
}

TEST(SyncEnvelopeTest, DecodingIsStrict)
{
    struct Case {
        const char* key;
        // Raw JSON text that replaces the member's value, so "null" puts a JSON null there while
        // nullptr takes the member away.
        const char* value; // nullptr removes the member
        bool decodes;
    };
    // correlationID is the one member that may be missing or null. In the row "e30=\\n" the line
    // break is a JSON escape, so the JSON itself parses and the refusal comes from the strict
    // base64 reading.
    const Case cases[] = {
        {"correlationID", nullptr, true},
        {"correlationID", "null", true},
        {"extra", "[1,2]", true}, // unknown keys are ignored (the key is added below)
        {"messageID", "\"0e2ac7c6-3df0-4c3f-9a43-3f1d4cc5f3b1\"", true},
        {"timestamp", "\"2025-03-01T10:30:00+01:00\"", true},
        {"timestamp", "\"2025-03-01T09:30:00.250Z\"", false},
        {"timestamp", "\"2025-03-01T09:30:00\"", false},
        {"timestamp", "1740821400", false},
        {"type", "\"Event.List.Request\"", false},
        {"type", "\"event.list.request.v2\"", false},
        {"type", "\"event.list\"", false},
        {"type", nullptr, false},
        {"type", "null", false},
        {"messageID", "\"not-a-uuid\"", false},
        {"messageID", "null", false},
        {"correlationID", "\"nope\"", false},
        {"correlationID", "7", false},
        {"payload", "\"e30\"", false},
        {"payload", "\"e3=0\"", false},
        {"payload", "\"e30=\\n\"", false},
        {"payload", "null", false},
        {"payload", nullptr, false},
        {"hmac", nullptr, false},
        {"hmac", "null", false},
        {"hmac", "12", false},
    };
    for (const Case& c : cases) {
        QByteArray json = envelopeWith(c.key, c.value);
        // The new member goes in right after the opening brace, ahead of correlationID. The row
        // therefore also shows that a reader does not insist on sorted keys, although the writer
        // produces them.
        if (QByteArray(c.key) == "extra")
            json.insert(1, "\"extra\":[1,2],");
        SCOPED_TRACE(json.toStdString());
        QString error;
        const std::optional<SyncEnvelope> e = SyncEnvelope::decode(json, &error);
        EXPECT_EQ(e.has_value(), c.decodes) << error.toStdString();
        if (!c.decodes) {
            EXPECT_FALSE(error.isEmpty());
        }
    }
    // An explicit null ends up the same as a missing member: no correlation ID.
    EXPECT_FALSE(SyncEnvelope::decode(envelopeWith("correlationID", "null"))->correlationID);
    // Well-formed JSON that is not an object is refused too, and so is an object that is cut off.
    EXPECT_FALSE(SyncEnvelope::decode("[]"));
    EXPECT_FALSE(SyncEnvelope::decode("{"));
}

TEST(SyncEnvelopeTest, HmacKnownAnswerAndCoverageOfPayloadOnly)
{
    const SyncEnvelope a = SyncEnvelope::make(SyncMessageType::eventListRequest, QByteArray("{}"));
    const SyncEnvelope signedA = a.signedCopy(keyBytes());
    // A fixed expected text catches a change of algorithm, key handling or text form. Signing and
    // then verifying with the same code would agree with itself and miss it.
    EXPECT_EQ(signedA.hmac, QStringLiteral("hiJ/6WcioiR9z+4SwH2JwbBWe7yapqjYBIOPZqPahD8="));
    EXPECT_TRUE(a.hmac.isEmpty()) << "the original stays unsigned";

    // `b` shares only the payload bytes with `a`. Bringing another field into the code would make
    // the two results differ, and peers using the old and new rule would reject each other's
    // envelopes.
    SyncEnvelope b = SyncEnvelope::make(SyncMessageType::error, QByteArray("{}"), QUuid::createUuid());
    b.timestamp = utc(2001, 1, 1);
    EXPECT_EQ(b.signedCopy(keyBytes()).hmac, signedA.hmac) << "type, ids and time are outside the code";
    EXPECT_EQ(a.signedCopy(QByteArray()).hmac, QString()) << "no key: hmac left as built";
}

TEST(SyncEnvelopeTest, ReceiverAcceptsOnlyVerifiedEnvelopes)
{
    // isAcceptable takes the bond key as base64 text, while signedCopy takes the raw bytes.
    const QString bondKey = QString::fromLatin1(keyBytes().toBase64());
    const SyncEnvelope good =
        SyncEnvelope::make(SyncMessageType::deltaContact, QByteArray(R"({"a":1})")).signedCopy(keyBytes());
    // Each variant below starts as a copy of `good` and keeps its hmac unless that is the part
    // being changed, so each row has a single reason to be refused.
    SyncEnvelope tampered = good;
    tampered.payload = QByteArray(R"({"a":2})");
    SyncEnvelope reordered = good; // same members, other key order: the code covers bytes
    // One space is added and nothing else, so the JSON means the same and only the bytes differ. A
    // receiver must check the payload as it arrived, before any parsing and rewriting.
    reordered.payload = QByteArray(R"({ "a":1})");
    SyncEnvelope badBase64 = good;
    // Removes the closing '=', which leaves text without its padding.
    badBase64.hmac.chop(1);
    SyncEnvelope truncatedMac = good;
    // The first 16 bytes of the right code, encoded again as proper base64. Form and content both
    // fit as far as they go, so the refusal has to come from comparing the full length.
    truncatedMac.hmac = QString::fromLatin1(QByteArray::fromBase64(good.hmac.toLatin1()).left(16).toBase64());
    const SyncEnvelope unsignedOne = SyncEnvelope::make(SyncMessageType::deltaContact, good.payload);
    const SyncEnvelope handshake = SyncEnvelope::make(SyncMessageType::pairHandshake, QByteArray("{}"));
    SyncEnvelope otherKey = SyncEnvelope::make(SyncMessageType::deltaContact, good.payload)
                                .signedCopy(QByteArray(32, 'k'));

    struct Case {
        const char* name;
        // Held by reference, so the rows point at the local envelopes above, which live until the
        // test ends.
        const SyncEnvelope& envelope;
        std::optional<QString> bond;
        bool accepted;
    };
    // The last row is the exception to the rule: a pair.handshake is accepted without signature or
    // bond, whereas `good`, although properly signed, is refused when there is no bond to check it
    // with.
    const Case cases[] = {
        {"signed with the bond key", good, bondKey, true},
        {"tampered payload", tampered, bondKey, false},
        {"payload re-spaced", reordered, bondKey, false},
        {"hmac not base64", badBase64, bondKey, false},
        {"hmac cut short", truncatedMac, bondKey, false},
        {"unsigned", unsignedOne, bondKey, false},
        {"signed with another key", otherKey, bondKey, false},
        {"no bond", good, std::nullopt, false},
        {"bond key not base64", good, QStringLiteral("not base64!"), false},
        {"handshake needs no bond", handshake, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.envelope.isAcceptable(c.bond), c.accepted);
        // the same verdict after a trip over the wire
        const std::optional<SyncEnvelope> received = SyncEnvelope::decode(*c.envelope.encode());
        // Even the unsigned envelope and the one with broken base64 must decode. decode only asks
        // that hmac is a string; judging its content is left to isAcceptable.
        ASSERT_TRUE(received);
        EXPECT_EQ(received->isAcceptable(c.bond), c.accepted);
    }
}

TEST(SyncEnvelopeTest, EncodingIsDeterministicAndTruncatesToTheSecond)
{
    SyncEnvelope e = SyncEnvelope::make(SyncMessageType::deltaNote, QByteArray("{\"x\":\"a/b\"}"));
    // With 640 milliseconds, rounding would give second 6; the decoded time below must have second
    // 5.
    e.timestamp = QDateTime(QDate(2025, 3, 1), QTime(9, 30, 5, 640), Qt::UTC);
    // Two calls on one envelope must agree, so encode may not put in a fresh time or ID.
    EXPECT_EQ(e.encode(), e.encode());
    EXPECT_EQ(SyncEnvelope::decode(*e.encode())->timestamp, utc(2025, 3, 1, 9, 30, 5));
    const QRegularExpression dateForm(QStringLiteral("\"timestamp\":\"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\""));
    EXPECT_TRUE(dateForm.match(QString::fromUtf8(*e.encode())).hasMatch());
}
