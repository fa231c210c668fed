// The payload records: required and optional members, the few reading rules
// of their own, and how a failure deep inside fails the whole payload.
#include "peer/SyncPayload.h"
#include "SyncFixtures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qm;
using namespace qm::test;

namespace {

// Runs short JSON texts through syncDecode, compares the outcome with tables of expected results,
// and pins the text that syncEncode writes. reader wraps syncDecode for one payload type in a
// common signature, so one table can hold many types, and fill puts a real id wherever a row says
// EVENT. Larger inputs are encoded from the sample fixtures, then spliced or damaged as text. The
// last test goes through decodeSyncPayload, which settles the payload type from the message type
// and the keys. The tests share no changing state.
template <class T>
std::function<bool(const QByteArray&, QString*)> reader()
{
    return [](const QByteArray& json, QString* error) { return syncDecode<T>(json, error).has_value(); };
}

constexpr const char* event = "6F9619FF-8B86-D011-B42D-00CF4FC964FF";

QByteArray fill(const char* text)
{
    // The match is case-sensitive and takes every occurrence, so keys such as "eventID" stay as
    // they are while "EVENT" becomes the id, also where it is a key of eventTimestamps.
    return QByteArray(text).replace("EVENT", event);
}

} // namespace

TEST(SyncPayloadTest, RequiredOptionalAndWrongKindsAcrossRecords)
{
    struct Case {
        const char* name;
        std::function<bool(const QByteArray&, QString*)> decode;
        const char* json;
        bool decodes;
    };
    // Null counts as absent for startDate and location, but a value of the wrong kind fails even
    // in an optional member. Numbers are not bent to fit: 3.5 is not cut to 3, nor is the text "3"
    // read as a number. Request types match by exact case, whereas ids may come in lower case.
    const Case cases[] = {
        {"list item without the optional members", reader<EventListItem>(),
         R"({"id":"EVENT","name":"Fair","contactCount":0})", true},
        {"list item optional members null", reader<EventListItem>(),
         R"({"id":"EVENT","name":"Fair","contactCount":0,"startDate":null,"location":null})", true},
        {"list item without contactCount", reader<EventListItem>(), R"({"id":"EVENT","name":"Fair"})", false},
        {"list item contactCount 3.5", reader<EventListItem>(), R"({"id":"EVENT","name":"Fair","contactCount":3.5})",
         false},
        {"list item contactCount as text", reader<EventListItem>(),
         R"({"id":"EVENT","name":"Fair","contactCount":"3"})", false},
        {"list item location as number", reader<EventListItem>(),
         R"({"id":"EVENT","name":"Fair","contactCount":1,"location":5})", false},
        {"list item startDate with fraction", reader<EventListItem>(),
         R"({"id":"EVENT","name":"Fair","contactCount":1,"startDate":"2025-03-01T00:00:00.1Z"})", false},
        {"empty list response", reader<EventListResponsePayload>(), R"({"items":[]})", true},
        {"list response with one bad item", reader<EventListResponsePayload>(),
         R"({"items":[{"id":"EVENT","name":"A","contactCount":1},{"id":"EVENT","name":"B"}]})", false},
        {"import result 3 contacts", reader<QMRImportResultPayload>(), R"({"success":true,"contactsImported":3})",
         true},
        {"import result 3.5 contacts", reader<QMRImportResultPayload>(),
         R"({"success":true,"contactsImported":3.5})", false},
        {"import result success as text", reader<QMRImportResultPayload>(), R"({"success":"true"})", false},
        {"list request with unknown keys", reader<EventListRequestPayload>(), R"({"since":"yesterday","n":[1]})",
         true},
        {"list request that is no object", reader<EventListRequestPayload>(), "[]", false},
        {"relay request", reader<RelayRequestPayload>(), R"({"requestType":"ai.summarize","prompt":"P"})", true},
        {"relay request type in other case", reader<RelayRequestPayload>(),
         R"({"requestType":"AI.generate","prompt":"P"})", false},
        {"relay request unknown type", reader<RelayRequestPayload>(), R"({"requestType":"ai.chat","prompt":"P"})",
         false},
        {"relay request bad contact id", reader<RelayRequestPayload>(),
         R"({"requestType":"crm.push","prompt":"P","contactIDs":["EVENT","x"]})", false},
        {"relay request option not text", reader<RelayRequestPayload>(),
         R"({"requestType":"crm.push","prompt":"P","options":{"tone":1}})", false},
        {"relay response without content", reader<RelayResponsePayload>(), R"({"success":false})", true},
        {"error without details", reader<ErrorPayload>(), R"({"code":"E","message":"M"})", true},
        {"error without message", reader<ErrorPayload>(), R"({"code":"E"})", false},
        {"media blob bad image base64", reader<MediaBlobPayload>(),
         R"({"eventID":"EVENT","contactSyncID":"EVENT","fileName":"f","imageData":"AB=","mimeType":"m",)"
         R"("captureType":"badge","capturedAt":"2025-03-01T00:00:00Z"})",
         false},
        {"snapshot request timestamps not text", reader<SnapshotRequest>(), R"({"eventTimestamps":{"EVENT":1}})",
         false},
        {"handshake without proof", reader<PairHandshakePayload>(),
         R"({"iPhoneDeviceUUID":"P","iPhoneDisplayName":"N","publicKeyBase64":"K"})", false},
        {"ack accepted as number", reader<PairAckPayload>(),
         R"({"macDeviceUUID":"M","macDisplayName":"N","accepted":1})", false},
        {"media request lower-case ids", reader<MediaRequestPayload>(),
         R"({"eventID":"6f9619ff-8b86-d011-b42d-00cf4fc964ff","contactSyncID":"EVENT","fileName":"f"})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_EQ(c.decode(fill(c.json), &error), c.decodes) << error.toStdString();
        if (!c.decodes) {
            // A refusal has to say why; the text is checked only for rows that should fail.
            EXPECT_FALSE(error.isEmpty());
        }
    }
}

// Text is kept as it stands, a list of texts becomes its compact JSON text, and anything else
// reads as absent without failing the report.
TEST(SyncPayloadTest, SelectedSectionsReadsTextOrListAsJsonTextAndNeverFails)
{
    struct Case {
        const char* member; // nullptr: absent
        std::optional<QString> sections;
    };
    // The list [ "a\"b" ] loses its inner spaces but keeps the escape, giving ["a\"b"]. One item
    // that is no text drops the whole list: ["A",1] gives nullopt, not ["A"]. Empty text still
    // counts as present, unlike null.
    const Case cases[] = {
        {R"("A,B")", QStringLiteral("A,B")},
        {R"(["A","B"])", QStringLiteral(R"(["A","B"])")},
        {R"(["only"])", QStringLiteral(R"(["only"])")},
        {R"([ "a\"b" ])", QStringLiteral(R"(["a\"b"])")},
        {"[]", QStringLiteral("[]")},
        {R"("")", QString()},
        {"5", std::nullopt},
        {"null", std::nullopt},
        {nullptr, std::nullopt},
        {R"(["A",1])", std::nullopt},
        {"{}", std::nullopt},
    };
    for (const Case& c : cases) {
        // The object is left open here so that the member under test can be appended before the
        // closing brace.
        QByteArray json = fill(R"({"eventID":"EVENT","reportID":"EVENT","reportType":"summary",)"
                               R"("generatedAt":"2025-03-01T00:00:00Z","reportContent":"Body")");
        // A nullptr row adds no key at all, while the "null" row adds the key with a JSON null;
        // both must read as nullopt.
        if (c.member)
            json += QByteArray(",\"selectedSections\":") + c.member;
        json += '}';
        SCOPED_TRACE(json.toStdString());
        QString error;
        const auto report = syncDecode<DeltaReportPayload>(json, &error);
        // Stops the test on failure, since the report is dereferenced right after.
        ASSERT_TRUE(report) << error.toStdString();
        EXPECT_EQ(report->selectedSections, c.sections);
        EXPECT_FALSE(report->updatedAt);
    }
    // written always as text
    DeltaReportPayload r;
    r.generatedAt = utc(2025, 3, 1);
    r.selectedSections = QStringLiteral("A,B");
    // The comma does not split the text into a list. Looking for a part of the output keeps the
    // other members of the report out of this check.
    EXPECT_TRUE(syncEncode(r)->contains(R"("selectedSections":"A,B")"));
}

TEST(SyncPayloadTest, AbsentOptionalsAreLeftOutNeverNull)
{
    RelayRequestPayload relay;
    relay.prompt = QStringLiteral("P");
    // The whole text is compared, so key order (prompt before requestType) and the lack of spaces
    // count too. The request type was never set: ai.generate is the default.
    EXPECT_EQ(syncEncode(relay), QByteArray(R"({"prompt":"P","requestType":"ai.generate"})"));
    EXPECT_FALSE(syncDecode<RelayRequestPayload>(*syncEncode(relay))->provider);

    EXPECT_EQ(syncEncode(EventListRequestPayload{}), QByteArray("{}"));
    // With no events the key is still written, unlike an absent optional; the reader needs it to
    // recognise this form of request.
    EXPECT_EQ(syncEncode(SnapshotRequest::fromEvents({})), QByteArray(R"({"eventTimestamps":{}})"));

    const QUuid id = uuid("6f9619ff-8b86-d011-b42d-00cf4fc964ff");
    // The id given twice ends up as one key, holding 2025-03-01T09:30:00Z, the entry that is both
    // last in the list and newest. The null id is not skipped, and its zeros sort before the 6 of
    // the other.
    const SnapshotRequest full =
        SnapshotRequest::fromEvents({{id, utc(2025, 1, 1)}, {QUuid(), utc(2025, 2, 2)}, {id, utc(2025, 3, 1, 9, 30)}});
    EXPECT_EQ(syncEncode(full), QByteArray(R"({"eventTimestamps":{"00000000-0000-0000-0000-000000000000":)"
                                           R"("2025-02-02T00:00:00Z","6F9619FF-8B86-D011-B42D-00CF4FC964FF":)"
                                           R"("2025-03-01T09:30:00Z"}})"));
}

TEST(SyncPayloadTest, PipelineStagesAbsentEmptyOrWithPaletteColours)
{
    EventSnapshotPayload snapshot{sampleEvent(), {}, std::nullopt};
    const QByteArray without = *syncEncode(snapshot);
    EXPECT_FALSE(without.contains("pipelineStages"));
    EXPECT_FALSE(syncDecode<EventSnapshotPayload>(without)->pipelineStages);

    // An empty list is not the same as no list: it must come back as present and empty.
    snapshot.pipelineStages = QList<PipelineStageSyncModel>{};
    const auto empty = syncDecode<EventSnapshotPayload>(*syncEncode(snapshot));
    ASSERT_TRUE(empty && empty->pipelineStages);
    EXPECT_TRUE(empty->pipelineStages->isEmpty());

    struct Case {
        const char* stage;
        std::optional<QString> color; // nullopt: the stage fails
    };
    // Without a colorHex, or with null, the colour follows from sortOrder: 0 gives 2D5F3F, and
    // even -1 gets a colour instead of failing. An empty colorHex is a value of its own and is not
    // replaced, while a number there fails the stage.
    const Case cases[] = {
        {R"({"id":"EVENT","name":"S","sortOrder":9})", QStringLiteral("4A6B8A")},
        {R"({"id":"EVENT","name":"S","sortOrder":0,"colorHex":null})", QStringLiteral("2D5F3F")},
        {R"({"id":"EVENT","name":"S","sortOrder":-1})", QStringLiteral("4A4A4A")},
        {R"({"id":"EVENT","name":"S","sortOrder":2,"colorHex":""})", QString()},
        {R"({"id":"EVENT","name":"S","sortOrder":2,"colorHex":"ABCDEF"})", QStringLiteral("ABCDEF")},
        {R"({"id":"EVENT","name":"S","sortOrder":2,"colorHex":5})", std::nullopt},
        {R"({"id":"EVENT","sortOrder":2})", std::nullopt},
        {R"({"id":"EVENT","name":"S","sortOrder":2.5})", std::nullopt},
    };
    // Written by the real encoder, so the event part is sound and only the stage can decide
    // whether a row decodes.
    const QByteArray eventJson = *SyncJson::write(sampleEvent().toJson());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        const QByteArray json = "{\"contacts\":[],\"event\":" + eventJson + ",\"pipelineStages\":[" + fill(c.stage) + "]}";
        const auto read = syncDecode<EventSnapshotPayload>(json);
        // The expected colour doubles as the expected outcome: a row with nullopt must fail the
        // whole snapshot, not just lose its stage.
        ASSERT_EQ(read.has_value(), c.color.has_value());
        if (read) {
            EXPECT_EQ(read->pipelineStages->front().colorHex, *c.color);
        }
    }
}

TEST(SyncPayloadTest, OneBadNoteFailsItsContactAndTheWholeSnapshot)
{
    EventSnapshotPayload snapshot{sampleEvent(), {sampleContact(), sampleContact()}, std::nullopt};
    QByteArray json = *syncEncode(snapshot);
    // Shows that the text decodes before it is damaged, so the later failure can only come from
    // the change.
    ASSERT_TRUE(syncDecode<EventSnapshotPayload>(json));
    // damage the note of the second contact only
    const qsizetype second = json.lastIndexOf("\"noteType\":\"voice\"");
    // 18 is the length of "noteType":"voice" with its quotes: 10 for the key, 1 for the colon, 7
    // for the value.
    json.replace(second, 18, "\"noteType\":null");
    QString error;
    EXPECT_FALSE(syncDecode<EventSnapshotPayload>(json, &error));
    // Both contacts come from the same fixture, so only the path tells them apart. Its indexes
    // count from zero: contacts[1] is the second.
    EXPECT_TRUE(error.contains(QStringLiteral("contacts[1].notes[0].noteType"))) << error.toStdString();
}

TEST(SyncPayloadTest, SnapshotRequestFormsAreToldApartByTheirKey)
{
    const auto one = decodeSyncPayload(SyncMessageType::eventSnapshotRequest, fill(R"({"eventID":"EVENT"})"));
    // An empty map is enough to choose this form, because the key decides and not its content.
    const auto full = decodeSyncPayload(SyncMessageType::eventSnapshotRequest, R"({"eventTimestamps":{}})");
    ASSERT_TRUE(one && full);
    EXPECT_TRUE(std::holds_alternative<EventSnapshotRequestPayload>(*one));
    EXPECT_TRUE(std::holds_alternative<SnapshotRequest>(*full));
    // With neither key there is no form to choose, so the result is empty rather than a default
    // request.
    EXPECT_FALSE(decodeSyncPayload(SyncMessageType::eventSnapshotRequest, "{}"));
    EXPECT_FALSE(decodeSyncPayload(SyncMessageType::deltaContact, "not json"));
}
