// The sixteen tools on a small fixture store: each tool's main paths, its
// filters and orders, its error texts, and the write tools' saves.
#include "McpTestSupport.h"

#include "mcp/MCPToolHandlers.h"
#include "model/CaptureMedia.h"
#include "model/Contact.h"
#include "model/ContactNote.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"
#include "model/Opportunity.h"
#include "model/OpportunityStakeholder.h"
#include "model/SavedReport.h"
#include "platform/AppSettings.h"
#include "platform/Keychain.h"
#include "platform/UuidText.h"
#include "platform/store/StoredChange.h"

#include <QSet>
#include <QThread>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

// Parses ISO text and converts it to UTC, so an offset in the text is resolved here: 23:59:59 at
// +02:00 becomes 21:59:59. Fractions of a second survive in the value, which lets tests show that
// the tools drop them on output. Text that does not parse gives an invalid date, not an error.
QDateTime at(const char* iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC();
}

// Ids in expected texts and in most arguments go through here, because the tools write them upper
// case and without braces, unlike QUuid's own default text.
QString U(const QUuid& id)
{
    return uuidText(id);
}

// Event A (three opportunities, five contacts), event B (one contact),
// event C (empty), and a contact and an opportunity without event.
class MCPToolHandlersTest : public ::testing::Test {
protected:
    // Builds the records that the tests count, sort and filter, then saves them. Many expected
    // texts below spell out these values, so a change to one contact, date or rank usually shifts
    // several tests at once.
    void SetUp() override
    {
        // The display name is a shared setting that outlives the fixture, and create_note takes
        // the author from it. It is emptied so that a name set by one test does not reach the
        // next.
        AppSettings::shared().setDisplayName(QString());
        a = store.addEvent(QStringLiteral("Web Summit"), at("2026-01-02T09:00:00Z"));
        // The half second is there to be lost: the tools answer 2026-11-10T08:00:00Z.
        a->setStartDate(at("2026-11-10T08:00:00.500Z"));
        // Set but empty is not the same as unset. list_events shows this location as an empty
        // string, while get_event leaves the member out, and both forms are compared literally
        // below.
        a->setLocation(QString());
        a->setEventDescription(QString());
        a->setEventWebsite(QStringLiteral("https://websummit.test/x"));
        b = store.addEvent(QStringLiteral("CES"), at("2026-01-05T09:00:00Z"));
        b->setLocation(QStringLiteral("Las Vegas"));
        b->setEventDescription(QStringLiteral("Tech"));
        b->setEventDate(at("2026-01-07T00:00:00Z"));
        c = store.addEvent(QStringLiteral("Empty"), at("2026-01-03T09:00:00Z"));

        // Ranks, ratings and targets of event A are chosen together: two contacts share rank 1,
        // Ada has rank 2 and the other two have none. That covers a tie, a plain order and the
        // unranked tail in one list.
        ada = contact(a, "Ada", "Lovelace", "Acme Corp", Contact::MeetingStatus::met, 2, 4, true);
        ada->setEmail(QStringLiteral("ada@acme.test"));
        ada->setTitle(QString());
        ada->setCompanyIndustry(QString());
        ada->setCompanySize(QStringLiteral("50"));
        ada->setIsFavorite(true);
        zed = contact(a, "Zed", "Zulu", "acme labs", Contact::MeetingStatus::notMet, 1, 5, false);
        // The lower-case first name makes the tie with Zed depend on case-sensitive order, and the
        // blank company is what the tools display as "Unknown Company".
        alan = contact(a, "alan", "Turing", "", Contact::MeetingStatus::met, 1, 5, false);
        alan->setEmail(QStringLiteral("alan@bletchley.test"));
        grace = contact(a, "Grace", "Hopper", "Navy", Contact::MeetingStatus::declined, std::nullopt, std::nullopt, true);
        // A contact without any name must still be listed and found. It shares Acme Corp with Ada,
        // so the two contacts add a single company to the event's statistics.
        nameless = contact(a, "", "", "Acme Corp", Contact::MeetingStatus::noShow, std::nullopt, std::nullopt, false);
        // Bob's company does not contain "acme"; his last name and e-mail do. A search for "acme"
        // thus finds him although a match on the company alone would not.
        bob = contact(b, "Bob", "Acme", "Other", Contact::MeetingStatus::notMet, std::nullopt, std::nullopt, false);
        bob->setEmail(QStringLiteral("bob@ACME.test"));
        orphan = contact(nullptr, "Orphan", "X", "Solo", Contact::MeetingStatus::notMet, std::nullopt, std::nullopt, false);

        // The creation dates rise by a day from o1 to o4, so the newest-first list is the reverse
        // of the order in which they are made here.
        o1 = opportunity("Deal 1", "Acme Corp", a, at("2026-01-10T10:00:00Z"));
        o1->setValue(1000.0);
        o1->setNotes(QStringLiteral("raw scan"));
        // With both texts present, the list row shows "clean" as the notes and the raw text
        // nowhere.
        o1->setCleanedNotes(QStringLiteral("clean"));
        o1->setTimelineValue(OpportunityTimeline::thisQuarter);
        o1->setConfidenceValue(OpportunityConfidence::high);
        stakeholder(o1, ada, QStringLiteral("Champion"));
        stakeholder(o1, zed, std::nullopt);
        // This stakeholder has a role but no contact. It must be missing from the row of Deal 1,
        // which lists Ada and Zed only.
        stakeholder(o1, nullptr, QStringLiteral("ghost"));
        o2 = opportunity("Deal 2", "Big acme", a, at("2026-01-11T10:00:00Z"));
        o2->setValue(2500.5);
        o3 = opportunity("Deal 3", "Navy", a, at("2026-01-12T10:00:00Z"));
        o4 = opportunity("Loose", "Nowhere", nullptr, at("2026-01-13T10:00:00Z"));

        // The notes are made in the order February 1, 3, 2, so a list that merely kept the order
        // of insertion would not pass for newest first.
        textNote = note(ada, ContactNote::NoteType::text, at("2026-02-01T10:00:00Z"));
        textNote->setTextContent(QStringLiteral("Met at booth"));
        textNote->setCreatedByName(QStringLiteral("Ann"));
        voiceNote = note(ada, ContactNote::NoteType::voice, at("2026-02-03T10:00:00Z"));
        voiceNote->setTranscriptionRaw(QStringLiteral("raw words"));
        voiceNote->setTranscriptionLanguage(QStringLiteral("en"));
        // Flagged as cleaned, yet with an empty cleaned text: list_notes falls back to the raw
        // words, while get_voice_transcript answers the empty cleaned text as it is.
        voiceNote->setIsAICleaned(true);
        voiceNote->setCleanedText(QString());
        handNote = note(ada, ContactNote::NoteType::handwriting, at("2026-02-02T10:00:00Z"));
        handNote->setCleanedText(QStringLiteral("clean hw"));
        handNote->setRawOCRText(QStringLiteral("raw hw"));

        // An empty file name and an empty caption on the same record show two rules side by side:
        // the row keeps image_file_name as an empty string but leaves the caption out.
        card = new CaptureMedia(ada, at("2026-02-01T11:00:00Z"), CaptureMedia::CaptureType::businessCard, QString());
        card->setCaption(QString());
        card->setOcrExtractedText(QStringLiteral("ACME"));
        store.context()->insert(card);
        badge = new CaptureMedia(ada, at("2026-02-02T11:00:00Z"), CaptureMedia::CaptureType::badge, QStringLiteral("b.jpg"));
        badge->setCaption(QStringLiteral("Badge"));
        store.context()->insert(badge);

        d1 = draft(ada, "draft", at("2026-03-01T10:00:00Z"));
        d2 = draft(ada, "approved", at("2026-03-02T10:00:00Z"));
        d2->setEditedAt(at("2026-03-02T12:00:00Z"));
        // The newest draft has no contact, so the rows must cope with a missing contact in first
        // place.
        d3 = draft(nullptr, "approved", at("2026-03-03T10:00:00Z"));

        r1 = new SavedReport(QStringLiteral("event"), QStringLiteral("Report A"), a);
        r1->setGeneratedAt(at("2026-04-01T10:00:00Z"));
        // The sections are kept as one string that happens to hold JSON. The report row must carry
        // it as a string with escaped quotes, not as a nested array.
        r1->setSelectedSections(QStringLiteral("[\"executiveSummary\",\"keyThemes\"]"));
        store.context()->insert(r1);
        r2 = new SavedReport(QStringLiteral("event"), QStringLiteral("Report B"), b);
        r2->setGeneratedAt(at("2026-04-02T10:00:00Z"));
        store.context()->insert(r2);

        QString error;
        // Tests start from a saved store with nothing pending, which the hasChanges checks rely
        // on. A failure here is fatal, so GoogleTest skips the test body instead of running it on
        // half a fixture.
        ASSERT_TRUE(store.context()->save(&error)) << error.toStdString();
    }

    // Rank and rating are optional on purpose: std::nullopt means unranked or unrated, which sorts
    // and averages differently from a number such as 0. A null event makes a contact that belongs
    // to no event.
    Contact* contact(Event* e, const char* first, const char* last, const char* company, Contact::MeetingStatus status,
                     std::optional<int> rank, std::optional<int> rating, bool target)
    {
        Contact* x = store.addContact(e, QString::fromUtf8(first), QString::fromUtf8(last), QString::fromUtf8(company));
        x->setStatusValue(status);
        x->setSourceValue(Contact::ContactSource::scanned);
        x->setRank(rank);
        x->setInteractionRating(rating);
        x->setIsTarget(target);
        return x;
    }
    Opportunity* opportunity(const char* title, const char* company, Event* e, const QDateTime& created)
    {
        // The creation date is replaced after construction, since the lists sort by it and the
        // expected rows contain it.
        auto* o = new Opportunity(QString::fromUtf8(title), QString::fromUtf8(company), e);
        o->setCreatedAt(created);
        store.context()->insert(o);
        return o;
    }
    // Either end may be incomplete: a null contact or a missing role is stored as given, so the
    // tests can see how the row of the opportunity treats it.
    void stakeholder(Opportunity* o, Contact* who, const std::optional<QString>& role)
    {
        auto* s = new OpportunityStakeholder;
        s->setContact(who);
        s->setRole(role);
        s->setOpportunity(o);
        store.context()->insert(s);
    }
    ContactNote* note(Contact* who, ContactNote::NoteType type, const QDateTime& created)
    {
        // The same date serves as creation and update time, so expected rows show it twice. All
        // texts start unset, and each test sets only those whose precedence it wants to see.
        auto* n = new ContactNote(QUuid::createUuid(), QUuid::createUuid(), who, created, created, type, std::nullopt,
                                  std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false,
                                  std::nullopt, std::nullopt, false, std::nullopt, std::nullopt, std::nullopt,
                                  std::nullopt, QStringLiteral("device"));
        // Without an author the row has no created_by member. Only textNote gets a name in SetUp,
        // so it alone shows one.
        n->setCreatedByName(std::nullopt);
        store.context()->insert(n);
        return n;
    }
    FollowUpDraft* draft(Contact* who, const char* status, const QDateTime& generated)
    {
        auto* d = new FollowUpDraft(QStringLiteral("Hi"), QStringLiteral("Body"), FollowUpDraft::Tone::warm,
                                    QStringLiteral("en"), std::nullopt, who);
        // The status is plain text, not an enum, so a test can store values such as "sent" and
        // filter for them.
        d->setStatus(QString::fromLatin1(status));
        d->setGeneratedAt(generated);
        store.context()->insert(d);
        return d;
    }

    // Runs a tool from JSON text. An empty string means that no arguments are passed at all, which
    // differs from passing "{}", "null" or "[]"; tests that want those forms must write them out.
    MCPToolCallResult call(const char* tool, const QString& args = QString())
    {
        std::optional<JSONValue> arguments;
        if (!args.isEmpty()) arguments = parseJson(args);
        return tools.callTool(QString::fromLatin1(tool), arguments);
    }
    // The given member of every row of a list result.
    static QStringList column(const MCPToolCallResult& r, const char* key)
    {
        QStringList out;
        const JSONValue v = parseJson(r.text);
        // An error answer is an object, not an array. Returning its text as the only entry makes
        // the comparison fail with the tool's own message in the output instead of an empty list.
        if (!v.isArray()) return { QStringLiteral("<not an array: ") + r.text + QLatin1Char('>') };
        for (const JSONValue& row : *v.asArray()) {
            const JSONValue* m = row.member(QString::fromLatin1(key));
            // A missing or non-string member still takes its place as "-", so positions in the
            // column match positions in the answer.
            out << (m && m->isString() ? *m->asString() : QStringLiteral("-"));
        }
        return out;
    }

    TempStore store;
    // The tools are built from the store's container, so store must stay declared above them:
    // members are initialized in order of declaration and destroyed in reverse.
    MCPToolHandlers tools{ store.container() };
    Event *a = nullptr, *b = nullptr, *c = nullptr;
    Contact *ada = nullptr, *zed = nullptr, *alan = nullptr, *grace = nullptr, *nameless = nullptr, *bob = nullptr,
            *orphan = nullptr;
    Opportunity *o1 = nullptr, *o2 = nullptr, *o3 = nullptr, *o4 = nullptr;
    ContactNote *textNote = nullptr, *voiceNote = nullptr, *handNote = nullptr;
    CaptureMedia *card = nullptr, *badge = nullptr;
    FollowUpDraft *d1 = nullptr, *d2 = nullptr, *d3 = nullptr;
    SavedReport *r1 = nullptr, *r2 = nullptr;
};

} // namespace

TEST_F(MCPToolHandlersTest, AnswersCarryTheSameTextAsCalls)
{
    // Texts that every escape touches: quotes, backslashes, slashes, control
    // characters, characters outside the BMP and a lone surrogate.
    const QString tricky = QString::fromUtf8("R\"&D\" \\ a/b \n\t\x01 \xf0\x9f\x98\x80 ") + QChar(0xDC00);
    // The same awkward text goes into a title, a company, an event name and a draft body, so rows
    // of several tools have to escape it.
    ada->setTitle(tricky);
    zed->setCompany(tricky);
    alan->setCompanyHQ(QStringLiteral("https://hq.test/a"));
    a->setName(tricky);
    d1->setBody(tricky);
    ASSERT_TRUE(store.context()->save());
    const QString A = R"({"event_id":")" + U(a->id()) + R"("})";
    const QString ADA = R"({"contact_id":")" + U(ada->id()) + R"("})";
    // Each pair runs through both entry points. Besides plain lists there are a filtered page, a
    // refusal and an unknown tool whose name itself needs escaping, since error texts take the
    // same route.
    const std::pair<const char*, QString> calls[] = {
        { "list_contacts", A },
        { "list_contacts", R"({"event_id":")" + U(a->id()) + R"(","query":"r\"&d","limit":2,"offset":1})" },
        { "search_contacts", R"({"query":"a"})" },
        { "list_events", QString() },
        { "get_event", A },
        { "get_event_stats", A },
        { "get_contact", ADA },
        { "list_notes", ADA },
        { "list_captures", ADA },
        { "list_opportunities", QString() },
        { "list_drafts", QString() },
        { "list_reports", QString() },
        { "list_contacts", R"({"event_id":"nope"})" },
        { "No \"such\" \\ tool/", QString() },
    };
    for (const auto& [tool, args] : calls) {
        std::optional<JSONValue> arguments;
        if (!args.isEmpty()) arguments = parseJson(args);
        const MCPToolCallResult called = tools.callTool(QString::fromUtf8(tool), arguments);
        const MCPToolOutput answered = tools.answerTool(QString::fromUtf8(tool), arguments);
        // answerTool gives the text already escaped for use inside a JSON string. Adding the
        // quotes and parsing must therefore give back exactly what callTool returns; a missed
        // escape either fails to parse or yields a different text.
        const std::optional<JSONValue> read = JSONValue::fromJson("\"" + answered.text + "\"");
        ASSERT_TRUE(read) << tool << ": " << answered.text.toStdString();
        EXPECT_EQ(read->toString(), called.text) << tool << " " << args.toStdString();
        EXPECT_EQ(answered.isError, called.isError) << tool;
        EXPECT_EQ(answered.count, called.count) << tool;
    }
    // And the plain call is unchanged by an answer made before it.
    EXPECT_TRUE(call("list_contacts", A).text.contains(QStringLiteral("\"title\":\"R\\\"&D\\\" \\\\ a\\/b \\n\\t\\u0001")));
}

TEST_F(MCPToolHandlersTest, ErrorTexts)
{
    // A fresh random id is well formed but belongs to no record, so it gets past the format check
    // and reaches the lookup.
    const QString unknown = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Ids of existing records of another kind are used too: a contact's id given as event_id must
    // answer "Event not found", not return the contact.
    const QString A = U(a->id()), ADA = U(ada->id()), TEXT = U(textNote->id());
    struct Case {
        const char* tool;
        QString args;
        const char* text;
    };
    // The cases also fix the order of the checks. Arguments come before the lookup: an unknown
    // contact with an empty text is told "text is required", and only with a text "Contact not
    // found". An id that is malformed counts as missing, so it gets the "is required" text.
    const Case cases[] = {
        { "get_event", QString(), R"({"error":"event_id is required"})" },
        { "get_event", "[]", R"({"error":"event_id is required"})" },
        { "get_event", "null", R"({"error":"event_id is required"})" },
        { "get_event", R"({"event_id":5})", R"({"error":"event_id is required"})" },
        { "get_event", R"({"event_id":""})", R"({"error":"event_id is required"})" },
        { "get_event", R"({"event_id":"web-summit"})", R"({"error":"event_id is required"})" },
        { "get_event", R"({"event_id":")" + QString(A).remove(u'-') + R"("})", R"({"error":"event_id is required"})" },
        { "get_event", R"({"event_id":"{)" + U(a->id()) + R"(}"})", R"({"error":"event_id is required"})" },
        { "get_event", R"({"event_id":" )" + U(a->id()) + R"("})", R"({"error":"event_id is required"})" },
        { "get_event", R"({"event_id":")" + unknown + R"("})", R"({"error":"Event not found"})" },
        { "get_event_stats", R"({"event_id":")" + unknown + R"("})", R"({"error":"Event not found"})" },
        { "list_contacts", "{}", R"({"error":"event_id is required"})" },
        { "list_contacts", R"({"event_id":")" + ADA + R"("})", R"({"error":"Event not found"})" },
        { "search_contacts", "{}", R"({"error":"query is required"})" },
        { "search_contacts", R"({"query":""})", R"({"error":"query is required"})" },
        { "search_contacts", R"({"query":5})", R"({"error":"query is required"})" },
        { "get_contact", R"({"contact_id":null})", R"({"error":"contact_id is required"})" },
        { "get_contact", R"({"contact_id":")" + unknown + R"("})", R"({"error":"Contact not found"})" },
        { "list_notes", R"({"contact_id":7})", R"({"error":"contact_id is required"})" },
        { "list_captures", R"({"contact_id":")" + unknown + R"("})", R"({"error":"Contact not found"})" },
        { "get_voice_transcript", "{}", R"({"error":"note_id is required"})" },
        { "get_voice_transcript", R"({"note_id":")" + ADA + R"("})", R"({"error":"Note not found"})" },
        { "get_voice_transcript", R"({"note_id":")" + TEXT + R"("})", R"({"error":"Note is not a voice note"})" },
        { "create_note", "{}", R"({"error":"contact_id is required"})" },
        { "create_note", R"({"contact_id":")" + unknown + R"(","text":""})", R"({"error":"text is required"})" },
        { "create_note", R"({"contact_id":")" + unknown + R"(","text":"x"})", R"({"error":"Contact not found"})" },
        { "update_contact_status", R"({"contact_id":")" + ADA + R"("})", R"({"error":"status is required"})" },
        { "update_contact_status", R"({"contact_id":")" + ADA + R"(","status":"Met"})",
          R"({"error":"Invalid status. Use: met, notMet, declined, noShow"})" },
        { "update_contact_status", R"({"contact_id":")" + unknown + R"(","status":"met"})", R"({"error":"Contact not found"})" },
        { "update_contact_status", R"({"contact_id":")" + ADA + R"(","status":"declined","rating":0})",
          R"({"error":"rating must be between 1 and 5"})" },
        { "update_contact_status", R"({"contact_id":")" + ADA + R"(","status":"declined","rating":6})",
          R"({"error":"rating must be between 1 and 5"})" },
        { "create_opportunity", "{}", R"({"error":"event_id is required"})" },
        { "create_opportunity", R"({"event_id":")" + unknown + R"(","title":"T"})", R"({"error":"company_name is required"})" },
        { "create_opportunity", R"({"event_id":")" + unknown + R"(","title":"","company_name":"C"})", R"({"error":"title is required"})" },
        { "create_opportunity", R"({"event_id":")" + unknown + R"(","title":"T","company_name":"C"})", R"({"error":"Event not found"})" },
        { "update_opportunity", "{}", R"({"error":"opportunity_id is required"})" },
        { "update_opportunity", R"({"opportunity_id":")" + unknown + R"("})", R"({"error":"Opportunity not found"})" },
        { "List_Events", QString(), R"({"error":"Unknown tool: List_Events"})" },
        { "", QString(), R"({"error":"Unknown tool: "})" },
        { "a\"b/c", QString(), R"({"error":"Unknown tool: a\"b\/c"})" },
    };
    // Refusals are compared as whole texts, and their count must be 0, so no caller can take one
    // for a result with rows.
    for (const Case& k : cases) {
        const MCPToolCallResult r = call(k.tool, k.args);
        EXPECT_EQ(r.text.toStdString(), k.text) << k.tool << " " << k.args.toStdString();
        EXPECT_TRUE(r.isError) << k.tool;
        EXPECT_EQ(r.count, 0) << k.tool;
    }
    // None of the refused writes changed anything.
    EXPECT_FALSE(store.context()->hasChanges());
    // Several refused calls carried the valid status "declined" with a rating of 0 or 6. Ada still
    // being met shows that the status is not applied before the rating is checked.
    EXPECT_EQ(ada->statusValue(), Contact::MeetingStatus::met);
}

TEST_F(MCPToolHandlersTest, EventTools)
{
    // An argument value that is not an object is ignored by a tool that needs none of its
    // arguments.
    MCPToolCallResult r = call("list_events", "[1]");
    EXPECT_FALSE(r.isError);
    EXPECT_EQ(r.count, 3);
    EXPECT_EQ(column(r, "name"), QStringList({ "CES", "Empty", "Web Summit" }));
    const JSONValue rows = parseJson(r.text);
    // An event without contacts still lists its four counts as 0, while dates and texts that were
    // never set are left out.
    EXPECT_EQ((*rows.asArray())[1].toJson().value(),
              QStringLiteral(R"({"contact_count":0,"created_at":"2026-01-03T09:00:00Z","id":"%1","met_count":0,"name":"Empty","opportunity_count":0,"target_count":0})")
                  .arg(U(c->id())).toUtf8());
    // The counts follow from SetUp: Ada and alan are met, Ada and Grace are targets. The empty
    // location is still present here.
    EXPECT_EQ((*rows.asArray())[2].toJson().value(),
              QStringLiteral(R"({"contact_count":5,"created_at":"2026-01-02T09:00:00Z","id":"%1","location":"","met_count":2,"name":"Web Summit","opportunity_count":3,"start_date":"2026-11-10T08:00:00Z","target_count":2})")
                  .arg(U(a->id())).toUtf8());

    // A lower-case id finds the event; empty location, description and website are left out.
    r = call("get_event", R"({"event_id":")" + a->id().toString(QUuid::WithoutBraces).toLower() + R"("})");
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.text, QStringLiteral(R"({"contact_count":5,"created_at":"2026-01-02T09:00:00Z","event_website":"https:\/\/websummit.test\/x","id":"%1","met_count":2,"name":"Web Summit","opportunity_count":3,"start_date":"2026-11-10T08:00:00Z","target_count":2})")
                          .arg(U(a->id())));
    r = call("get_event", R"({"event_id":")" + U(b->id()) + R"("})");
    EXPECT_EQ(r.text, QStringLiteral(R"({"contact_count":1,"created_at":"2026-01-05T09:00:00Z","event_date":"2026-01-07T00:00:00Z","event_description":"Tech","id":"%1","location":"Las Vegas","met_count":0,"name":"CES","opportunity_count":0,"target_count":0})")
                          .arg(U(b->id())));

    // Ratings 4, 5, 5 of five contacts; four companies (blank counts as one);
    // values 1000 and 2500.5 and one without a value.
    r = call("get_event_stats", R"({"event_id":")" + U(a->id()) + R"("})");
    // The average is 14 / 3 = 4.666..., rounded to 4.67; unrated contacts do not enter the
    // divisor. Ada and the nameless contact share a company, which leaves Acme Corp, acme labs,
    // Navy and the blank one.
    EXPECT_EQ(r.text, QStringLiteral(R"({"average_rating":4.67,"companies_count":4,"event_id":"%1","event_name":"Web Summit","met_count":2,"opportunity_count":3,"pipeline_total_value":3500.5,"target_count":2,"total_contacts":5})")
                          .arg(U(a->id())));
    r = call("get_event_stats", R"({"event_id":")" + U(c->id()) + R"("})");
    // With nobody rated there is no average to state, so the member is missing instead of 0. The
    // pipeline total is a sum and stays at 0.
    EXPECT_EQ(r.text, QStringLiteral(R"({"companies_count":0,"event_id":"%1","event_name":"Empty","met_count":0,"opportunity_count":0,"pipeline_total_value":0,"target_count":0,"total_contacts":0})")
                          .arg(U(c->id())));

    // A second, empty store shows that no events at all is an ordinary answer with an empty array,
    // not an error.
    TempStore empty;
    MCPToolHandlers none(empty.container());
    r = none.callTool(QStringLiteral("list_events"), std::nullopt);
    EXPECT_EQ(r.text, "[]");
    EXPECT_FALSE(r.isError);
    EXPECT_EQ(r.count, 0);
}

// The event figures are counted in SQL over the stored rows plus the
// context's unsaved changes; after each change, saved or not, they agree
// with what the records themselves hold.
TEST_F(MCPToolHandlersTest, EventFiguresFollowUnsavedMovedAndDeletedRecords)
{
    // The figures of one event as its records tell them.
    const auto expected = [&](Event* e) {
        qint64 met = 0, targets = 0, ratingSum = 0, rated = 0;
        QSet<QString> companies;
        for (Contact* x : e->contacts()) {
            // The comparison yields a bool, which adds 1 or 0.
            met += x->statusValue() == Contact::MeetingStatus::met;
            targets += x->isTarget();
            if (auto r = x->interactionRating()) {
                ratingSum += *r;
                ++rated;
            }
            // The displayed name is collected, not the stored one, so contacts with a blank
            // company all fall under one entry.
            companies.insert(x->displayCompany());
        }
        double pipeline = 0;
        for (Opportunity* o : e->opportunities()) pipeline += o->value().value_or(0);
        QString text = QStringLiteral("%1|%2|%3|%4|%5|%6").arg(e->contacts().size()).arg(met).arg(targets)
                           .arg(e->opportunities().size()).arg(companies.size()).arg(pipeline);
        // Rounds to two decimals the way the tool answers: 4.666... times 100 rounds to 467, which
        // gives 4.67. Without any rating the part is left out, just as the answer lacks the
        // member.
        if (rated > 0) text += QStringLiteral("|%1").arg(std::round(double(ratingSum) / double(rated) * 100.0) / 100.0);
        return text;
    };
    // The same figures as list_events, get_event and get_event_stats answer them.
    const auto answered = [&](Event* e) {
        const JSONValue stats = parseJson(call("get_event_stats", R"({"event_id":")" + U(e->id()) + R"("})").text);
        const JSONValue single = parseJson(call("get_event", R"({"event_id":")" + U(e->id()) + R"("})").text);
        const JSONValue listed = parseJson(call("list_events").text);
        const JSONValue* row = nullptr;
        for (const JSONValue& r : *listed.asArray())
            if (*r.member("id")->asString() == U(e->id())) row = &r;
        if (!row) return QStringLiteral("<not listed>");
        for (const char* key : { "contact_count", "met_count", "target_count", "opportunity_count" })
            if (row->member(key)->toJson() != single.member(key)->toJson()) return QStringLiteral("<get_event differs>");
        // Reads a member as its JSON text, so numbers are compared as they are written and need no
        // conversion.
        const auto n = [](const JSONValue& v, const char* key) { return QString::fromUtf8(v.member(key)->toJson().value()); };
        if (n(*row, "contact_count") != n(stats, "total_contacts") || n(*row, "met_count") != n(stats, "met_count")
            || n(*row, "target_count") != n(stats, "target_count") || n(*row, "opportunity_count") != n(stats, "opportunity_count"))
            return QStringLiteral("<get_event_stats differs>");
        QString text = QStringLiteral("%1|%2|%3|%4|%5|%6").arg(n(*row, "contact_count"), n(*row, "met_count"),
                                                               n(*row, "target_count"), n(*row, "opportunity_count"),
                                                               n(stats, "companies_count"), n(stats, "pipeline_total_value"));
        // The last part appears only if the tool answered an average, matching the yardstick.
        if (stats.member("average_rating")) text += QLatin1Char('|') + n(stats, "average_rating");
        return text;
    };
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    // The changes build on each other in one context. After Ada has moved, event A holds 4
    // contacts, 2 met, 1 target and an average of 5, because both remaining ratings are 5; CES
    // gains Ada's 4. The rollback undoes only what followed the save, so Ada returns to CES and
    // Bob is back.
    const Step steps[] = {
        { "as saved", [] {} },
        { "a status and a target changed", [&] { zed->setStatusValue(Contact::MeetingStatus::met); bob->setIsTarget(true); } },
        { "a contact moved", [&] { ada->setEvent(b); } },
        { "a contact added", [&] { contact(c, "New", "One", "Fresh", Contact::MeetingStatus::met, std::nullopt, 2, true); } },
        { "a contact deleted", [&] { store.context()->remove(grace); } },
        { "an opportunity moved and one deleted", [&] { o2->setEvent(b); store.context()->remove(o3); } },
        { "a rating and a company changed", [&] { alan->setInteractionRating(1); nameless->setCompany(QStringLiteral("Navy")); } },
        { "saved", [&] { ASSERT_TRUE(store.context()->save()); } },
        { "moved back after the save", [&] { ada->setEvent(a); store.context()->remove(bob); } },
        { "rolled back", [&] { store.context()->rollback(); } },
    };
    for (const Step& step : steps) {
        step.change();
        // All three events are checked after each step, since a move changes two of them and must
        // leave the third alone.
        for (Event* e : { a, b, c }) EXPECT_EQ(answered(e), expected(e)) << step.what << ", " << e->name().toStdString();
    }
}

TEST_F(MCPToolHandlersTest, ListContactsFiltersOrderAndPages)
{
    const QString A = R"("event_id":")" + U(a->id()) + R"(")";
    struct Case {
        QString extra;
        QStringList names;
    };
    const QStringList all{ "Zed Zulu", "alan Turing", "Ada Lovelace", "", "Grace Hopper" };
    // Statuses must match exactly, so "Met" finds nothing, whereas a filter of the wrong type is
    // ignored and the whole list comes back. A limit of 2.0 counts as the integer 2, but 2.5 and
    // "2" do not. Filters run before paging: status "met" leaves alan and Ada, and offset 1 with
    // limit 1 then gives Ada.
    const Case cases[] = {
        { "", all }, // rank 1 (upper-case Z before lower-case a), rank 2, then unranked by name
        { R"(,"status":"met")", { "alan Turing", "Ada Lovelace" } },
        { R"(,"status":"Met")", {} },
        { R"(,"status":5)", all },
        { R"(,"is_target":true)", { "Ada Lovelace", "Grace Hopper" } },
        { R"(,"is_target":false)", { "Zed Zulu", "alan Turing", "" } },
        { R"(,"is_target":"true")", all },
        { R"(,"query":"ACME")", { "Zed Zulu", "Ada Lovelace", "" } },
        { R"(,"query":"unknown")", {} }, // not through the displayed "Unknown Company"
        { R"(,"query":"bletchley")", {} }, // e-mail is not searched here
        { R"(,"query":"")", all },
        { R"(,"limit":2)", { "Zed Zulu", "alan Turing" } },
        { R"(,"limit":2.0)", { "Zed Zulu", "alan Turing" } },
        { R"(,"limit":2.5)", all },
        { R"(,"limit":"2")", all },
        { R"(,"limit":0)", {} },
        { R"(,"offset":3)", { "", "Grace Hopper" } },
        { R"(,"offset":5)", {} },
        { R"(,"offset":-5)", all },
        { R"(,"offset":1,"limit":1,"status":"met")", { "Ada Lovelace" } },
    };
    for (const Case& k : cases) {
        const MCPToolCallResult r = call("list_contacts", "{" + A + k.extra + "}");
        EXPECT_EQ(column(r, "name"), k.names) << k.extra.toStdString();
        // The count is that of the returned page, not of everything that matches the filters.
        EXPECT_EQ(r.count, k.names.size());
        EXPECT_FALSE(r.isError);
    }
    const MCPToolCallResult r = call("list_contacts", "{" + A + R"(,"limit":1,"offset":2})");
    // Ada stands third in the full list, hence offset 2. Her empty title is kept in the row while
    // her empty industry is missing, and the rank that placed her is not shown.
    EXPECT_EQ(r.text, QStringLiteral(R"([{"company":"Acme Corp","company_size":"50","email":"ada@acme.test","id":"%1","interaction_rating":4,"is_favorite":true,"is_target":true,"name":"Ada Lovelace","status":"met","title":""}])")
                          .arg(U(ada->id())));
}

TEST_F(MCPToolHandlersTest, ListContactsSeesChangesAtOnceSavedOrNot)
{
    const QString A = R"({"event_id":")" + U(a->id()) + R"("})";
    // Each use calls the tool again, so a kept order that missed a change would show as a stale
    // list.
    auto names = [&] { return column(call("list_contacts", A), "name"); };
    EXPECT_EQ(names(), QStringList({ "Zed Zulu", "alan Turing", "Ada Lovelace", "", "Grace Hopper" }));
    struct Step {
        std::function<void()> change;
        QStringList names;
    };
    // Most changes are left unsaved on purpose. Rank 0 moves Grace ahead of rank 1, and a rank of
    // -1 goes before that. Renaming Zed to "bea" keeps him at rank 1 but puts him behind "alan".
    // The final save must not alter the order already shown.
    const Step steps[] = {
        { [&] { grace->setRank(0); }, { "Grace Hopper", "Zed Zulu", "alan Turing", "Ada Lovelace", "" } },
        { [&] { zed->setFirstName(QStringLiteral("bea")); }, { "Grace Hopper", "alan Turing", "bea Zulu", "Ada Lovelace", "" } },
        { [&] { store.addContact(a, QStringLiteral("New"), QStringLiteral("One"), QString())->setRank(-1); },
          { "New One", "Grace Hopper", "alan Turing", "bea Zulu", "Ada Lovelace", "" } },
        { [&] { store.context()->remove(alan); }, { "New One", "Grace Hopper", "bea Zulu", "Ada Lovelace", "" } },
        { [&] { ada->setEvent(b); }, { "New One", "Grace Hopper", "bea Zulu", "" } },
        { [&] { store.context()->save(); }, { "New One", "Grace Hopper", "bea Zulu", "" } },
    };
    for (const Step& s : steps) {
        s.change();
        EXPECT_EQ(names(), s.names);
    }

    // A write that keeps the order shows in the rows listed before it.
    grace->setTitle(QStringLiteral("Admiral"));
    // Grace is second by now, at index 1. value() returns an empty string if the list is too
    // short, so a wrong list fails the check instead of ending the run.
    EXPECT_EQ(column(call("list_contacts", A), "title").value(1), QStringLiteral("Admiral"));
}

TEST_F(MCPToolHandlersTest, ListContactsPagesAndCaps)
{
    Event* big = store.addEvent(QStringLiteral("Big"), at("2026-05-01T00:00:00Z"));
    // The contacts are added without a save, so paging here works on pending records. Zero-padded
    // names make the order by name equal to the order of creation.
    for (int i = 0; i < 600; ++i) store.addContact(big, QStringLiteral("P%1").arg(i, 3, 10, QLatin1Char('0')), QString(), QString());
    // The object is left open on purpose; each case adds its members, if any, and the closing
    // brace.
    const QString E = R"({"event_id":")" + U(big->id()) + R"(")";
    struct Case {
        QString extra;
        qint64 count;
    };
    // Of 600 contacts, a call without a limit gives 100 and one asking for 1000 is held to 500. An
    // offset of 550 leaves only the last 50, and a negative limit falls back to 100.
    const Case cases[] = { { "}", 100 }, { R"(,"limit":1000})", 500 }, { R"(,"offset":550})", 50 }, { R"(,"limit":-1})", 100 } };
    for (const Case& k : cases) EXPECT_EQ(call("list_contacts", E + k.extra).count, k.count) << k.extra.toStdString();
}

TEST_F(MCPToolHandlersTest, ListContactsPagesStayFullWhenAnotherConnectionDeletes)
{
    // The list order (and the rows of what was listed) are kept between
    // calls; a contact deleted by another connection since then must neither
    // leave a page short while more contacts follow nor still be listed.
    const QString A = R"("event_id":")" + U(a->id()) + R"(")";
    // Asks for two contacts from an offset and also checks that the reported count equals the rows
    // really written, which would differ if a deleted contact were counted but skipped.
    auto page = [&](int offset) {
        const MCPToolCallResult r = call("list_contacts", "{" + A + QStringLiteral(R"(,"limit":2,"offset":%1})").arg(offset));
        EXPECT_EQ(r.count, column(r, "name").size());
        return column(r, "name");
    };
    struct Step {
        const char* name;
        std::function<void()> before; // what is listed before the delete
        Contact* deleted;
        int held;                     // the page that held it, asked first
        QList<QStringList> pages;     // from offset 0 on, two at a time
    };
    // First the nameless contact goes, at index 3 and so on page 1; Grace must move up to fill
    // that page, leaving the third one empty. Then alan goes, at index 1 of the four left, and Ada
    // moves up onto page 0.
    const Step steps[] = {
        { "a contact on a page not listed yet", [&] { page(0); }, nameless, 1,
          { { "Zed Zulu", "alan Turing" }, { "Ada Lovelace", "Grace Hopper" }, {} } },
        { "a contact whose row was listed", [&] { call("list_contacts", "{" + A + "}"); }, alan, 0,
          { { "Zed Zulu", "Ada Lovelace" }, { "Grace Hopper" } } },
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.before();
        // The row is deleted in the database behind the context's back, so the context gets no
        // change of its own from which to learn of it.
        store.execOnAnotherConnection(QStringLiteral("DELETE FROM \"Contact\" WHERE id = '%1'").arg(U(s.deleted->id())));
        // The page that held the contact is asked before any other, as a call for a different page
        // might refresh the kept order first and hide a short page.
        EXPECT_EQ(page(2 * s.held), s.pages[s.held]);
        for (int i = 0; i < int(s.pages.size()); ++i) EXPECT_EQ(page(2 * i), s.pages[i]) << "page " << i;
    }
}

TEST_F(MCPToolHandlersTest, SearchContactsAcrossEvents)
{
    struct Case {
        QString args;
        QStringList names;
    };
    // The order here is by last name, unlike the ranked order of list_contacts: an empty name
    // first, then Acme, Lovelace and Zulu. A limit of 0 is honoured and gives no rows. The e-mail
    // counts here, though list_contacts does not search it.
    const Case cases[] = {
        { R"({"query":"acme"})", { "", "Bob Acme", "Ada Lovelace", "Zed Zulu" } }, // last-name order
        { R"({"query":"acme","limit":1})", { "" } },
        { R"({"query":"acme","limit":0})", {} },
        { R"({"query":"BLETCHLEY"})", { "alan Turing" } }, // through the e-mail
        { R"({"query":"orphan"})", { "Orphan X" } },
        { R"({"query":"nobody"})", {} },
    };
    for (const Case& k : cases) {
        const MCPToolCallResult r = call("search_contacts", k.args);
        EXPECT_EQ(column(r, "name"), k.names) << k.args.toStdString();
        EXPECT_EQ(r.count, k.names.size());
    }
    // A search spans events, so a row names the contact's event. The contact without event has
    // neither event_id nor event_name, and nobody's missing e-mail or rating is written as null.
    EXPECT_EQ(call("search_contacts", R"({"query":"bob"})").text,
              QStringLiteral(R"([{"company":"Other","email":"bob@ACME.test","event_id":"%1","event_name":"CES","id":"%2","is_target":false,"name":"Bob Acme","status":"notMet"}])")
                  .arg(U(b->id()), U(bob->id())));
    EXPECT_EQ(call("search_contacts", R"({"query":"orphan"})").text,
              QStringLiteral(R"([{"company":"Solo","id":"%1","is_target":false,"name":"Orphan X","status":"notMet"}])").arg(U(orphan->id())));

    // 120 matches exceed both bounds: 25 rows come without a limit, and a request for 500 gets
    // 100.
    for (int i = 0; i < 120; ++i) store.addContact(c, QStringLiteral("Many"), QStringLiteral("M%1").arg(i), QString());
    EXPECT_EQ(call("search_contacts", R"({"query":"many"})").count, 25);
    EXPECT_EQ(call("search_contacts", R"({"query":"many","limit":500})").count, 100);
}

// search_contacts writes its rows from the store's values, list_contacts from
// the records: every field both show agrees, saved or not, through edits and a
// deletion.
TEST_F(MCPToolHandlersTest, SearchRowsAgreeWithListRows)
{
    // Only members that both tools write are compared; event_id, event_name and is_favorite appear
    // in just one of them.
    const char* shared[] = { "company", "email", "id", "interaction_rating", "is_target", "name", "status", "title" };
    auto rowsOf = [&](const MCPToolCallResult& r) {
        QHash<QString, QByteArray> rows; // id → the shared members as JSON, absent ones marked
        const JSONValue v = parseJson(r.text);
        if (!v.isArray()) return rows;
        for (const JSONValue& row : *v.asArray()) {
            QByteArray text;
            for (const char* key : shared) {
                const JSONValue* m = row.member(QLatin1StringView(key));
                // A missing member gets its own mark, so that one tool leaving out an empty title
                // while the other writes "" counts as a difference.
                text += QByteArray(key) + '=' + (m ? m->toJson().value_or("?") : QByteArray("<absent>")) + ';';
            }
            rows.insert(*row.member(QLatin1StringView("id"))->asString(), text);
        }
        return rows;
    };
    auto check = [&](const char* step) {
        QHash<QString, QByteArray> listed;
        for (Event* e : { a, b, c }) listed.insert(rowsOf(call("list_contacts", R"({"event_id":")" + U(e->id()) + R"("})")));
        // The letter "a" occurs in a searched field of every contact of the fixture, also after
        // the edits below, so one search with a high limit returns them all. A new contact without
        // that letter would break the size check.
        const QHash<QString, QByteArray> found = rowsOf(call("search_contacts", R"({"query":"a","limit":100})"));
        EXPECT_EQ(found.size(), listed.size() + 1) << step; // and the orphan, in no list
        // An id that the search did not return gives an empty value, which no row's text equals,
        // so a missing contact fails here too.
        for (auto it = listed.cbegin(); it != listed.cend(); ++it) EXPECT_EQ(found.value(it.key()), *it) << step;
    };
    check("unsaved");
    store.context()->save();
    check("saved");
    ada->setTitle(QStringLiteral("Chief \"Ops\""));
    ada->setInteractionRating(std::nullopt);
    // A status outside the known set is stored as raw text. What matters is that both tools show
    // the same for it.
    zed->setStatus(QStringLiteral("unheard-of"));
    grace->setCompany(QString());
    bob->setIsTarget(true);
    bob->setEmail(std::nullopt);
    store.context()->remove(alan);
    check("edited");
    store.context()->save();
    check("edited and saved");
    // The search must not find alan once his deletion is saved, through his last name or anything
    // else.
    EXPECT_FALSE(call("search_contacts", R"({"query":"turing"})").text.contains(U(alan->id())));
}

TEST_F(MCPToolHandlersTest, GetContact)
{
    // Only the required data: exactly the eight members, in key order.
    MCPToolCallResult r = call("get_contact", R"({"contact_id":")" + U(orphan->id()) + R"("})");
    EXPECT_EQ(r.text, QStringLiteral(R"({"company":"Solo","first_name":"Orphan","id":"%1","is_favorite":false,"is_target":false,"last_name":"X","source":"scanned","status":"notMet"})")
                          .arg(U(orphan->id())));
    EXPECT_EQ(r.count, 1);

    // The rating 0 is a value and must be shown, unlike an unset one. The values that follow probe
    // the same line between empty and absent.
    alan->setInteractionRating(0);
    alan->setAlsoMetBy({ QStringLiteral("Kim"), QString() });
    alan->setMetAt(at("2026-11-11T15:30:00.250Z"));
    alan->setLinkedinURL(QStringLiteral("https://linkedin.test/in/alan"));
    alan->setCompanyFounded(QStringLiteral("1936"));
    alan->setPhone(QString());
    alan->setOwnedBy(QStringLiteral("Sam"));
    r = call("get_contact", R"({"contact_id":")" + U(alan->id()) + R"("})");
    // An empty entry in also_met_by is kept, while the empty phone is left out. The blank company
    // is answered as "Unknown Company", and met_at loses its quarter of a second.
    EXPECT_EQ(r.text, QStringLiteral(R"({"also_met_by":["Kim",""],"company":"Unknown Company","company_founded":"1936","email":"alan@bletchley.test","event_id":"%1","event_name":"Web Summit","first_name":"alan","id":"%2","interaction_rating":0,"is_favorite":false,"is_target":false,"last_name":"Turing","linkedin_url":"https:\/\/linkedin.test\/in\/alan","met_at":"2026-11-11T15:30:00Z","owned_by":"Sam","source":"scanned","status":"met"})")
                          .arg(U(a->id()), U(alan->id())));
}

TEST_F(MCPToolHandlersTest, NotesTranscriptsAndCaptures)
{
    const QString ADA = R"({"contact_id":")" + U(ada->id()) + R"("})";
    MCPToolCallResult r = call("list_notes", ADA);
    EXPECT_EQ(r.count, 3);
    // Newest first, and each type picks its own text: the voice note shows its raw words because
    // the cleaned text is empty, the handwritten one prefers its cleaned text to the raw one, and
    // the text note shows what was typed.
    EXPECT_EQ(r.text, QStringLiteral(R"([{"created_at":"2026-02-03T10:00:00Z","id":"%1","language":"en","transcript":"raw words","type":"voice","updated_at":"2026-02-03T10:00:00Z"},)"
                                     R"({"content":"clean hw","created_at":"2026-02-02T10:00:00Z","id":"%2","type":"handwriting","updated_at":"2026-02-02T10:00:00Z"},)"
                                     R"({"content":"Met at booth","created_at":"2026-02-01T10:00:00Z","created_by":"Ann","id":"%3","type":"text","updated_at":"2026-02-01T10:00:00Z"}])")
                          .arg(U(voiceNote->id()), U(handNote->id()), U(textNote->id())));

    // A processed transcript that is set but empty hides the raw one.
    voiceNote->setTranscriptionProcessed(QString());
    EXPECT_EQ(call("list_notes", ADA).text.count(QStringLiteral("transcript")), 0);

    r = call("get_voice_transcript", R"({"note_id":")" + U(voiceNote->id()) + R"("})");
    // The cleaned flag decides here, so the empty cleaned text is written even though nothing is
    // in it. The processed transcript, also empty at this point, is left out.
    EXPECT_EQ(r.text, QStringLiteral(R"({"contact_id":"%1","contact_name":"Ada Lovelace","created_at":"2026-02-03T10:00:00Z","id":"%2","language":"en","transcription_cleaned":"","type":"voice"})")
                          .arg(U(ada->id()), U(voiceNote->id())));
    // Without the flag the cleaned text is not answered even though it now holds words; the
    // processed one appears instead. With its contact taken away the note can still be read, and
    // the row merely lacks both contact members.
    voiceNote->setIsAICleaned(false);
    voiceNote->setCleanedText(QStringLiteral("cleaned"));
    voiceNote->setTranscriptionProcessed(QStringLiteral("processed"));
    voiceNote->setContact(nullptr);
    EXPECT_EQ(call("get_voice_transcript", R"({"note_id":")" + U(voiceNote->id()) + R"("})").text,
              QStringLiteral(R"({"created_at":"2026-02-03T10:00:00Z","id":"%1","language":"en","transcription_processed":"processed","type":"voice"})")
                  .arg(U(voiceNote->id())));

    r = call("list_captures", ADA);
    EXPECT_EQ(r.count, 2);
    // The badge is a day younger and comes first. %1 stands in both rows, as a single arg() call
    // replaces each occurrence of a marker.
    EXPECT_EQ(r.text, QStringLiteral(R"([{"caption":"Badge","capture_type":"badge","captured_at":"2026-02-02T11:00:00Z","contact_id":"%1","contact_name":"Ada Lovelace","id":"%2","image_file_name":"b.jpg"},)"
                                     R"({"capture_type":"businessCard","captured_at":"2026-02-01T11:00:00Z","contact_id":"%1","contact_name":"Ada Lovelace","id":"%3","image_file_name":"","ocr_extracted_text":"ACME"}])")
                          .arg(U(ada->id()), U(badge->id()), U(card->id())));

    const QString ZED = R"({"contact_id":")" + U(zed->id()) + R"("})";
    // Zed exists but has neither notes nor captures, so the answer is an empty array. An unknown
    // contact is an error instead, as ErrorTexts shows.
    for (const char* tool : { "list_notes", "list_captures" }) {
        r = call(tool, ZED);
        EXPECT_EQ(r.text, "[]");
        EXPECT_FALSE(r.isError);
        EXPECT_EQ(r.count, 0);
    }
}

TEST_F(MCPToolHandlersTest, OpportunityDraftAndReportLists)
{
    struct Case {
        const char* tool;
        QString args;
        const char* column;
        QStringList values;
    };
    const QString A = U(a->id()), C = U(c->id()), ADA = U(ada->id());
    // The filters are optional, so an event_id that is malformed or of the wrong type is dropped
    // and the full list returned, whereas a valid id of an event without opportunities gives none.
    // The company matches any part in any case, the draft status only as a whole.
    const Case cases[] = {
        { "list_opportunities", QString(), "title", { "Loose", "Deal 3", "Deal 2", "Deal 1" } },
        { "list_opportunities", R"({"company":"ACME"})", "title", { "Deal 2", "Deal 1" } },
        { "list_opportunities", R"({"company":""})", "title", { "Loose", "Deal 3", "Deal 2", "Deal 1" } },
        { "list_opportunities", R"({"event_id":")" + A + R"(","company":"navy"})", "title", { "Deal 3" } },
        { "list_opportunities", R"({"event_id":"not-a-uuid"})", "title", { "Loose", "Deal 3", "Deal 2", "Deal 1" } },
        { "list_opportunities", R"({"event_id":")" + C + R"("})", "title", {} },
        { "list_drafts", QString(), "status", { "approved", "approved", "draft" } },
        { "list_drafts", R"({"status":"Approved"})", "status", {} },
        { "list_drafts", R"({"status":"approved"})", "id", { U(d3->id()), U(d2->id()) } },
        { "list_drafts", R"({"contact_id":")" + ADA + R"(","status":"draft"})", "id", { U(d1->id()) } },
        { "list_reports", QString(), "report_content", { "Report B", "Report A" } },
        { "list_reports", R"({"event_id":")" + A + R"("})", "report_content", { "Report A" } },
        { "list_reports", R"({"event_id":7})", "report_content", { "Report B", "Report A" } },
    };
    for (const Case& k : cases) {
        const MCPToolCallResult r = call(k.tool, k.args);
        EXPECT_EQ(column(r, k.column), k.values) << k.tool << " " << k.args.toStdString();
        EXPECT_EQ(r.count, k.values.size());
        EXPECT_FALSE(r.isError);
    }

    const JSONValue opportunities = parseJson(call("list_opportunities").text);
    // Deal 1 is the oldest and so the last row. The stored 1000.0 is written as 1000, Zed has no
    // role member because none was set, and the stakeholder without a contact is absent.
    EXPECT_EQ((*opportunities.asArray())[3].toJson().value(),
              QStringLiteral(R"({"company":"Acme Corp","confidence":"High","created_at":"2026-01-10T10:00:00Z","currency":"USD","event_id":"%1","event_name":"Web Summit","id":"%2","next_step":"","notes":"clean","stage":"Exploring","stakeholders":[{"contact_id":"%3","contact_name":"Ada Lovelace","role":"Champion"},{"contact_id":"%4","contact_name":"Zed Zulu"}],"timeline":"This quarter","title":"Deal 1","value":1000})")
                  .arg(U(a->id()), U(o1->id()), U(ada->id()), U(zed->id()))
                  .toUtf8());
    // The newest one has no event, value, notes or stakeholders, and none of these appears. The
    // empty next_step does, so it belongs to the members that are written in any case.
    EXPECT_EQ((*opportunities.asArray())[0].toJson().value(),
              QStringLiteral(R"({"company":"Nowhere","created_at":"2026-01-13T10:00:00Z","currency":"USD","id":"%1","next_step":"","stage":"Exploring","title":"Loose"})")
                  .arg(U(o4->id())).toUtf8());

    const JSONValue drafts = parseJson(call("list_drafts").text);
    // The second row is d2: the newest draft, d3, stands before it. edited_at is there because
    // SetUp set it.
    EXPECT_EQ((*drafts.asArray())[1].toJson().value(),
              QStringLiteral(R"({"body":"Body","contact_id":"%1","contact_name":"Ada Lovelace","edited_at":"2026-03-02T12:00:00Z","generated_at":"2026-03-02T10:00:00Z","id":"%2","language":"en","status":"approved","subject":"Hi","tone":"warm"})")
                  .arg(U(ada->id()), U(d2->id())).toUtf8());
    // d3 has no contact, and the member must be missing altogether instead of being null.
    EXPECT_EQ((*drafts.asArray())[0].member("contact_id"), nullptr);
    // The rows are written straight into the text: byte for byte what the
    // JSON layer writes for the same value (key order, escapes, members left
    // out), with and without a contact, edited date or filter.
    d1->setSubject(QString::fromUtf8("\"Hi\" / \\ \n \xf0\x9f\x98\x80"));
    d1->setEditedAt(at("2026-03-05T08:00:00Z"));
    // Parsing the answer and writing it again must not change a byte. That fails if hand-written
    // members are out of key order or a character is escaped differently.
    for (const QString& args : { QString(), QStringLiteral(R"({"status":"draft"})"), R"({"contact_id":")" + ADA + R"("})" }) {
        const MCPToolCallResult r = call("list_drafts", args);
        EXPECT_EQ(parseJson(r.text).toJson().value(), r.text.toUtf8()) << args.toStdString();
    }

    EXPECT_EQ(call("list_reports", R"({"event_id":")" + A + R"("})").text,
              QStringLiteral(R"([{"detail_level":"detailed","event_id":"%1","event_name":"Web Summit","generated_at":"2026-04-01T10:00:00Z","id":"%2","report_content":"Report A","report_type":"event","selected_sections":"[\"executiveSummary\",\"keyThemes\"]"}])")
                  .arg(U(a->id()), U(r1->id())));
}

// list_drafts reads drafts and their contacts' names by projection: unsaved
// changes of either show at once, and a deleted contact leaves its drafts
// without one.
TEST_F(MCPToolHandlersTest, DraftRowsFollowUnsavedChanges)
{
    // Joins subject, status and contact name of each draft into one text, with "-" where there is
    // no contact, so that a step can state its expected rows in a line.
    const auto rows = [&](const QString& args) {
        QStringList out;
        const JSONValue v = parseJson(call("list_drafts", args).text);
        for (const JSONValue& row : *v.asArray()) {
            const JSONValue* name = row.member("contact_name");
            out << *row.member("subject")->asString() + QLatin1Char('/') + *row.member("status")->asString() + QLatin1Char('/')
                       + (name ? *name->asString() : QStringLiteral("-"));
        }
        return out;
    };
    // Built while Ada still exists, because the filter is used once more after she has been
    // removed.
    const QString ofAda = R"({"contact_id":")" + U(ada->id()) + R"("})";
    struct Step {
        std::function<void()> change;
        QString args;
        QStringList rows;
    };
    // Each step adds to the ones before it. Renaming Ada changes both of her drafts; giving d3 to
    // Zed and marking d2 as sent leaves d3 as the only approved one. After Ada's removal her
    // drafts stay with "-" as the name, and filtering by her old id gives an empty list.
    const Step steps[] = {
        { [] {}, QString(), { "Hi/approved/-", "Hi/approved/Ada Lovelace", "Hi/draft/Ada Lovelace" } },
        { [&] { ada->setFirstName(QStringLiteral("Augusta")); d1->setSubject(QStringLiteral("Hello")); }, ofAda,
          { "Hi/approved/Augusta Lovelace", "Hello/draft/Augusta Lovelace" } },
        { [&] { d3->setContact(zed); d2->setStatus(QStringLiteral("sent")); }, R"({"status":"approved"})", { "Hi/approved/Zed Zulu" } },
        { [&] { ASSERT_TRUE(store.context()->save()); }, QString(),
          { "Hi/approved/Zed Zulu", "Hi/sent/Augusta Lovelace", "Hello/draft/Augusta Lovelace" } },
        { [&] { store.context()->remove(ada); }, QString(), { "Hi/approved/Zed Zulu", "Hi/sent/-", "Hello/draft/-" } },
        { [] {}, ofAda, {} },
        { [&] { auto* d = new FollowUpDraft(QStringLiteral("New"), QStringLiteral("B"), FollowUpDraft::Tone::warm,
                                            QStringLiteral("en"), std::nullopt, bob);
                // March 4 is later than any other draft, so the new one has to appear first
                // although it was added last.
                d->setGeneratedAt(at("2026-03-04T10:00:00Z"));
                store.context()->insert(d); },
          QString(), { "New/draft/Bob Acme", "Hi/approved/Zed Zulu", "Hi/sent/-", "Hello/draft/-" } },
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(rows(step.args), step.rows) << step.args.toStdString();
    }
}

TEST_F(MCPToolHandlersTest, CreateNote)
{
    // Removes the stored device id so that the first create_note below has to make one, whatever
    // earlier runs left behind.
    deleteKeychainItem(QString::fromLatin1(deviceUUIDAccount));
    AppSettings::shared().setDisplayName(QStringLiteral("Marie"));
    const QString ADA = U(ada->id());
    struct Case {
        const char* typeMember;
        ContactNote::NoteType stored;
    };
    // The type must be one of the known words in exact case. "Voice" or a number does not refuse
    // the call but falls back to a text note.
    const Case cases[] = {
        { "", ContactNote::NoteType::text },
        { R"(,"type":"Voice")", ContactNote::NoteType::text },
        { R"(,"type":7)", ContactNote::NoteType::text },
        { R"(,"type":"handwriting")", ContactNote::NoteType::handwriting },
        { R"(,"type":"voice")", ContactNote::NoteType::voice },
    };
    QSet<QString> devices;
    for (const Case& k : cases) {
        // The contact's id is sent in lower case, which must find the same contact as the
        // upper-case form that the tools write.
        const MCPToolCallResult r = call("create_note", R"({"contact_id":")" + ADA.toLower() + R"(","text":"Follow up / call")" + k.typeMember + "}");
        ASSERT_FALSE(r.isError) << r.text.toStdString();
        EXPECT_EQ(r.count, 1);
        // The id is made during the call, so it is read from the answer first and then used to
        // check the whole text and to find the record.
        const QString id = *parseJson(r.text).member("noteId")->asString();
        EXPECT_EQ(r.text, QStringLiteral(R"({"noteId":"%1","success":true})").arg(id));
        ContactNote* n = nullptr;
        for (ContactNote* x : ada->notes())
            if (U(x->id()) == id) n = x;
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->noteTypeValue(), k.stored) << k.typeMember;
        // The given text goes into textContent for every type, so a voice or handwriting note made
        // this way has no raw transcription or recognized text.
        EXPECT_EQ(n->textContent(), std::optional<QString>(QStringLiteral("Follow up / call")));
        EXPECT_FALSE(n->rawOCRText());
        EXPECT_FALSE(n->transcriptionRaw());
        EXPECT_EQ(n->createdByName(), std::optional<QString>(QStringLiteral("Marie")));
        // A note without a device id adds an empty string to the set, which would then either hold
        // a second entry or differ from the stored id.
        devices.insert(n->createdByDeviceID().value_or(QString()));
    }
    // Nothing may be left pending: the tool saves its note itself.
    EXPECT_FALSE(store.context()->hasChanges());
    EXPECT_EQ(devices.size(), 1); // the first note made the device id; all share it
    // The fallback "?" makes a missing keychain entry differ from the id on the notes, so the
    // check cannot pass by comparing two empty values.
    EXPECT_EQ(*devices.begin(), readKeychainString(QString::fromLatin1(deviceUUIDAccount)).value_or(QStringLiteral("?")));

    // With no display name set the note carries no author name, only the device.
    AppSettings::shared().setDisplayName(QString());
    const MCPToolCallResult nameless = call("create_note", R"({"contact_id":")" + ADA + R"(","text":"No name"})");
    ASSERT_FALSE(nameless.isError) << nameless.text.toStdString();
    const QString namelessId = *parseJson(nameless.text).member("noteId")->asString();
    ContactNote* bare = nullptr;
    for (ContactNote* x : ada->notes())
        if (U(x->id()) == namelessId) bare = x;
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->createdByName(), std::nullopt);
    // The author depends on the setting, the device does not: the note carries the same id as
    // those made under a name.
    EXPECT_EQ(bare->createdByDeviceID(), std::optional<QString>(*devices.begin()));
}

TEST_F(MCPToolHandlersTest, UpdateContactStatus)
{
    const QString GRACE = R"({"contact_id":")" + U(grace->id()) + R"(")";
    struct Step {
        QString extra;
        const char* text;
        Contact::MeetingStatus status;
        std::optional<int> rating;
    };
    // The steps run in order on the same contact. A rating of 3 given once survives the calls that
    // leave it out or send 4.5 or "4", as those are ignored; the answer then repeats the stored 3.
    // Whole numbers out of range are refused instead, see ErrorTexts.
    const Step steps[] = {
        { R"(,"status":"met","rating":3})", R"({"rating":3,"status":"met","success":true})", Contact::MeetingStatus::met, 3 },
        { R"(,"status":"notMet"})", R"({"rating":3,"status":"notMet","success":true})", Contact::MeetingStatus::notMet, 3 },
        { R"(,"status":"noShow","rating":4.5})", R"({"rating":3,"status":"noShow","success":true})", Contact::MeetingStatus::noShow, 3 },
        { R"(,"status":"declined","rating":"4"})", R"({"rating":3,"status":"declined","success":true})", Contact::MeetingStatus::declined, 3 },
        { R"(,"status":"met","rating":5})", R"({"rating":5,"status":"met","success":true})", Contact::MeetingStatus::met, 5 },
    };
    std::optional<QDateTime> firstMet;
    for (const Step& s : steps) {
        const MCPToolCallResult r = call("update_contact_status", GRACE + s.extra);
        EXPECT_EQ(r.text.toStdString(), s.text) << s.extra.toStdString();
        EXPECT_EQ(grace->statusValue(), s.status);
        EXPECT_EQ(grace->interactionRating(), s.rating);
        // Keeps the time set by the first "met". The last step says "met" again after other
        // statuses, and the time must still be this one.
        if (!firstMet) firstMet = grace->metAt();
        EXPECT_TRUE(grace->metAt()); // set by the first "met", never cleared nor moved
        EXPECT_EQ(grace->metAt(), firstMet);
    }
    const MCPToolCallResult r = call("update_contact_status", R"({"contact_id":")" + U(bob->id()) + R"(","status":"declined"})");
    // Bob has no rating and none was sent, so the answer has no rating member. Never having been
    // met, he gets no time either.
    EXPECT_EQ(r.text, R"({"status":"declined","success":true})");
    EXPECT_FALSE(bob->metAt());
    EXPECT_FALSE(store.context()->hasChanges());
}

TEST_F(MCPToolHandlersTest, CreateAndUpdateOpportunity)
{
    const QString C = R"({"event_id":")" + U(c->id()) + R"(","title":"New","company_name":"Co")";
    struct Case {
        QString extra;
        const char* currency;
        const char* stage;
        std::optional<double> value;
        std::optional<QString> notes;
    };
    // Without a currency the tool stores EUR, unlike the fixture's opportunities, whose rows show
    // USD. An empty currency is taken as given, but a number is ignored and EUR used; likewise the
    // text "5000" is no value and leaves it unset.
    const Case cases[] = {
        { "}", "EUR", "Exploring", std::nullopt, std::nullopt },
        { R"(,"value":5000,"currency":"","stage":"Won","notes":"n"})", "", "Won", 5000.0, QStringLiteral("n") },
        { R"(,"value":"5000","currency":7})", "EUR", "Exploring", std::nullopt, std::nullopt },
        { R"(,"value":12.25})", "EUR", "Exploring", 12.25, std::nullopt },
    };
    for (const Case& k : cases) {
        const MCPToolCallResult r = call("create_opportunity", C + k.extra);
        ASSERT_FALSE(r.isError) << r.text.toStdString();
        const QString id = *parseJson(r.text).member("opportunityId")->asString();
        EXPECT_EQ(r.text, QStringLiteral(R"({"opportunityId":"%1","success":true})").arg(id));
        Opportunity* o = nullptr;
        for (Opportunity* x : c->opportunities())
            if (U(x->id()) == id) o = x;
        // Looking through the event's own opportunities also proves that the new record was linked
        // to it. The check is fatal since the lines below use the pointer.
        ASSERT_NE(o, nullptr) << k.extra.toStdString();
        EXPECT_EQ(o->currency().toStdString(), k.currency);
        EXPECT_EQ(o->stage().toStdString(), k.stage);
        EXPECT_EQ(o->value(), k.value);
        EXPECT_EQ(o->notes(), k.notes);
        EXPECT_EQ(o->nextStep(), "");
        EXPECT_FALSE(o->suggestedByAI());
    }
    // The event had none before, so each case must have added exactly one.
    EXPECT_EQ(c->opportunities().size(), 4);

    const QString O = R"({"opportunity_id":")" + U(o2->id()) + R"(")";
    const QDateTime before = o2->updatedAt();
    // The two times are compared for strictly later, so a few milliseconds must pass or both could
    // read the same.
    QThread::msleep(5);
    // Even an update that names no field succeeds and moves updatedAt.
    EXPECT_EQ(call("update_opportunity", O + "}").text, R"({"success":true})");
    EXPECT_GT(o2->updatedAt(), before);
    EXPECT_EQ(o2->title(), "Deal 2");
    // An empty title is applied as a new value, whereas null for the value means nothing was
    // given: the 2500.5 from SetUp must remain.
    EXPECT_EQ(call("update_opportunity", O + R"(,"title":"","value":null,"stage":"Won","notes":"x","next_step":"Call"})").text, R"({"success":true})");
    EXPECT_EQ(o2->title(), "");
    EXPECT_EQ(o2->value(), std::optional<double>(2500.5));
    EXPECT_EQ(o2->stage(), "Won");
    EXPECT_EQ(o2->notes(), std::optional<QString>(QStringLiteral("x")));
    EXPECT_EQ(o2->nextStep(), "Call");
    call("update_opportunity", O + R"(,"value":7})");
    EXPECT_EQ(o2->value(), std::optional<double>(7.0));
    EXPECT_FALSE(store.context()->hasChanges());
}

TEST_F(MCPToolHandlersTest, FailedSavesLeaveNoTrace)
{
    // The records are counted before any call, so both a leftover after a failure and a double
    // insert after the retry show as a wrong number.
    const int notesBefore = int(store.context()->fetch<ContactNote>().size());
    const int opportunitiesBefore = int(store.context()->fetch<Opportunity>().size());
    // All three tables refuse writes, as the four calls insert or update rows in them.
    store.failWrites(QStringLiteral("ContactNote"), QStringLiteral("disk is full"));
    store.failWrites(QStringLiteral("Contact"), QStringLiteral("disk is full"));
    store.failWrites(QStringLiteral("Opportunity"), QStringLiteral("disk is full"));

    const QString ADA = U(ada->id());
    struct Case {
        const char* tool;
        QString args;
    };
    // The retry below picks the first and third entry by index, so their positions matter.
    const Case cases[] = {
        { "create_note", R"({"contact_id":")" + ADA + R"(","text":"x"})" },
        { "update_contact_status", R"({"contact_id":")" + ADA + R"(","status":"noShow","rating":1})" },
        { "create_opportunity", R"({"event_id":")" + U(a->id()) + R"(","title":"T","company_name":"C"})" },
        { "update_opportunity", R"({"opportunity_id":")" + U(o1->id()) + R"(","title":"Changed","value":1})" },
    };
    for (const Case& k : cases) {
        const MCPToolCallResult r = call(k.tool, k.args);
        EXPECT_TRUE(r.isError);
        EXPECT_EQ(r.count, 0);
        const JSONValue v = parseJson(r.text); // one valid JSON object whatever the store said
        ASSERT_TRUE(v.member("error")) << r.text.toStdString();
        // Every write says it in the same words: why, and that nothing was saved.
        EXPECT_EQ(*v.member("error")->asString(),
                  mcpWriteFailurePrefix(k.tool) + refusal::failedSave(QStringLiteral("disk is full")))
            << r.text.toStdString();
    }
    // Nothing of the failed calls is left in the context...
    EXPECT_EQ(store.context()->fetch<ContactNote>().size(), notesBefore);
    EXPECT_EQ(store.context()->fetch<Opportunity>().size(), opportunitiesBefore);
    // The failed calls had asked for noShow with rating 1, and for the title "Changed" with value
    // 1. Records that existed before must be back at their old values, not just unsaved.
    EXPECT_EQ(ada->statusValue(), Contact::MeetingStatus::met);
    EXPECT_EQ(ada->interactionRating(), std::optional<int>(4));
    EXPECT_EQ(o1->title(), "Deal 1");
    EXPECT_EQ(o1->value(), std::optional<double>(1000.0));

    // ...so a retry once the store works again creates exactly one record.
    store.allowWrites(QStringLiteral("ContactNote"));
    store.allowWrites(QStringLiteral("Contact"));
    store.allowWrites(QStringLiteral("Opportunity"));
    EXPECT_FALSE(call("create_note", cases[0].args).isError);
    EXPECT_FALSE(call("create_opportunity", cases[2].args).isError);
    // Had the failed note stayed pending, this save would have stored it together with the new one
    // and the count would be two higher.
    EXPECT_EQ(store.context()->fetch<ContactNote>().size(), notesBefore + 1);
    EXPECT_EQ(store.context()->fetch<Opportunity>().size(), opportunitiesBefore + 1);
}

TEST_F(MCPToolHandlersTest, AWriteBehindAnEditThatCannotBeSavedIsRefusedAndTheEditKept)
{
    // The user changed Ada and the automatic save has not run: that edit is
    // saved on its own first. It fails, so the note is not made at all; the
    // edit still waits, and is stored once the store takes writes.
    ASSERT_FALSE(store.context()->hasChanges());
    // Rows in the database are counted apart from the notes held in memory, so the end of the test
    // can tell a note that was stored from one that merely exists.
    const qint64 storedNotes = store.storedRows(QStringLiteral("ContactNote"));
    ada->setTitle(QStringLiteral("CTO"));
    const int notesBefore = int(ada->notes().size());
    // Only the contact's table refuses writes; notes could still be stored. The refusal therefore
    // comes from Ada's waiting edit and not from the note itself.
    store.failWrites(QStringLiteral("Contact"), QStringLiteral("disk is full"));
    const QString args = R"({"contact_id":")" + U(ada->id()) + R"(","text":"Call back"})";
    const MCPToolCallResult refused = call("create_note", args);
    EXPECT_TRUE(refused.isError);
    // The caller reads the note's own failure prefix even though the edit is what could not be
    // saved, together with the store's reason.
    EXPECT_TRUE(refused.text.contains(QStringLiteral("Failed to save note: ") + refusal::failedSave(QStringLiteral("disk is full"))))
        << refused.text.toStdString();
    EXPECT_EQ(ada->notes().size(), notesBefore);
    // Undoing the failed call by dropping everything pending would lose the user's title. It must
    // still be set, and still be waiting to be saved.
    EXPECT_TRUE(store.context()->hasChanges());
    EXPECT_EQ(ada->title(), std::optional<QString>(QStringLiteral("CTO")));

    store.allowWrites(QStringLiteral("Contact"));
    // The same call now goes through, and afterwards nothing is pending, so the title was saved
    // along with the note.
    EXPECT_FALSE(call("create_note", args).isError);
    EXPECT_FALSE(store.context()->hasChanges());
    EXPECT_EQ(ada->notes().size(), notesBefore + 1);
    EXPECT_EQ(store.storedRows(QStringLiteral("ContactNote")), storedNotes + 1);
}

TEST(MCPToolConventions, IdentifiersDatesAndUnwritableResults)
{
    struct Case {
        const char* text;
        bool valid;
    };
    // Only the 36-character form with hyphens is an id, in either case. The all-zero id is valid
    // too: parseUUID reports failure through the optional, not through a null QUuid, so the two
    // stay apart.
    const Case cases[] = {
        { "6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b", true },  { "6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B", true },
        { "00000000-0000-0000-0000-000000000000", true },  { "{6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b}", false },
        { "6f1c2a3b4d5e4f608a9b0c1d2e3f4a5b", false },     { " 6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b", false },
        { "6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5g", false }, { "", false },
    };
    for (const Case& c : cases) EXPECT_EQ(MCPToolHandlers::parseUUID(QString::fromLatin1(c.text)).has_value(), c.valid) << c.text;
    EXPECT_EQ(uuidText(QUuid::fromString(QStringLiteral("6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b"))),
              "6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B");
    // The time is moved to UTC, and .999 is cut off instead of being rounded up to 22:00:00.
    EXPECT_EQ(MCPToolHandlers::iso8601(at("2026-07-04T23:59:59.999+02:00")), "2026-07-04T21:59:59Z");

    // NaN has no form in JSON, so the array cannot be written. The answer becomes the text null
    // marked as an error, and the passed count of 1 is replaced by 0.
    const MCPToolCallResult r = MCPToolHandlers::jsonText(JSONValue(JSONValue::Array{ JSONValue(std::nan("")) }), 1);
    EXPECT_EQ(r.text, "null");
    EXPECT_TRUE(r.isError);
    EXPECT_EQ(r.count, 0);
    // No rows still make a complete array, which a client can parse like any other list.
    EXPECT_EQ(MCPToolHandlers::jsonRowsText({}, 0).text, "[]");
}
