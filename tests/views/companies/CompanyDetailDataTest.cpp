/*
 * Checks what the company detail gives for one company name within one event: members,
 * opportunities, counts, facts, links and a proposed next step. CompanyDetailData::make finds the
 * members and opportunities itself by comparing company names loosely, while the drafts are handed
 * in by the caller. Tests that do not look at drafts pass an empty list, and a test that changes a
 * contact calls make again to get a new result.
 */
#include "views/companies/CompanyDetailData.h"

#include "views/companies/PeopleFixture.h"

using namespace qm;
using qmtest::PeopleFixture;
using Met = Contact::MeetingStatus;
using P = PeopleFixture::Person;
using DS = FollowUpDraft::Status;

namespace {

// Keeps the order of the list, so comparing with the expected names checks the sorting as well as
// the membership.
QStringList fullNames(const QList<Contact*>& contacts)
{
    QStringList out;
    for (const Contact* c : contacts) out << c->fullName();
    return out;
}

TEST(CompanyDetail, MembersAcrossVariantsSortedPlainly)
{
    PeopleFixture f;
    // The spellings differ only in case and outer white space. Adding them as bob, Zoe, Anna makes
    // a result left in insertion order fail below.
    f.add(P{ QStringLiteral("bob"), QStringLiteral("Ray"), QStringLiteral("acme\n") });
    f.add(P{ QStringLiteral("Zoe"), QStringLiteral("Kim"), QStringLiteral("  ACME ") });
    f.add(P{ QStringLiteral("Anna"), QStringLiteral("Lee"), QStringLiteral("Acme") });
    Event* other = f.addEvent(QStringLiteral("Other"));
    // Same company but another event, so make must leave this contact out.
    f.add(P{ QStringLiteral("Al"), QStringLiteral("Out"), QStringLiteral("Acme") }, other);
    f.deal(QStringLiteral("Deal"), QStringLiteral(" acme"), 10);
    // The whole name has to match after trimming and lower-casing; a shared beginning is not
    // enough.
    f.deal(QStringLiteral("Else"), QStringLiteral("Acme Inc"), 10);

    const CompanyDetailData d = CompanyDetailData::make(f.event, QStringLiteral("Acme"), {});
    // Plain character order puts capitals before small letters, so bob comes after Zoe.
    EXPECT_EQ(fullNames(d.contacts), (QStringList{ "Anna Lee", "Zoe Kim", "bob Ray" }));
    ASSERT_EQ(d.opportunities.size(), 1);
    EXPECT_EQ(d.opportunities[0]->title(), QStringLiteral("Deal"));

    // A name no contact matches any more still lists its opportunities.
    const CompanyDetailData gone = CompanyDetailData::make(f.event, QStringLiteral("Nobody"), {});
    EXPECT_TRUE(gone.contacts.isEmpty());
    EXPECT_TRUE(gone.facts.isEmpty());
    EXPECT_FALSE(gone.nextAction);
    // Removal comes last because the checks above need the event in place.
    f.ctx->remove(f.event);
    EXPECT_TRUE(CompanyDetailData::make(f.event, QStringLiteral("Acme"), {}).contacts.isEmpty());
}

TEST(CompanyDetail, CountsAndNextActionTable)
{
    struct Case {
        const char* name;
        std::function<void(PeopleFixture&, Contact* met, Contact* target, Contact* teamMet)> setUp;
        const char* action; // empty: none
        int openDrafts;
    };
    // The rows fix the precedence: review a waiting draft, then generate one for a met member who
    // has no draft of any status, then prepare for a target not yet met. In the first row Mo lacks
    // a draft too, yet the review for Tia wins.
    const Case cases[] = {
        { "a waiting draft is reviewed first",
          [](PeopleFixture& f, Contact*, Contact* t, Contact*) { f.draft(t, DS::draft); },
          "Review Tia Target\u2019s follow-up draft", 1 },
        { "a met member without drafts gets one written",
          [](PeopleFixture&, Contact*, Contact*, Contact*) {}, "Generate a follow-up draft for Mo Met", 0 },
        { "an approved draft counts but gives no review, and blocks generate",
          [](PeopleFixture& f, Contact* m, Contact*, Contact*) { f.draft(m, DS::approved); },
          "Prepare for meeting with Tia Target", 1 },
        { "sent and dismissed drafts count for nothing but still block generate",
          [](PeopleFixture& f, Contact* m, Contact*, Contact*) {
              f.draft(m, DS::sent);
              f.draft(m, DS::dismissed);
          },
          "Prepare for meeting with Tia Target", 0 },
        { "nothing to do",
          [](PeopleFixture& f, Contact* m, Contact* t, Contact*) {
              f.draft(m, DS::sent);
              t->setIsTarget(false);
          },
          "", 0 },
    };
    for (const Case& c : cases) {
        // A new store for each row, because the fetch below takes the drafts of the whole store.
        PeopleFixture f;
        Contact* met = f.add(P{ QStringLiteral("Mo"), QStringLiteral("Met"), QStringLiteral("Acme"), Met::met });
        Contact* target = f.add(P{ QStringLiteral("Tia"), QStringLiteral("Target"), QStringLiteral("acme"),
                                   Met::notMet, {}, {}, {}, true });
        // Met only by a team mate: no met badge, never proposed, unowned.
        Contact* teamMet = f.add(P{ QStringLiteral("Ty"), QStringLiteral("Team"), QStringLiteral("ACME"), Met::notMet,
                                    {}, {}, { QStringLiteral("Kim") } });
        Contact* stranger = f.add(P{ QStringLiteral("Sy"), QStringLiteral("Else"), QStringLiteral("Globex"), Met::met });
        f.draft(stranger, DS::draft); // another company's draft is never ours
        c.setUp(f, met, target, teamMet);
        const CompanyDetailData d = CompanyDetailData::make(f.event, QStringLiteral("Acme"), f.ctx->fetch<FollowUpDraft>());
        // A missing action is read as a null QString, which Qt compares equal to an empty one, so
        // one comparison serves both outcomes.
        EXPECT_EQ(d.nextAction ? d.nextAction->text : QString(), QString::fromUtf8(c.action)) << c.name;
        EXPECT_EQ(d.openDraftCount, c.openDrafts) << c.name;
        EXPECT_EQ(d.metCount, 1) << c.name;
        // Mo and Ty: each was met, by us or by a team mate, and has no owner. Tia has no owner
        // either, but nobody has met her.
        EXPECT_EQ(d.owners.unowned, 2) << c.name;
    }
}

TEST(CompanyDetail, FactsAndLinksFromTheFirstMember)
{
    PeopleFixture f;
    // Added first but sorted after Ann, so "first member" means first by name, not by insertion.
    Contact* zed = f.add(P{ QStringLiteral("Zed"), QStringLiteral("Last"), QStringLiteral("Acme") });
    zed->setCompanySize(QStringLiteral("ignored: not the first member"));
    Contact* ann = f.add(P{ QStringLiteral("Ann"), QStringLiteral("First"), QStringLiteral("Acme") });
    ann->setIndustry(QStringLiteral("Software"));
    ann->setCompanyHQ(QStringLiteral("Lisbon"));
    ann->setCompanyType(QString()); // empty hides the fact
    ann->setCompanyWebsite(QStringLiteral("acme.example"));
    // The unclosed bracket makes the host invalid, so the link keeps its text but carries no URL.
    ann->setCompanyLinkedInURL(QStringLiteral("http://[bad"));

    CompanyDetailData d = CompanyDetailData::make(f.event, QStringLiteral("Acme"), {});
    EXPECT_EQ(d.facts, (QList<CompanyFact>{ { "Industry", "Software" }, { "HQ", "Lisbon" } }));
    ASSERT_TRUE(d.website);
    EXPECT_EQ(d.website->text, QStringLiteral("acme.example"));
    ASSERT_TRUE(d.website->url);
    EXPECT_EQ(d.website->url->toString(), QStringLiteral("https://acme.example"));
    ASSERT_TRUE(d.linkedIn);
    EXPECT_FALSE(d.linkedIn->url); // shown as plain text

    // An empty company industry hides the fact instead of falling back to Software, so HQ moves up
    // to first place.
    ann->setCompanyIndustry(QString());
    d = CompanyDetailData::make(f.event, QStringLiteral("Acme"), {});
    EXPECT_EQ(d.facts.first().label, QStringLiteral("HQ"));
}

// Only a count of 1 takes the singular, so 0 reads "contacts"; the met badge has no noun to
// change.
TEST(CompanyDetail, BadgeTexts)
{
    EXPECT_EQ(CompanyDetailData::contactBadge(1), QStringLiteral("1 contact"));
    EXPECT_EQ(CompanyDetailData::contactBadge(0), QStringLiteral("0 contacts"));
    EXPECT_EQ(CompanyDetailData::metBadge(1), QStringLiteral("1 met"));
    EXPECT_EQ(CompanyDetailData::metBadge(3), QStringLiteral("3 met"));
    EXPECT_EQ(CompanyDetailData::draftBadge(1), QStringLiteral("1 draft"));
    EXPECT_EQ(CompanyDetailData::draftBadge(2), QStringLiteral("2 drafts"));
    EXPECT_EQ(CompanyDetailData::unownedLine(1), QStringLiteral("1 contact unowned"));
    EXPECT_EQ(CompanyDetailData::unownedLine(2), QStringLiteral("2 contacts unowned"));
    EXPECT_EQ(CompanyDetailData::contactsTitle(3), QStringLiteral("Contacts (3)"));
    PeopleFixture f;
    Opportunity* o = f.deal(QStringLiteral("Deal"), QStringLiteral("Acme"));
    EXPECT_EQ(CompanyDetailData::opportunityLine(o), QStringLiteral("Exploring \u00B7 Unknown"));
    o->setConfidenceValue(OpportunityConfidence::high);
    EXPECT_EQ(CompanyDetailData::opportunityLine(o), QStringLiteral("Exploring \u00B7 High"));
}

} // namespace
