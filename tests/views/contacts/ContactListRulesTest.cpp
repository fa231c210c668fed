/*
 * Checks the contact list's filter, search and sort rules by building small stores and comparing
 * the full names that filteredContacts returns. Each test fills a fresh ContactStore, then runs a
 * table of cases against its event. The flag cases compare membership only, while the search and
 * sort cases also compare order, so there the order of the inserts matters. The filter, search and
 * sort tests never save, so the rules must work on contacts that are only inserted. The last test
 * covers tier ranks, the set of contacts with drafts, and an event that has been removed.
 */
#include "views/contacts/ContactListRules.h"
#include "views/contacts/ContactFixture.h"

using namespace qm;
using namespace qmtest;
using S = Contact::MeetingStatus;

namespace {

// Keeps the list's order; a caller that cares only about membership sorts the result itself.
QStringList names(const QList<Contact*>& list)
{
    QStringList out;
    for (const Contact* c : list) out.append(c->fullName());
    return out;
}

// Contacts built to tell the seven flags apart.
struct FilterFixture : ::testing::Test {
    ContactStore s;
    void SetUp() override
    {
        s.add(QStringLiteral("Fav"), {}, QStringLiteral("Acme"), [](auto& f) { f.isFavorite = true; });
        s.add(QStringLiteral("Target"), {}, QStringLiteral("Acme"), [](auto& f) { f.isTarget = true; });
        s.add(QStringLiteral("MetHigh"), {}, QStringLiteral("Acme"), [](auto& f) {
            // Met with a rating of 4 and an untouched action plan: the one contact here that needs
            // a follow-up.
            f.status = S::met;
            f.interactionRating = 4;
        });
        s.add(QStringLiteral("MetLow"), {}, QStringLiteral("Acme"), [](auto& f) {
            // Differs from MetHigh only in the rating, and 2 is too low for a follow-up.
            f.status = S::met;
            f.interactionRating = 2;
        });
        s.add(QStringLiteral("MetEdited"), {}, QStringLiteral("Acme"), [](auto& f) {
            // The rating of 5 would be enough, but an action plan edited by the user takes the
            // contact out of the follow-up flag.
            f.status = S::met;
            f.interactionRating = 5;
            f.actionPlanEditedByUser = true;
        });
        s.add(QStringLiteral("Team"), {}, QStringLiteral("Acme"),
              [](auto& f) { f.alsoMetBy = { QStringLiteral("Lena Vogel") }; });
        s.add(QStringLiteral("ArchivedTeam"), {}, QStringLiteral("Acme"), [](auto& f) {
            // Being met by a team mate still counts as met, but the archived state keeps this
            // contact out of the team-met flag.
            f.alsoMetBy = { QStringLiteral("Lena Vogel") };
            f.isArchived = true;
        });
        // Has only default values, and so shows that a new contact counts as not met.
        s.add(QStringLiteral("Plain"));
        Contact* noted = s.add(QStringLiteral("Noted"));
        s.note(noted, ContactNote::NoteType::text, ContactStore::at(10));
        // Declined is neither met nor not met, so of all the cases below only the one without
        // flags returns this contact.
        s.add(QStringLiteral("Declined"), {}, QStringLiteral("Acme"), [](auto& f) { f.status = S::declined; });
    }
};

} // namespace

TEST_F(FilterFixture, FlagsAloneAndCombined)
{
    struct Case {
        const char* what;
        ContactFilters flags;
        QStringList expected;
    };
    // Starts from cleared flags and lets the lambda set the ones a case needs.
    auto f = [](auto set) {
        ContactFilters x;
        set(x);
        return x;
    };
    // Flags combine with "and": met with not met gives nothing, and met with team met narrows five
    // contacts down to Team.
    const QList<Case> cases{
        { "none", {}, { "Fav", "Target", "MetHigh", "MetLow", "MetEdited", "Team", "ArchivedTeam", "Plain", "Noted", "Declined" } },
        { "favourites", f([](auto& x) { x.favorites = true; }), { "Fav" } },
        { "targets", f([](auto& x) { x.targets = true; }), { "Target" } },
        { "met counts team mates", f([](auto& x) { x.met = true; }), { "MetHigh", "MetLow", "MetEdited", "Team", "ArchivedTeam" } },
        { "not met excludes team met and declined", f([](auto& x) { x.notMet = true; }), { "Fav", "Target", "Plain", "Noted" } },
        { "follow-up", f([](auto& x) { x.needsFollowUp = true; }), { "MetHigh" } },
        { "team met never archived", f([](auto& x) { x.teamMet = true; }), { "Team" } },
        { "notes", f([](auto& x) { x.hasNotes = true; }), { "Noted" } },
        { "met and not met", f([](auto& x) { x.met = x.notMet = true; }), {} },
        { "not met and team met", f([](auto& x) { x.notMet = x.teamMet = true; }), {} },
        { "met and team met", f([](auto& x) { x.met = x.teamMet = true; }), { "Team" } },
    };
    for (const Case& c : cases) {
        const QList<Contact*> got = ContactListRules::filteredContacts(s.event, c.flags, {}, ContactSortField::name, true);
        QStringList sortedGot = names(got);
        QStringList want = c.expected;
        // Both lists are sorted because the expected names are written in insertion order, not in
        // the order of the name sort.
        sortedGot.sort();
        want.sort();
        EXPECT_EQ(sortedGot, want) << c.what;
        // Each bool adds 0 or 1, so the sum is the number of flags that are on.
        EXPECT_EQ(c.flags.activeCount(), int(c.flags.favorites + c.flags.targets + c.flags.met + c.flags.notMet +
                                             c.flags.needsFollowUp + c.flags.teamMet + c.flags.hasNotes));
    }
    // The values are given by position, one for each flag. A new flag needs another true here, a
    // higher count below and a term in the sum above.
    ContactFilters all{ true, true, true, true, true, true, true };
    EXPECT_EQ(all.activeCount(), 7);
    all.clear();
    EXPECT_EQ(all, ContactFilters{});
}

TEST(ContactListSearch, CaseCanonicalEquivalenceAndWhiteSpace)
{
    ContactStore s;
    // "acme.io" finds Ann through the e-mail address alone, as the company lacks the ".io".
    s.add(QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("Acme"),
          [](auto& f) { f.email = QStringLiteral("ann@acme.io"); });
    s.add(QStringLiteral("Jos\u00e9"), QStringLiteral("Ruiz"), QStringLiteral("Beta"));
    s.add(QStringLiteral("Kim"), QString(), QStringLiteral("Beta"),
          [](auto& f) { f.title = QStringLiteral("Head of ANNual reports"); });
    // With no last name and no title, Max has no space in any text, so searching for a single
    // space leaves him out.
    s.add(QStringLiteral("Max"), QString(), QStringLiteral("Gamma"), [](auto& f) { f.email = QStringLiteral("max@annex.io"); });
    struct Case {
        QString query;
        QStringList expected;
    };
    // "ann " drops Kim and Max because in "ANNual" and "annex" another letter follows. An empty
    // query keeps all four.
    const QList<Case> cases{
        { QStringLiteral("ANN"), { "Ann Lee", "Kim", "Max" } },
        { QStringLiteral("ann"), { "Ann Lee", "Kim", "Max" } },
        { QStringLiteral("jose"), {} },
        { QStringLiteral("jose\u0301"), { "Jos\u00e9 Ruiz" } }, // decomposed form of é
        { QStringLiteral("JOS\u00c9"), { "Jos\u00e9 Ruiz" } },
        { QStringLiteral(" "), { "Ann Lee", "Jos\u00e9 Ruiz", "Kim" } },   // Kim's title has spaces
        { QStringLiteral("ann "), { "Ann Lee" } },                          // the space takes part
        { QStringLiteral("acme.io"), { "Ann Lee" } },
        { QString(), { "Ann Lee", "Jos\u00e9 Ruiz", "Kim", "Max" } },
    };
    // Names are compared unsorted, so each case also checks the ascending name order.
    for (const Case& c : cases)
        EXPECT_EQ(names(ContactListRules::filteredContacts(s.event, {}, c.query, ContactSortField::name, true)),
                  c.expected)
            << qPrintable(c.query);
}

TEST(ContactListSort, NineFieldsBothWaysStable)
{
    ContactStore s;
    const QDateTime early = ContactStore::at(9), late = ContactStore::at(15);
    // Insertion order is the event's order; the ties below rely on it.
    s.add(QStringLiteral("Bob"), {}, QStringLiteral("beta"), [&](auto& f) {
        // "B" here and "b" on the next contact have the same tier rank, so these two stay in
        // insertion order in both directions.
        f.tier = QStringLiteral("B");
        f.overallScore = 50;
        f.status = S::noShow;
        f.isTarget = true;
        f.rank = 2;
        f.interactionRating = 3;
    });
    // Differs from Bob only in case, which makes the names tie: Bob stays before bob even when
    // descending.
    s.add(QStringLiteral("bob"), {}, QStringLiteral("Alpha"), [&](auto& f) {
        f.tier = QStringLiteral("b");
        f.status = S::met;
        f.metAt = late;
        f.isTarget = true;
        f.rank = 1;
        f.interactionRating = 1;
    });
    s.add(QStringLiteral("Cy"), {}, QStringLiteral("ALPHA"), [&](auto& f) {
        // The leading space is not trimmed, so this ranks as no known tier and ties with Dee, who
        // has none.
        f.tier = QStringLiteral(" A");
        f.overallScore = 90;
        f.status = S::declined;
        // Earlier than bob's meeting, so Cy comes second under recentlyMet. The three without a
        // time follow, and lead when descending.
        f.metAt = early;
        f.isTarget = true;
    });
    s.add(QStringLiteral("Al"), {}, QStringLiteral("Gamma"), [&](auto& f) {
        f.tier = QStringLiteral("a");
        // A negative score sorts below a missing one: ascending gives 90, 50, 50, none, -5.
        f.overallScore = -5;
        f.interactionRating = 5;
    });
    // Ties with Bob on both score and company, so Bob comes first in either direction.
    s.add(QStringLiteral("Dee"), {}, QStringLiteral("beta"), [&](auto& f) { f.overallScore = 50; });
    struct Case {
        ContactSortField field;
        QStringList ascending;
        QStringList descending;
    };
    // The descending lists are not mirror images, as ties keep insertion order. Under targetsFirst
    // the targets stay on top in rank order, 1, 2, then none, and only Al and Dee swap. Contacts
    // without a rating come last when ascending and first when descending, for both rating fields.
    const QList<Case> cases{
        { ContactSortField::name, { "Al", "Bob", "bob", "Cy", "Dee" }, { "Dee", "Cy", "Bob", "bob", "Al" } },
        { ContactSortField::company, { "bob", "Cy", "Bob", "Dee", "Al" }, { "Al", "Bob", "Dee", "bob", "Cy" } },
        { ContactSortField::tier, { "Al", "Bob", "bob", "Cy", "Dee" }, { "Dee", "Cy", "bob", "Bob", "Al" } },
        { ContactSortField::score, { "Cy", "Bob", "Dee", "bob", "Al" }, { "Al", "bob", "Bob", "Dee", "Cy" } },
        { ContactSortField::status, { "bob", "Al", "Dee", "Cy", "Bob" }, { "Bob", "Cy", "Al", "Dee", "bob" } },
        { ContactSortField::targetsFirst, { "bob", "Bob", "Cy", "Al", "Dee" }, { "bob", "Bob", "Cy", "Dee", "Al" } },
        { ContactSortField::recentlyMet, { "bob", "Cy", "Bob", "Al", "Dee" }, { "Bob", "Al", "Dee", "Cy", "bob" } },
        { ContactSortField::highestRated, { "Al", "Bob", "bob", "Cy", "Dee" }, { "Cy", "Dee", "bob", "Bob", "Al" } },
        { ContactSortField::lowestRated, { "bob", "Bob", "Al", "Cy", "Dee" }, { "Cy", "Dee", "Al", "Bob", "bob" } },
    };
    for (const Case& c : cases) {
        // A field turned into its raw text and back must give the same field.
        const QString raw = ContactListRules::rawText(c.field);
        EXPECT_EQ(ContactListRules::sortFieldFromRaw(raw), c.field);
        EXPECT_EQ(names(ContactListRules::filteredContacts(s.event, {}, {}, c.field, true)), c.ascending)
            << qPrintable(raw) << " ascending";
        EXPECT_EQ(names(ContactListRules::filteredContacts(s.event, {}, {}, c.field, false)), c.descending)
            << qPrintable(raw) << " descending";
    }
    // The enumerator's own name is not a valid raw text, and unknown text gives no value instead
    // of a default field.
    EXPECT_EQ(ContactListRules::sortFieldFromRaw(QStringLiteral("name")), std::nullopt);
    EXPECT_EQ(ContactListRules::allSortFields().size(), 9);
}

TEST(ContactListRules, TierRanksAndDrafts)
{
    // Ranks run from 0 for A to 2 for C, whatever the case; a missing or unknown tier gets 3.
    EXPECT_EQ(ContactListRules::tierRank(std::nullopt), 3);
    EXPECT_EQ(ContactListRules::tierRank(QStringLiteral("a")), 0);
    EXPECT_EQ(ContactListRules::tierRank(QStringLiteral("B")), 1);
    EXPECT_EQ(ContactListRules::tierRank(QStringLiteral("c")), 2);
    EXPECT_EQ(ContactListRules::tierRank(QStringLiteral(" A")), 3);

    ContactStore s;
    Contact* a = s.add(QStringLiteral("A"));
    Contact* b = s.add(QStringLiteral("B"));
    s.add(QStringLiteral("C"));
    FollowUpDraft* d = s.draft(a, ContactStore::at(10));
    // A dismissed draft still counts, so A is expected in the set.
    d->setStatusValue(FollowUpDraft::Status::dismissed);
    s.draft(b, ContactStore::at(10));
    // A draft without a contact must be skipped and add no id to the set.
    s.draft(nullptr, ContactStore::at(10));
    s.save();
    EXPECT_EQ(ContactListRules::contactIDsWithDrafts(s.ctx->fetch<FollowUpDraft>()), (QSet<QUuid>{ a->id(), b->id() }));

    // After the removal is saved, the rules are asked about the same event pointer and must return
    // an empty list.
    s.ctx->remove(s.event);
    s.save();
    EXPECT_TRUE(ContactListRules::filteredContacts(s.event, {}, {}, ContactSortField::name, true).isEmpty());
}
