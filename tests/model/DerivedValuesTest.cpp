// Values computed from stored text on every read: names, company, list
// status, enrichment state and conflicts, report sections, the typed views of
// enumerations kept as text, and the event's counts.
#include "model/CaptureMedia.h"
#include "model/Contact.h"
#include "model/ContactNote.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"
#include "model/MCPClientAuthorization.h"
#include "model/Opportunity.h"
#include "model/SavedReport.h"

#include <gtest/gtest.h>
#include <memory>

using qm::Event;
using qm::Contact;
using qm::ContactNote;
using qm::CaptureMedia;
using qm::Opportunity;
using qm::SavedReport;
using qm::FollowUpDraft;
using qm::MCPClientAuthorization;

namespace {

using LS = Contact::ListStatus;

// Sets the stored fields of records built in memory and checks what the computed readers make of
// them, without opening a store. Two kinds of reading appear: some replace unknown text with a
// fixed case, such as a contact's status or a draft's tone, while others give an empty optional,
// such as an opportunity's timeline. JSON lists of conflicts are taken whole or not at all. Where
// an event matters, newEvent supplies one that the caller owns; contacts are linked to it with
// setEvent and unlinked again before the two are destroyed.
Event* newEvent()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return new Event(QUuid::createUuid(), QStringLiteral("Expo"), now, now, now, std::nullopt, now, now);
}

// The expected texts are those of joining both names with one space and then trimming the ends, so
// an empty first name leaves no leading space: "" and "Lee" give "Lee". Space inside the names is
// not collapsed.
TEST(ContactDerived, FullNameTrimsHorizontalSpaceOnly)
{
    struct Case { QString first, last, full; };
    // Trimming covers tabs and the space separators U+00A0 and U+3000, but not line breaks. A
    // newline at an end therefore stays, as in "Ann Lee\n", which a plain QString::trimmed() would
    // shorten.
    const Case cases[] = {
        { "Ann", "", "Ann" },
        { "", "", "" },
        { "", "Lee", "Lee" },
        { "  Ann", "Lee", "Ann Lee" },
        { "Ann", "Lee\n", "Ann Lee\n" },
        { "\tAnn", "Lee", "Ann Lee" },
        { QString(QChar(0x00A0)) + "Ann", "Lee" + QString(QChar(0x3000)), "Ann Lee" }, // other space separators
        { "Ann  Marie", "Lee", "Ann  Marie Lee" },                                    // inside stays
        { "\nAnn", "Lee", "\nAnn Lee" },
    };
    for (const Case& c : cases) {
        Contact contact;
        contact.setFirstName(c.first);
        contact.setLastName(c.last);
        EXPECT_EQ(contact.fullName(), c.full) << "first " << c.first.toStdString() << " last " << c.last.toStdString();
    }
}

// The replacement tests for emptiness, not for blankness: a company of one space is shown as that
// space. A contact whose company was never set gets the same placeholder as one set to "".
TEST(ContactDerived, DisplayCompanyReplacesOnlyTheEmptyText)
{
    const std::pair<QString, QString> cases[] = {
        { "", "Unknown Company" },
        { " ", " " },
        { "Acme", "Acme" },
    };
    for (const auto& [company, shown] : cases) {
        Contact contact;
        contact.setCompany(company);
        EXPECT_EQ(contact.displayCompany(), shown);
    }
    EXPECT_EQ(Contact().displayCompany(), QStringLiteral("Unknown Company")); // never set
}

// Archived wins over everything, then the contact's own declined, noShow or met. Only a contact
// left at notMet can become teamMet, and that takes both a non-empty alsoMetBy list and an event.
// Changing the order changes results: a declined contact with teammate "Bo" and an event would
// otherwise read as teamMet.
TEST(ContactDerived, ListStatusFollowsItsRulesInOrder)
{
    struct Case {
        const char* name;
        bool archived;
        QString status;
        QStringList alsoMetBy;
        bool hasEvent;
        LS expected;
    };
    // The list of teammates counts by its length, not its content, so a single empty name is
    // enough for teamMet. Status text is matched with its case: "Met" is no known status, counts
    // as notMet, and with a teammate and an event ends as teamMet.
    const Case cases[] = {
        { "archived outranks met", true, "met", {}, true, LS::archived },
        { "archived outranks declined", true, "declined", { "Bo" }, true, LS::archived },
        { "declined with teammates", false, "declined", { "Bo" }, true, LS::declined },
        { "no show", false, "noShow", {}, true, LS::noShow },
        { "met with teammates", false, "met", { "Bo" }, true, LS::met },
        { "not met, no teammates", false, "notMet", {}, true, LS::notMet },
        { "not met, a teammate and an event", false, "notMet", { "Bo" }, true, LS::teamMet },
        { "not met, a teammate and no event", false, "notMet", { "Bo" }, false, LS::notMet },
        { "not met, one empty name and an event", false, "notMet", { "" }, true, LS::teamMet },
        { "unknown status text counts as not met", false, "Met", { "Bo" }, true, LS::teamMet },
    };
    for (const Case& c : cases) {
        // Declared before the contact, so it is destroyed after it. A row without an event leaves
        // the pointer null, and setEvent then receives null.
        std::unique_ptr<Event> event(c.hasEvent ? newEvent() : nullptr);
        Contact contact;
        contact.setIsArchived(c.archived);
        contact.setStatus(c.status);
        contact.setAlsoMetBy(c.alsoMetBy);
        contact.setEvent(event.get());
        EXPECT_EQ(contact.listStatus(), c.expected) << c.name;
        // Unlinks the pair while both still exist, so that neither destructor meets a link to the
        // other.
        contact.setEvent(nullptr);
    }
}

// Letter case and a trailing space both matter: "Complete" and "complete " read as none, the same
// as an unset value. The reader thus cannot tell an unset status from an unreadable one; the
// stored text can.
TEST(ContactDerived, EnrichmentStatusReadsExactRawValuesElseNone)
{
    using ES = Contact::EnrichmentStatus;
    const std::pair<std::optional<QString>, ES> cases[] = {
        { std::nullopt, ES::none },
        { QString(""), ES::none },
        { QString("Complete"), ES::none },
        { QString("complete "), ES::none },
        { QString("complete"), ES::complete },
        { QString("awaitingDomainVerification"), ES::awaitingDomainVerification },
        { QString("inProgress"), ES::inProgress },
    };
    for (const auto& [raw, expected] : cases) {
        Contact contact;
        contact.setEnrichmentStatus(raw);
        EXPECT_EQ(contact.enrichmentStatusValue(), expected) << raw.value_or("(none)").toStdString();
    }
}

// One bad element empties the whole list, so a reader never gets a partial set of conflicts.
// Unset, unreadable and empty input all give a count of 0 rather than an error.
TEST(ContactDerived, ConflictsDecodeWholeOrNotAtAll)
{
    // The three elements carry no resolution, "user_resolved" and "kept". Only the exact text
    // "user_resolved" settles a conflict, so 3 are decoded and 2 of them remain unresolved.
    const QString valid3 = QStringLiteral(
        R"([{"field":"title","existingValue":"CTO","newValue":"CEO","source":"pdl"},)"
        R"({"field":"company","existingValue":"A","newValue":"B","source":"web","resolution":"user_resolved"},)"
        R"({"field":"city","existingValue":"Lyon","newValue":"Paris","source":"pdl","resolution":"kept"}])");
    struct Case {
        const char* name;
        std::optional<QString> text;
        int count;
        int unresolved;
    };
    // The members field, existingValue, newValue and source must be present and be strings. The
    // resolution may be missing or null, but a number there rejects the list. Extra members are
    // ignored, and "User_resolved" decodes as text yet still counts as unresolved.
    const Case cases[] = {
        { "unset", std::nullopt, 0, 0 },
        { "empty text", QString(""), 0, 0 },
        { "not JSON", QString("field=title"), 0, 0 },
        { "an object, not an array", QString(R"({"field":"a","existingValue":"b","newValue":"c","source":"d"})"), 0, 0 },
        { "one element without source",
          QString(R"([{"field":"a","existingValue":"b","newValue":"c","source":"d"},)"
                  R"({"field":"a","existingValue":"b","newValue":"c"}])"),
          0, 0 },
        { "a required member null", QString(R"([{"field":null,"existingValue":"b","newValue":"c","source":"d"}])"), 0, 0 },
        { "a required member a number", QString(R"([{"field":"a","existingValue":1,"newValue":"c","source":"d"}])"), 0, 0 },
        { "a resolution that is a number",
          QString(R"([{"field":"a","existingValue":"b","newValue":"c","source":"d","resolution":1}])"), 0, 0 },
        { "an element that is no object", QString(R"(["a"])"), 0, 0 },
        { "an empty array", QString("[]"), 0, 0 },
        { "three valid ones", valid3, 3, 2 },
        { "a null resolution and an extra member",
          QString(R"([{"field":"a","existingValue":"b","newValue":"c","source":"d","resolution":null,"x":5}])"), 1, 1 },
        { "resolution differs in case", QString(R"([{"field":"a","existingValue":"b","newValue":"c","source":"d",)"
                                                R"("resolution":"User_resolved"}])"),
          1, 1 },
    };
    for (const Case& c : cases) {
        Contact contact;
        contact.setEnrichmentConflicts(c.text);
        EXPECT_EQ(contact.decodedConflicts().size(), c.count) << c.name;
        EXPECT_EQ(contact.unresolvedConflicts(), c.unresolved) << c.name;
    }

    Contact contact;
    contact.setEnrichmentConflicts(valid3);
    const QList<qm::EnrichmentConflict> list = contact.decodedConflicts();
    // Must stop the test on a mismatch, because the lines below index the list directly.
    ASSERT_EQ(list.size(), 3);
    // A missing resolution decodes to an empty optional, not to an empty string. Any other text,
    // such as "kept" in the third element, is passed on as it was stored.
    EXPECT_EQ(list[0], (qm::EnrichmentConflict{ "title", "CTO", "CEO", "pdl", std::nullopt }));
    EXPECT_EQ(list[1].field, QStringLiteral("company"));
    EXPECT_EQ(list[2].resolution, QStringLiteral("kept"));
}

// The samples hold what needs care in JSON: a quote, a line break, a letter outside ASCII and an
// empty newValue. Comparing the decoded list with the original shows that none of these is lost on
// the way.
TEST(ContactDerived, ConflictsEncodeInMemberOrderAndDecodeBack)
{
    const QList<qm::EnrichmentConflict> list = {
        { "title", "C\"TO", "CEO\n", "pdl", std::nullopt },
        { "city", "Zürich", "", "web", QStringLiteral("user_resolved") },
    };
    const QString json = qm::EnrichmentConflict::encodeList(list);
    // Text is compared here rather than parsed JSON, since a parser would hide the member order.
    // In the first element the object closes right after source: an absent resolution is left out,
    // not written as null.
    EXPECT_TRUE(json.startsWith(QStringLiteral(R"([{"field":"title","existingValue":"C\"TO","newValue":"CEO\n",)"
                                               R"("source":"pdl"},{"field":"city")")))
        << json.toStdString();
    EXPECT_TRUE(json.endsWith(QStringLiteral(R"("source":"web","resolution":"user_resolved"}])"))) << json.toStdString();
    EXPECT_EQ(qm::EnrichmentConflict::decodeList(json), list);
}

// An empty set and an empty optional mean different things. The set says that a list was read but
// named no known section, as for "[]"; the empty optional says that the text was not a readable
// list at all, as for "" or an object.
TEST(ReportSections, DecodeFromTheStoredJsonText)
{
    using RS = qm::ReportSection;
    struct Case {
        const char* name;
        QString text;
        std::optional<QSet<RS>> expected;
    };
    // The two forms differ in strictness. A JSON array drops unknown strings, so
    // ["executiveSummary","summary"] yields one section, but a number or null inside rejects it.
    // In the comma form one unknown piece rejects everything: "executiveSummary,summary" yields
    // nothing. This keeps a stray word from passing as a list.
    const Case cases[] = {
        { "empty text", "", std::nullopt },
        { "empty array", "[]", QSet<RS>{} },
        { "repeats count once", R"(["executiveSummary","keyThemes","executiveSummary"])",
          QSet<RS>{ RS::executiveSummary, RS::keyThemes } },
        { "unknown texts are skipped", R"(["executiveSummary","summary"])", QSet<RS>{ RS::executiveSummary } },
        { "case counts", R"(["ExecutiveSummary"])", QSet<RS>{} },
        { "bare word", "summary", std::nullopt },
        // The comma form of earlier versions is still read.
        { "earlier comma form", "executiveSummary,keyThemes", QSet<RS>{ RS::executiveSummary, RS::keyThemes } },
        { "earlier form of one section", "executiveSummary", QSet<RS>{ RS::executiveSummary } },
        { "commas with an unknown piece", "executiveSummary,summary", std::nullopt },
        { "object", R"({"a":"executiveSummary"})", std::nullopt },
        { "a number inside", R"(["executiveSummary",1])", std::nullopt },
        { "a null inside", R"(["executiveSummary",null])", std::nullopt },
        { "last section", R"(["draftFollowUpMessages"])", QSet<RS>{ RS::draftFollowUpMessages } },
    };
    for (const Case& c : cases) {
        SavedReport report(QStringLiteral("summary"), QString(), nullptr);
        report.setSelectedSections(c.text);
        EXPECT_EQ(report.sections(), c.expected) << c.name;
    }
}

// Pins the number of sections and which come first and last, so adding a section or moving either
// end means updating this test. Titles are sampled, while the trip through raw text and back is
// checked for each section.
TEST(ReportSections, ListAllThirteenWithTheirTitles)
{
    const QList<qm::ReportSection> all = qm::allCases<qm::ReportSection>();
    ASSERT_EQ(all.size(), 13);
    EXPECT_EQ(all.first(), qm::ReportSection::executiveSummary);
    EXPECT_EQ(all.last(), qm::ReportSection::draftFollowUpMessages);
    const std::pair<qm::ReportSection, QString> titles[] = {
        { qm::ReportSection::executiveSummary, "Executive Summary" },
        { qm::ReportSection::companiesTable, "Companies Engaged Table" },
        { qm::ReportSection::accountOpportunities, "Account / Company Opportunities" },
        { qm::ReportSection::recommendedActions, "Recommended Next Actions" },
        { qm::ReportSection::draftFollowUpMessages, "Draft Follow-Up Messages" },
    };
    for (const auto& [section, title] : titles) EXPECT_EQ(qm::displayName(section), title);
    for (qm::ReportSection s : all) EXPECT_EQ(qm::fromRaw<qm::ReportSection>(qm::toRaw(s)), s);
}

// Every enumeration kept as text: each case's raw text reads back as that
// case, and near misses (letter case, spaces, prefixes) read as none.
TEST(RawValues, MatchExactlyAndCaseSensitively)
{
    // Takes a list of enum cases and their expected raw texts, paired by position. Both lists must
    // have the same order; a reordered enum fails here even when its texts are unchanged.
    auto roundTrips = [](auto cases, const QStringList& raws) {
        using E = typename decltype(cases)::value_type;
        // Guards the indexing below. A failed ASSERT returns only from this lambda, so the calls
        // that follow for other enumerations still run.
        ASSERT_EQ(cases.size(), raws.size());
        for (qsizetype i = 0; i < cases.size(); ++i) {
            EXPECT_EQ(qm::toRaw(cases[i]), raws[i]);
            EXPECT_EQ(qm::fromRaw<E>(raws[i]), cases[i]) << raws[i].toStdString();
            // Works as a near miss only because each raw text listed below contains a lower-case
            // letter: "Low" becomes "LOW". A raw text wholly in capitals would equal its
            // upper-case form and fail this check.
            EXPECT_FALSE(qm::fromRaw<E>(raws[i].toUpper()).has_value()) << raws[i].toStdString();
            EXPECT_FALSE(qm::fromRaw<E>(raws[i] + QLatin1Char(' ')).has_value()) << raws[i].toStdString();
        }
        EXPECT_FALSE(qm::fromRaw<E>(QString()).has_value());
    };
    roundTrips(qm::allCases<Contact::ContactSource>(), { "imported", "scanned", "manual", "screenshotImport" });
    roundTrips(qm::allCases<Contact::MeetingStatus>(), { "notMet", "met", "declined", "noShow" });
    roundTrips(qm::allCases<Contact::EnrichmentStatus>(),
               { "none", "inProgress", "complete", "partial", "failed", "awaitingDomainVerification" });
    // The cases of this enumeration and the next are written out by hand instead of taken from
    // allCases. A case added to either must be added here too, since the size check only compares
    // the two written lists.
    roundTrips(QList<ContactNote::NoteType>{ ContactNote::NoteType::text, ContactNote::NoteType::voice,
                                             ContactNote::NoteType::handwriting },
               { "text", "voice", "handwriting" });
    roundTrips(QList<CaptureMedia::CaptureType>{ CaptureMedia::CaptureType::businessCard, CaptureMedia::CaptureType::badge,
                                                 CaptureMedia::CaptureType::document, CaptureMedia::CaptureType::nfc,
                                                 CaptureMedia::CaptureType::other },
               { "businessCard", "badge", "document", "nfc", "other" });
    roundTrips(qm::allCases<qm::OpportunityTimeline>(), { "This month", "This quarter", "Next quarter", "Next year" });
    roundTrips(qm::allCases<qm::OpportunityConfidence>(), { "Low", "Medium", "High" });
    roundTrips(qm::allCases<FollowUpDraft::Tone>(), { "warm", "neutral", "formal" });
    roundTrips(qm::allCases<FollowUpDraft::Status>(), { "draft", "approved", "sent", "dismissed" });
    roundTrips(qm::allCases<MCPClientAuthorization::Permission>(), { "readOnly", "denied" });

    // These misses are closer than those made in the lambda: "screenshot" is a prefix of
    // "screenshotImport", and "This Month" differs from "This month" by one capital.
    EXPECT_FALSE(qm::fromRaw<Contact::ContactSource>(QStringLiteral("screenshot")).has_value());
    EXPECT_FALSE(qm::fromRaw<qm::OpportunityTimeline>(QStringLiteral("This Month")).has_value());
    EXPECT_FALSE(qm::fromRaw<qm::OpportunityConfidence>(QStringLiteral("high")).has_value());
    EXPECT_FALSE(qm::fromRaw<ContactNote::NoteType>(QStringLiteral("Voice")).has_value());
}

// The typed views never fail: any text outside the raw values reads as the
// fixed case, and writing stores the raw text.
TEST(RawValues, TypedViewsFallBackAndWriteRawText)
{
    FollowUpDraft draft(QStringLiteral("s"), QStringLiteral("b"), FollowUpDraft::Tone::warm, QStringLiteral("en"),
                        std::nullopt, nullptr);
    // Text that matches no tone reads as neutral, whether it is empty or merely capitalised like
    // "Warm". The tone given to the constructor plays no part once setTone has replaced the text.
    const std::pair<QString, FollowUpDraft::Tone> tones[] = {
        { "warm", FollowUpDraft::Tone::warm }, { "Warm", FollowUpDraft::Tone::neutral },
        { "", FollowUpDraft::Tone::neutral }, { "formal", FollowUpDraft::Tone::formal } };
    for (const auto& [raw, tone] : tones) {
        draft.setTone(raw);
        EXPECT_EQ(draft.toneValue(), tone) << raw.toStdString();
        EXPECT_EQ(draft.tone(), raw); // reading rewrites nothing
    }
    // Unknown status text reads as draft, so a status must match exactly to count as approved or
    // sent: "Sent" does not.
    const std::pair<QString, FollowUpDraft::Status> statuses[] = {
        { "approved", FollowUpDraft::Status::approved }, { "archived", FollowUpDraft::Status::draft },
        { "Sent", FollowUpDraft::Status::draft }, { "dismissed", FollowUpDraft::Status::dismissed } };
    for (const auto& [raw, status] : statuses) {
        draft.setStatus(raw);
        EXPECT_EQ(draft.statusValue(), status) << raw.toStdString();
    }
    // The typed setters go the other way and store the raw text, which the untyped getters then
    // return.
    draft.setStatusValue(FollowUpDraft::Status::approved);
    EXPECT_EQ(draft.status(), QStringLiteral("approved"));
    draft.setToneValue(FollowUpDraft::Tone::formal);
    EXPECT_EQ(draft.tone(), QStringLiteral("formal"));

    Opportunity opportunity;
    // Unlike tone and status, the timeline has no fixed case to fall back on: "this month" misses
    // "This month" by a capital and reads as an empty optional.
    opportunity.setTimeline(QStringLiteral("this month"));
    EXPECT_FALSE(opportunity.timelineValue().has_value());
    opportunity.setTimelineValue(qm::OpportunityTimeline::nextQuarter);
    EXPECT_EQ(opportunity.timeline(), QStringLiteral("Next quarter"));
    // Writing an empty optional clears the stored text instead of storing an empty string, so the
    // untyped getter has no value either.
    opportunity.setConfidenceValue(std::nullopt);
    EXPECT_FALSE(opportunity.confidence().has_value());

    EXPECT_EQ(qm::displayName(FollowUpDraft::Tone::warm), QStringLiteral("Warm"));
    EXPECT_EQ(qm::displayName(FollowUpDraft::Status::dismissed), QStringLiteral("Dismissed"));
    EXPECT_EQ(qm::displayName(MCPClientAuthorization::Permission::readOnly), QStringLiteral("Read Only"));
}

// Activity depends on two separate fields, the permission text and the revocation time. Revoking
// leaves the permission alone: the revoked row still reads as readOnly but is no longer active.
TEST(ClientAuthorization, IsActiveUnlessRevokedOrDenied)
{
    using P = MCPClientAuthorization::Permission;
    struct Case {
        const char* name;
        QString permissions;
        bool revoked;
        P permission;
        bool active;
    };
    const Case cases[] = {
        { "read only", "readOnly", false, P::readOnly, true },
        { "denied", "denied", false, P::denied, false },
        { "revoked", "readOnly", true, P::readOnly, false },
        { "unknown word", "admin", false, P::readOnly, true },
        { "empty", "", false, P::readOnly, true },
        { "denied in capitals", "Denied", false, P::readOnly, true },
    };
    for (const Case& c : cases) {
        MCPClientAuthorization auth(QStringLiteral("Assistant"), P::readOnly);
        auth.setPermissions(c.permissions);
        // The presence of a time is what revokes; rows that are not revoked leave the field as the
        // constructor set it.
        if (c.revoked) auth.setRevokedAt(QDateTime::currentDateTimeUtc());
        EXPECT_EQ(auth.permissionValue(), c.permission) << c.name;
        EXPECT_EQ(auth.isActive(), c.active) << c.name;
    }
    // Here the permission comes through the constructor alone, which must store its raw text and
    // stamp the first authorization time without any setter being called.
    const MCPClientAuthorization denied(QStringLiteral("Other"), P::denied);
    EXPECT_EQ(denied.permissions(), QStringLiteral("denied"));
    EXPECT_FALSE(denied.isActive());
    EXPECT_EQ(denied.firstAuthorizedAt().isValid(), true);
}

// The two counts overlap. Rows one, three and four have status "met", giving 3; rows two and three
// are targets, giving 2. The third row is in both, and the declined target shows that targets need
// not have been met.
TEST(EventCounts, CountMetAndTargetContactsIndependently)
{
    std::unique_ptr<Event> event(newEvent());
    struct Person { QString status; bool target; bool archived; };
    const Person people[] = {
        { "met", false, false },
        { "declined", true, false },
        { "met", true, false },
        { "met", false, true }, // archived contacts count too
        { "notMet", false, false },
    };
    // Declared after the event, so the contacts are destroyed before it.
    std::vector<std::unique_ptr<Contact>> contacts;
    for (const Person& p : people) {
        auto c = std::make_unique<Contact>();
        c->setStatus(p.status);
        c->setIsTarget(p.target);
        c->setIsArchived(p.archived);
        // With a teammate and an event, the last contact's list status would be teamMet. It still
        // must not raise metCount, which goes by the contact's own status.
        c->setAlsoMetBy({ QStringLiteral("Bo") });
        c->setEvent(event.get());
        contacts.push_back(std::move(c));
    }
    EXPECT_EQ(event->metCount(), 3);
    EXPECT_EQ(event->targetCount(), 2);
    // Unlinking must reach the event's side as well: both counts drop to 0 although the contacts
    // still exist and keep their status and target flag.
    for (auto& c : contacts) c->setEvent(nullptr);
    EXPECT_EQ(event->metCount(), 0);
    EXPECT_EQ(event->targetCount(), 0);
}

} // namespace
