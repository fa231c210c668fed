// The follow-up prompt's wording and sections, and the split of AI replies.
#include "model/Contact.h"
#include "model/ContactNote.h"
#include "model/Event.h"
#include "model/ModelTestSupport.h"
#include "model/Opportunity.h"
#include "platform/Keychain.h"
#include "sync/FollowUpPrompt.h"

#include <QLocale>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

using qm::Event;
using qm::Contact;
using qm::ContactNote;
using qm::Opportunity;
using qm::FollowUpDraft;

namespace {

using qm::FollowUpReply;
using Tone = FollowUpDraft::Tone;

// The trailing Z in the literals used here makes this a UTC time. Text that does not parse gives
// an invalid QDateTime, with no error.
QDateTime isoTime(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate); }

// One entry per line of the prompt; neighbouring literals without a comma between them join into a
// single entry. body() cuts off as many lines as this list holds, so a line added to the prompt's
// opening has to be added here too. The entry at index 4 is the neutral tone's.
const QStringList header = {
    "Write a short B2B follow-up email for a contact I met at WebSummit. This is a first draft the user will edit "
    "before sending.",
    "",
    "Rules:",
    "- 250 words maximum",
    "- Write in a straightforward professional tone — clear and direct.",
    "- Do NOT include a signature, sign-off name, or closing like \"Best regards, [Name]\" — the user sends from their "
    "own email client",
    "- Do NOT put the sender's name in the subject line — keep the subject about the topic or event, not who is "
    "writing",
    "- Reference specific details from the notes — avoid generic filler",
    "- If notes are thin, keep the email shorter rather than padding",
    "- Avoid em-dashes (—). Use commas, periods, or semicolons instead",
    "",
    "CONTACT:",
};
// Starts with the blank line that ends the section before it, so what body() returns does not
// include that blank.
const QStringList footer = { "", "Format your response exactly as:", "", "SUBJECT: [subject line]", "---",
                             "[email body — no signature]" };

class FollowUpPromptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Put in before the store opens, so that keychain use from here on meets the in-memory
        // backend and not the machine's own keychain.
        qm::setKeychainBackend(qm::makeMemoryKeychainBackend());
        // The default locale holds for the whole process. Fixing it keeps text formatted through
        // it, such as a date, the same on machines set to other languages.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ctx = store.open();
        event = new Event(QUuid::createUuid(), QStringLiteral("WebSummit"), {}, {}, {}, {}, isoTime("2025-01-01T00:00:00Z"),
                          isoTime("2025-01-01T00:00:00Z"));
        ctx->insert(event);
        // Only the name is given. Tests that set nothing more therefore expect "Unknown Company"
        // on the contact line.
        contact = new Contact(Contact::Fields{ .id = QUuid::createUuid(), .event = event, .firstName = "Ann",
                                               .lastName = "Lee" });
        ctx->insert(contact);
    }
    void TearDown() override
    {
        // The default locale would otherwise carry over into later tests of the same process. It
        // goes back to the system's, not to a default that was set before SetUp.
        QLocale::setDefault(QLocale::system());
        qm::setKeychainBackend(nullptr);
    }

    // The text counts for text notes only, and raw only for voice and handwriting notes, where it
    // goes to the transcription or the OCR field; given for another type, either is silently
    // dropped. Absent and empty are different inputs here: {} leaves a field unset, QString() sets
    // it to empty text.
    void addNote(ContactNote::NoteType type, const char* created, std::optional<QString> text,
                 std::optional<QString> cleaned = {}, std::optional<QString> raw = {})
    {
        // Both times get the same value, so the order the tests expect holds whichever of the two
        // the prompt sorts by.
        auto* n = new ContactNote(QUuid::createUuid(), QUuid::createUuid(), contact, isoTime(created), isoTime(created), type,
                                  type == ContactNote::NoteType::text ? text : std::nullopt);
        n->setCleanedText(cleaned);
        if (type == ContactNote::NoteType::voice) n->setTranscriptionRaw(raw);
        if (type == ContactNote::NoteType::handwriting) n->setRawOCRText(raw);
        ctx->insert(n);
    }
    void addOpportunity(const char* company, const char* title, std::optional<double> value = {},
                        const char* currency = "USD")
    {
        // The constructor takes the title before the company, the reverse of this helper's order.
        // Both are strings, so swapping them would still compile.
        auto* o = new Opportunity(QString::fromUtf8(title), QString::fromUtf8(company), event);
        o->setValue(value);
        o->setCurrency(QString::fromLatin1(currency));
        ctx->insert(o);
    }
    // The lines between "CONTACT:" and the closing format request.
    QStringList body(Tone tone = Tone::neutral)
    {
        // split() keeps empty parts, so blank lines stay as empty entries and positions match the
        // prompt's lines. A value of several lines, such as an action plan, becomes several
        // entries.
        const QStringList lines = qm::buildFollowUpPrompt(*contact, *event, tone).split('\n');
        // Only the first four lines are compared, because the fifth changes with the tone.
        EXPECT_EQ(lines.mid(0, header.size()).mid(0, 4), header.mid(0, 4));
        EXPECT_EQ(lines.mid(lines.size() - footer.size()), footer);
        // For the bare contact the prompt has 21 lines: 12 of header, 6 of footer, and the 3
        // between them that are returned.
        return lines.mid(header.size(), lines.size() - header.size() - footer.size());
    }

    qm::test::TempStore store;
    // These three are set in SetUp, and the fixture does not delete them.
    qm::ModelContext* ctx = nullptr;
    Event* event = nullptr;
    Contact* contact = nullptr;
};

// Compares the whole text, and so covers the header lines after the fifth, which body() does not
// look at.
TEST_F(FollowUpPromptTest, NameOnlyContactGivesTheBareFrame)
{
    const QString prompt = qm::buildFollowUpPrompt(*contact, *event, Tone::neutral);
    EXPECT_EQ(prompt, (header + QStringList{ "Ann Lee at Unknown Company", "", "MEETING:" } + footer).join('\n'));
    EXPECT_FALSE(prompt.endsWith('\n'));
}

TEST_F(FollowUpPromptTest, ToneSentence)
{
    const std::pair<Tone, QString> cases[] = {
        { Tone::warm, "- Write in a warm, personable tone — friendly but professional." },
        { Tone::neutral, "- Write in a straightforward professional tone — clear and direct." },
        { Tone::formal, "- Write in a formal business tone — polished and respectful." },
    };
    // Index 4 follows the opening sentence, a blank line, "Rules:" and the word limit.
    for (const auto& [tone, line] : cases)
        EXPECT_EQ(qm::buildFollowUpPrompt(*contact, *event, tone).split('\n').at(4), line);
}

TEST_F(FollowUpPromptTest, ContactCompanyAndAboutLines)
{
    struct Case {
        const char* name;
        std::function<void(Contact*)> set;
        QStringList expected; // the lines before the blank line that precedes "MEETING:"
    };
    // QString() is a present but empty value, unlike an unset one: an empty company industry hides
    // "Retail", an unset one lets it through. The summary is trimmed and cut after its first full
    // stop, with inner tabs kept, so ".NET shop. Big." leaves just "."; a summary without a full
    // stop gets one added.
    const Case cases[] = {
        { "title and company", [](Contact* c) { c->setTitle(QString("CTO")); c->setCompany("Acme"); },
          { "Ann Lee, CTO at Acme" } },
        { "empty title", [](Contact* c) { c->setTitle(QString()); c->setCompany("Acme"); }, { "Ann Lee at Acme" } },
        { "industry and size",
          [](Contact* c) { c->setCompanyIndustry(QString("SaaS")); c->setCompanySize(QString("51-200")); },
          { "Ann Lee at Unknown Company", "Company: SaaS · 51-200 employees" } },
        { "empty company industry does not fall back",
          [](Contact* c) { c->setCompanyIndustry(QString()); c->setIndustry(QString("Retail")); c->setCompanySize(QString("51-200")); },
          { "Ann Lee at Unknown Company", "Company: 51-200 employees" } },
        { "absent company industry falls back", [](Contact* c) { c->setIndustry(QString("Retail")); },
          { "Ann Lee at Unknown Company", "Company: Retail" } },
        { "empty size and industry", [](Contact* c) { c->setIndustry(QString()); c->setCompanySize(QString()); },
          { "Ann Lee at Unknown Company" } },
        { "two sentences", [](Contact* c) { c->setCompanySummary(QString("  Makes\tbolts. Sells nuts.")); },
          { "Ann Lee at Unknown Company", "About: Makes\tbolts." } },
        { "no full stop", [](Contact* c) { c->setCompanySummary(QString("Makes bolts")); },
          { "Ann Lee at Unknown Company", "About: Makes bolts." } },
        { "leading full stop", [](Contact* c) { c->setCompanySummary(QString(".NET shop. Big.")); },
          { "Ann Lee at Unknown Company", "About: ." } },
        { "empty summary", [](Contact* c) { c->setCompanySummary(QString()); }, { "Ann Lee at Unknown Company" } },
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // The cases share one contact, so what an earlier case set must be cleared first. A new
        // case that sets another field needs its reset here as well.
        contact->setTitle(std::nullopt);
        contact->setCompany(QString());
        contact->setCompanyIndustry(std::nullopt);
        contact->setIndustry(std::nullopt);
        contact->setCompanySize(std::nullopt);
        contact->setCompanySummary(std::nullopt);
        tc.set(contact);
        // The outer parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(body(), (tc.expected + QStringList{ "", "MEETING:" }));
    }
}

TEST_F(FollowUpPromptTest, MeetingLines)
{
    // Noon UTC falls on 5 March in zones less than twelve hours from UTC, so the expected date
    // does not hang on the machine's zone there.
    contact->setMetAt(isoTime("2025-03-05T12:00:00Z"));
    contact->setInteractionRating(4);
    EXPECT_EQ(body(), (QStringList{ "Ann Lee at Unknown Company", "", "MEETING:", "Met: Mar 5, 2025",
                                    "Interaction rating: 4/5" }));
}

TEST_F(FollowUpPromptTest, NotesNewestFirstWithTheirFallbacks)
{
    // Added out of date order (1, 3, 2 March), so that listing them as inserted would fail.
    addNote(ContactNote::NoteType::text, "2025-03-01T10:00:00Z", QString("oldest"));
    addNote(ContactNote::NoteType::voice, "2025-03-03T10:00:00Z", {}, {}, QString("raw transcript"));
    addNote(ContactNote::NoteType::handwriting, "2025-03-02T10:00:00Z", {}, {}, QString("ocr text"));
    // An empty cleaned text does not fall back; a blank-only text is kept.
    addNote(ContactNote::NoteType::voice, "2025-03-04T10:00:00Z", {}, QString(), QString("ignored raw"));
    addNote(ContactNote::NoteType::text, "2025-03-05T10:00:00Z", QString("  "));
    // A note with no text at all leaves no line, not even a blank one.
    addNote(ContactNote::NoteType::text, "2025-03-06T10:00:00Z", std::nullopt);
    EXPECT_EQ(body(), (QStringList{ "Ann Lee at Unknown Company", "", "MEETING:", "", "MY NOTES:",
                                    "  ", "raw transcript", "ocr text", "oldest" }));
}

TEST_F(FollowUpPromptTest, OpportunitiesMatchTheTrimmedLowerCasedCompany)
{
    // The blank and line break here, and the varied case and trailing blank below, mean both sides
    // must be normalised to match.
    contact->setCompany(QString(" ACME\n"));
    // Amounts are cut toward zero, not rounded: 12500.75 gives 12500, and -99.9 below gives -99,
    // where rounding would give 12501 and -100.
    addOpportunity("acme ", "Fleet deal", 12500.75, "EUR");
    addOpportunity("Other", "Not listed", 10.0);
    addOpportunity("Acme", "Pilot");
    addOpportunity("ACME", "Negative", -99.9);
    // NaN, like 1e30 below, has no 64-bit integer value. The opportunity is still listed, without
    // amount or currency.
    addOpportunity("acme", "Odd value", std::nan(""));
    addOpportunity("acme", "Huge", 1e30);
    const QStringList lines = body();
    const qsizetype i = lines.indexOf("OPPORTUNITIES:");
    // Stops here when the heading is absent: with -1, mid(i + 1) would return the body from its
    // start.
    ASSERT_GE(i, 0);
    EXPECT_EQ(lines.mid(i + 1), (QStringList{ "- Fleet deal (Exploring) — EUR 12500", "- Pilot (Exploring)",
                                              "- Negative (Exploring) — USD -99", "- Odd value (Exploring)",
                                              "- Huge (Exploring)" }));
}

TEST_F(FollowUpPromptTest, EmptyCompanyMatchesNoOpportunity)
{
    // The contact's company is empty too, so a plain comparison of the trimmed names would match
    // both of these.
    addOpportunity("", "Blank company");
    addOpportunity("  ", "Blank company 2");
    EXPECT_EQ(body().indexOf("OPPORTUNITIES:"), -1);
}

TEST_F(FollowUpPromptTest, ActionPlanComesLastUnchanged)
{
    // Gives the plan another section to come after.
    addNote(ContactNote::NoteType::text, "2025-03-01T10:00:00Z", QString("n"));
    contact->setAiActionPlan(QString("1. Call\n2. Send deck"));
    const QStringList lines = body();
    // The last four lines of the body, so nothing stands between the plan and the footer.
    EXPECT_EQ(lines.mid(lines.size() - 4), (QStringList{ "", "ACTION PLAN:", "1. Call", "2. Send deck" }));
    contact->setAiActionPlan(QString());
    EXPECT_EQ(body().indexOf("ACTION PLAN:"), -1);
}

TEST(FollowUpReplyTest, SplitsSubjectAndBody)
{
    struct Case {
        const char* name;
        QString reply;
        QString subject;
        QString body;
    };
    // The expected subject when the reply yields none; it is built from the name passed to the
    // parser below.
    const QString fb = "Follow-up: Ann Lee";
    // A separator is a line that is exactly three hyphens once trimmed, and the first one splits
    // the reply. Without one, the trimmed reply becomes the body, and its "SUBJECT:" line stays
    // there unused. With nothing after the separator, the subject is still taken but the body is
    // the whole reply, so the text is not lost.
    const Case cases[] = {
        { "the requested form", "SUBJECT: Great to meet you\n---\nHi Ann,\n\nThanks.", "Great to meet you",
          "Hi Ann,\n\nThanks." },
        { "lower-case marker", "subject: Hello there\n---\nBody", "Hello there", "Body" },
        { "marker after a preamble", "Sure! Subject: Next steps\n---\nBody", "Next steps", "Body" },
        { "separator with blanks and tabs", "SUBJECT: S\n \t---  \nBody", "S", "Body" },
        { "four hyphens are no separator", "SUBJECT: S\n----\nBody", fb, "SUBJECT: S\n----\nBody" },
        { "spaced hyphens are no separator", "SUBJECT: S\n- - -\nBody", fb, "SUBJECT: S\n- - -\nBody" },
        { "no separator at all", "\n SUBJECT: S\nBody \n", fb, "SUBJECT: S\nBody" },
        { "separator first", "---\nBody", fb, "Body" },
        { "header without marker", "Quick hello\n---\nBody", "Quick hello", "Body" },
        { "empty subject after marker", "SUBJECT:   \n---\nBody", fb, "Body" },
        { "separator last", "SUBJECT: S\n---", "S", "SUBJECT: S\n---" },
        { "second separator stays in body", "SUBJECT: S\n---\nA\n---\nB", "S", "A\n---\nB" },
        { "blank reply", " \n\t", fb, "" },
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const FollowUpReply r = qm::parseFollowUpReply(tc.reply, "Ann Lee");
        EXPECT_EQ(r.subject, tc.subject);
        EXPECT_EQ(r.body, tc.body);
    }
}

} // namespace
