/*
 * Checks the figures, lists and texts behind the dashboards without building a widget, against
 * results worked out by hand. EventStats::compute reads one event into counts, ordered contact and
 * opportunity lists, a pipeline total and its newest report; NextActions turns such counts into
 * action titles, while the ActivityFeed, ReportCard and currency functions word single contacts,
 * reports and amounts. EventStatsCache is tested against the uncached compute, which serves as the
 * reference. Where a test walks a table of steps, the steps share one store and build on each
 * other, so their order is part of the expected values. Tests that replace the process-wide
 * default locale put the old one back before they end.
 */
#include "views/dashboards/ActivityFeed.h"
#include "views/dashboards/CompactCurrencyText.h"
#include "views/dashboards/EventStats.h"
#include "views/dashboards/EventStatsCache.h"
#include "views/dashboards/NextActions.h"
#include "views/dashboards/ReportCard.h"

#include "DashboardFixture.h"

#include <functional>
#include <sqlite3.h>
#include <vector>

using namespace qm;
using namespace qmtest;

namespace {

TEST(EventStatsTest, FiguresOfTheThreeEvents)
{
    DashboardStore store;
    // The expected counts stand in the order of the checks in the loop below, so a new figure
    // needs its place in the field list, in each row and in the loop. The stats are held by value,
    // one computed result per event.
    struct Row {
        const char* event;
        EventStats stats;
        qint64 contacts, targets, met, high, drafts, crm, email, issues, unowned;
        // The total is a plain sum with no currency conversion: Alpha's 1,000 USD and 2,000 EUR
        // give 3000, and the one currency reported with it is USD.
        double total;
        const char* currency;
    };
    const EventStats alpha = EventStats::compute(store.alpha);
    const EventStats beta = EventStats::compute(store.beta);
    const EventStats gamma = EventStats::compute(store.gamma);
    const Row rows[] = {
        // Alpha: "a" is tier A, "A " is none; "" is no e-mail, " " is one; an owner "" is an owner;
        // "Approved" is not approved; Gus's approved draft belongs to Gamma; 1,000 USD first, 2,000 EUR.
        { "Alpha", alpha, 6, 1, 3, 2, 3, 2, 2, 2, 2, 3000, "USD" },
        // No contacts: every count 0 although the store holds approved drafts; no valued opportunity.
        { "Beta", beta, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "EUR" },
        // Archived events still have their own figures.
        { "Gamma", gamma, 1, 0, 1, 0, 1, 0, 0, 0, 1, 50000, "GBP" },
    };
    for (const Row& r : rows) {
        // Names the event in each failure message, because the checks below are the same lines for
        // all three rows.
        SCOPED_TRACE(r.event);
        EXPECT_EQ(r.stats.contactCount, r.contacts);
        EXPECT_EQ(r.stats.targetCount, r.targets);
        EXPECT_EQ(r.stats.metContactCount, r.met);
        EXPECT_EQ(r.stats.highPriorityCount, r.high);
        EXPECT_EQ(r.stats.draftsToReviewCount, r.drafts);
        EXPECT_EQ(r.stats.crmReadyCount, r.crm);
        EXPECT_EQ(r.stats.missingEmailCount, r.email);
        EXPECT_EQ(r.stats.dataIssueCount, r.issues);
        EXPECT_EQ(r.stats.unownedMetCount, r.unowned);
        EXPECT_DOUBLE_EQ(r.stats.pipelineTotal, r.total);
        EXPECT_EQ(r.stats.pipelineCurrency, QString::fromLatin1(r.currency));
    }
}

TEST(EventStatsTest, ListsOfAnEvent)
{
    DashboardStore store;
    const EventStats s = EventStats::compute(store.alpha);
    // Best score first, no score as 0.
    EXPECT_EQ(firstNames(s.priorityContacts), QStringList({ "Ana", "Eve", "Ben" }));
    // metAt, else lastSyncedAt (Ben), Cy by its metAt although synced later, Eve without dates last.
    EXPECT_EQ(firstNames(s.recentActivityContacts), QStringList({ "Ben", "Fay", "Ana", "Dee", "Cy", "Eve" }));
    // The titles are collected so that the whole order is compared at once; a wrong order then
    // prints both lists instead of one differing pointer.
    QStringList opportunities;
    for (const Opportunity* o : s.opportunitiesByValue) opportunities << o->title();
    EXPECT_EQ(opportunities, QStringList({ "Rollout", "Pilot", "Idea" }));
    // Two reports at the same newest time: the first of the relationship.
    EXPECT_EQ(s.latestReport, store.summary);
    // The count covers the saved reports of the event, not just the newest one, so the tie between
    // two newest reports does not lower it.
    EXPECT_EQ(s.savedReportCount, 3);

    // An event without contacts, opportunities or reports gives empty lists and a null report, so
    // callers must test latestReport before they use it.
    const EventStats empty = EventStats::compute(store.beta);
    EXPECT_TRUE(empty.priorityContacts.isEmpty());
    EXPECT_TRUE(empty.recentActivityContacts.isEmpty());
    EXPECT_TRUE(empty.opportunitiesByValue.isEmpty());
    EXPECT_EQ(empty.latestReport, nullptr);
}

TEST(EventStatsTest, RecentActivityIsCutAtEightAndKeepsOrderAmongUndated)
{
    DashboardStore store;
    // Five contacts without dates join Alpha's six, eleven in all. The five dated ones come first,
    // then Eve, U0 and U1 fill the eight places in the order they were added, and U2 to U4 fall
    // off the end.
    for (int i = 0; i < 5; ++i) store.addContact(store.alpha, QStringLiteral("U%1").arg(i), QStringLiteral("X"));
    const EventStats s = EventStats::compute(store.alpha);
    EXPECT_EQ(firstNames(s.recentActivityContacts), QStringList({ "Ben", "Fay", "Ana", "Dee", "Cy", "Eve", "U0", "U1" }));
}

// A stored event's figures are asked in SQL over the stored rows plus the
// context's unsaved changes: a contact changed, moved to another event,
// deleted or added shows at once, and the same after the save.
TEST(EventStatsTest, FiguresFollowUnsavedChanges)
{
    DashboardStore store;
    struct Step {
        const char* what;
        std::function<void()> change;
        // contacts, targets, met, high, drafts, crm, email, issues, unowned, priority count
        std::vector<qint64> alpha;
        // First names in the expected order, so these two lists check both who is in them and how
        // they are sorted.
        QStringList priority;
        QStringList recent;
        // The same ten figures for Beta, which show that a contact moved there is counted in its
        // new event and no longer in the old one.
        std::vector<qint64> beta;
    };
    // Each step changes the store the earlier ones left behind, so the numbers accumulate. Ben
    // being met takes Alpha's met count from 3 to 4 and its high-priority count from 2 to 1, yet
    // he stays in the priority list. Moving Fay then takes contacts from 6 to 5, met from 4 to 3
    // and drafts from 3 to 2, and Beta gains one of each.
    const Step steps[] = {
        { "as saved", [] {}, { 6, 1, 3, 2, 3, 2, 2, 2, 2, 3 }, { "Ana", "Eve", "Ben" },
          { "Ben", "Fay", "Ana", "Dee", "Cy", "Eve" }, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "Ben met", [&] { store.ben->setStatus(QStringLiteral("met")); }, { 6, 1, 4, 1, 3, 2, 2, 2, 2, 3 },
          { "Ana", "Eve", "Ben" }, { "Ben", "Fay", "Ana", "Dee", "Cy", "Eve" }, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "Fay moved to Beta", [&] { store.fay->setEvent(store.beta); }, { 5, 1, 3, 1, 2, 2, 2, 1, 1, 3 },
          { "Ana", "Eve", "Ben" }, { "Ben", "Ana", "Dee", "Cy", "Eve" }, { 1, 0, 1, 0, 1, 0, 0, 1, 1, 0 } },
        { "Eve deleted", [&] { store.ctx->remove(store.eve); }, { 4, 1, 3, 0, 2, 2, 1, 1, 1, 2 }, { "Ana", "Ben" },
          { "Ben", "Ana", "Dee", "Cy" }, { 1, 0, 1, 0, 1, 0, 0, 1, 1, 0 } },
        { "Neo added",
          [&] {
              // Neo has a score of 95 and no dates, so he goes to the head of the priority list
              // but to the end of the recent activity.
              Contact* neo = store.addContact(store.alpha, QStringLiteral("Neo"), QStringLiteral("Nil"), [](Contact::Fields& f) {
                  f.tier = QStringLiteral("A");
                  f.overallScore = 95;
              });
              // The approved draft raises Alpha's drafts from 2 to 3 although neither the draft
              // nor its contact is saved yet. The next step saves and expects exactly the same
              // figures from the stored rows.
              store.addDraft(neo, QStringLiteral("approved"));
          },
          { 5, 1, 3, 1, 3, 2, 1, 1, 1, 3 }, { "Neo", "Ana", "Ben" }, { "Ben", "Ana", "Dee", "Cy", "Neo" },
          { 1, 0, 1, 0, 1, 0, 0, 1, 1, 0 } },
        { "saved", [&] { ASSERT_TRUE(store.ctx->save()); }, { 5, 1, 3, 1, 3, 2, 1, 1, 1, 3 }, { "Neo", "Ana", "Ben" },
          { "Ben", "Ana", "Dee", "Cy", "Neo" }, { 1, 0, 1, 0, 1, 0, 0, 1, 1, 0 } },
    };
    // The order here must match the expected vectors above, which are compared position by
    // position; two swapped entries would fail, or pass unnoticed where their numbers happen to be
    // equal.
    const auto figures = [](const EventStats& s) {
        return std::vector<qint64>{ s.contactCount,   s.targetCount,    s.metContactCount,   s.highPriorityCount,
                                    s.draftsToReviewCount, s.crmReadyCount, s.missingEmailCount, s.dataIssueCount,
                                    s.unownedMetCount, s.priorityContactCount };
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Applied before either event is computed, so that Alpha and Beta are both read in the
        // same state.
        step.change();
        const EventStats alpha = EventStats::compute(store.alpha);
        EXPECT_EQ(figures(alpha), step.alpha);
        EXPECT_EQ(firstNames(alpha.priorityContacts), step.priority);
        EXPECT_EQ(firstNames(alpha.recentActivityContacts), step.recent);
        EXPECT_EQ(figures(EventStats::compute(store.beta)), step.beta);
    }
}

// The figures an event's dashboard keeps equal a fresh count in SQL after
// every change: only the named contacts are counted again, and a change the
// context does not name (a rollback, another connection) counts all afresh.
TEST(EventStatsTest, KeptFiguresEqualAFreshCountAfterEachChange)
{
    DashboardStore store;
    // The cache lives through all the steps and is the thing under test. Creating it does not
    // count anything yet: the first step changes nothing and still expects one full count.
    EventStatsCache cache(store.alpha);
    FollowUpDraft* bensDraft = nullptr;
    for (FollowUpDraft* d : store.allDrafts())
        if (d->contact() == store.ben) bensDraft = d;
    // The draft steps below dereference this pointer, so the test ends here if the fixture holds
    // no draft for Ben.
    ASSERT_NE(bensDraft, nullptr);
    // Filled in by the "inserted" step and used by "draft added" after it. The steps capture it by
    // reference, which is why the later one sees the new contact, and why the two may not change
    // places.
    Contact* neo = nullptr;
    // Runs SQL on the store file through a connection of its own, so the context is not told about
    // the change. The lambda returns nothing because the ASSERT macros need a void function; a
    // failed one leaves only the lambda, not the test.
    const auto sqlite = [&](const char* sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(store.ctx->storePath().toUtf8().constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        bool countsAll; // every contact counted afresh
    };
    // Only three steps may count everything: the first, the rollback and the write by another
    // connection. The last step follows that write and expects no full count, which shows that the
    // cache goes back to recounting single contacts afterwards.
    const Step steps[] = {
        { "first count", [] {}, true },
        { "status", [&] { store.ben->setStatus(QStringLiteral("met")); }, false },
        { "tier", [&] { store.dee->setTier(QStringLiteral("a")); store.eve->setTier(QStringLiteral("C")); }, false },
        { "e-mail", [&] { store.ana->setEmail(QString()); store.ben->setEmail(QStringLiteral("b@x.org")); }, false },
        { "target flag", [&] { store.cy->setIsTarget(false); store.fay->setIsTarget(true); }, false },
        { "owner", [&] { store.dee->setOwnedBy(std::nullopt); store.ben->setOwnedBy(QStringLiteral("Joe")); }, false },
        { "score and enrichment", [&] {
              // Dee got tier "a" in an earlier step, so a score of 99 now matters for the order of
              // the priority list.
              store.dee->setOverallScore(99);
              store.ben->setEnrichmentStatus(QStringLiteral("partial"));
              store.cy->setEnrichmentStatus(QStringLiteral("complete"));
              store.ana->setEnrichmentConflicts(QStringLiteral(R"([{"field":"title","newValue":"CEO"}])"));
          }, false },
        { "activity", [&] { store.eve->setMetAt(DashboardStore::at(3, 12, 20)); store.fay->setMetAt(std::nullopt); }, false },
        { "moved out", [&] { store.ana->setEvent(store.beta); }, false },
        { "moved in", [&] { store.gus->setEvent(store.alpha); }, false },
        { "deleted", [&] { store.ctx->remove(store.cy); }, false },
        { "inserted", [&] {
              // Neo ties on purpose with others: his score of 99 equals Dee's, and his sync time
              // equals the time Eve was met. The kept lists must therefore break ties in the same
              // way as the fresh ones.
              neo = store.addContact(store.alpha, QStringLiteral("Neo"), QStringLiteral("Nil"), [](Contact::Fields& f) {
                  f.tier = QStringLiteral("A");
                  f.overallScore = 99;
                  f.lastSyncedAt = DashboardStore::at(3, 12, 20);
              });
          }, false },
        { "draft approved", [&] { bensDraft->setStatus(QStringLiteral("approved")); }, false },
        { "draft added", [&] { store.addDraft(neo, QStringLiteral("approved")); }, false },
        { "draft moved", [&] { bensDraft->setContact(store.gus); }, false },
        { "saved", [&] { ASSERT_TRUE(store.ctx->save()); }, false },
        { "changed, then rolled back", [&] {
              // The "saved" step just before leaves this status as the only pending change, so the
              // rollback takes back nothing else. Without that save it would also drop the edits
              // of the steps above.
              store.dee->setStatus(QStringLiteral("notMet"));
              store.ctx->rollback();
          }, true },
        { "another connection", [&] { sqlite("UPDATE Contact SET status = 'met', tier = 'A', ownedBy = NULL"); }, true },
        { "after it", [&] { store.eve->setStatus(QStringLiteral("notMet")); }, false },
    };
    const auto figures = [](const EventStats& s) {
        return std::vector<qint64>{ s.contactCount,   s.targetCount,    s.metContactCount,   s.highPriorityCount,
                                    s.draftsToReviewCount, s.crmReadyCount, s.missingEmailCount, s.dataIssueCount,
                                    s.unownedMetCount, s.priorityContactCount };
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Read before the change, so that the difference taken below covers both the change and
        // the compute that follows it.
        const qint64 fullCounts = cache.fullCounts();
        step.change();
        // Computed with the cache, then once more without it. No expected numbers are written
        // down: the uncached result is the measure, so the steps can change without any figures to
        // work out again.
        const EventStats kept = EventStats::compute(store.alpha, &cache);
        const EventStats fresh = EventStats::compute(store.alpha);
        EXPECT_EQ(figures(kept), figures(fresh));
        EXPECT_EQ(firstNames(kept.priorityContacts), firstNames(fresh.priorityContacts));
        EXPECT_EQ(firstNames(kept.recentActivityContacts), firstNames(fresh.recentActivityContacts));
        // Equal figures alone would not show how they were reached. A cache that counted all
        // contacts afresh every time would pass the checks above and fail here.
        EXPECT_EQ(cache.fullCounts() - fullCounts, step.countsAll ? 1 : 0);
    }
    // Shows that contacts were in fact counted one by one at some point during the steps.
    EXPECT_GT(cache.contactsRecounted(), 0);
    // Another event's cache is not asked for this one.
    EXPECT_FALSE(cache.holds(store.beta, store.ctx));
}

// Only the first few priority contacts are listed, the best scores first and
// none counted as 0 among them; the count covers all.
TEST(EventStatsTest, PriorityListIsCutAndCountsAll)
{
    DashboardStore store;
    // The index in this array becomes the number in the name: P3 has 99.5, P5 has 50, P0 and P7
    // have 12. P1 has no score and ranks as 0, level with P2 and P6, and P4 with -3 comes last.
    const std::optional<double> scores[] = { 12, std::nullopt, 0, 99.5, -3, 50, 0, 12 };
    QList<Contact*> made;
    for (const auto& score : scores)
        made << store.addContact(store.beta, QStringLiteral("P%1").arg(made.size()), QStringLiteral("X"), [&](Contact::Fields& f) {
            f.tier = QStringLiteral("A");
            f.overallScore = score;
        });
    // The same expectations hold twice, first with the contacts still unsaved and then with them
    // stored, so both ways of reading must sort and cut alike.
    for (bool saved : { false, true }) {
        SCOPED_TRACE(saved ? "saved" : "unsaved");
        if (saved) {
            ASSERT_TRUE(store.ctx->save());
        }
        const EventStats s = EventStats::compute(store.beta);
        // All eight are counted while five are listed. Equal scores keep the order of creation: P0
        // before P7, and P1 takes the last place ahead of P2 and P6.
        EXPECT_EQ(s.priorityContactCount, 8);
        EXPECT_EQ(firstNames(s.priorityContacts), QStringList({ "P3", "P5", "P0", "P7", "P1" }));
    }
    // Removing the four best leaves four contacts, fewer than the list can hold, so those the cut
    // had hidden move up and even the negative score appears.
    for (int k : { 3, 5, 0, 7 }) store.ctx->remove(made[k]);
    EXPECT_EQ(firstNames(EventStats::compute(store.beta).priorityContacts), QStringList({ "P1", "P2", "P6", "P4" }));
}

TEST(EventStatsTest, DeletedContactsAndEvents)
{
    DashboardStore store;
    // Dee was met and had an approved draft, so drafts and met contacts both go from 3 to 2.
    store.ctx->remove(store.dee); // its approved draft now has no contact
    EventStats s = EventStats::compute(store.alpha);
    EXPECT_EQ(s.draftsToReviewCount, 2);
    EXPECT_EQ(s.metContactCount, 2);
    store.ctx->remove(store.alpha);
    // The removed event is asked again before any save. It must give zeros and empty lists, not
    // the figures it had before.
    s = EventStats::compute(store.alpha);
    EXPECT_EQ(s.metContactCount, 0);
    EXPECT_EQ(s.draftsToReviewCount, 0);
    EXPECT_TRUE(s.recentActivityContacts.isEmpty());
}

TEST(EventStatsTest, ActionLabels)
{
    DashboardStore store;
    struct Case {
        Contact* contact;
        const char* label;
    };
    // Met wins; then target; then complete enrichment; otherwise added.
    const Case cases[] = { { store.ana, "Met" }, { store.cy, "Promoted to Target" },
                           { store.ben, "Added" }, { store.eve, "Added" } };
    for (const Case& c : cases) EXPECT_EQ(ActivityFeed::actionLabel(c.contact), QString::fromLatin1(c.label));
    store.eve->setEnrichmentStatus(QStringLiteral("complete"));
    EXPECT_EQ(ActivityFeed::actionLabel(store.eve), QStringLiteral("Enriched"));
    // Eve is now both enriched and a target, which shows that the target label wins over the
    // enrichment label.
    store.eve->setIsTarget(true);
    EXPECT_EQ(ActivityFeed::actionLabel(store.eve), QStringLiteral("Promoted to Target"));
}

TEST(NextActionsTest, TitlesCountsAndModes)
{
    // Filled by hand with no store, since the rows depend on the counts alone. The ones test the
    // singular wording and 1234 the digit grouping.
    EventStats s;
    s.draftsToReviewCount = 1;
    s.missingEmailCount = 2;
    s.highPriorityCount = 1;
    s.crmReadyCount = 1234;
    s.dataIssueCount = 1;
    s.unownedMetCount = 5;
    // A default-constructed QLocale takes the current default, so it must be made before the
    // default is replaced.
    QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QList<NextAction> rows = NextActions::rows(s);
    // Restored as soon as the rows are built and before the first ASSERT, which could otherwise
    // leave the test with the US locale still set for later ones.
    QLocale::setDefault(saved);
    const QStringList titles = { "Review 1 draft", "Fix 2 missing emails", "Follow up with 1 high-priority contact",
                                 "Export 1,234 CRM-ready contacts", "Review 1 contact with data issues",
                                 "Assign owners to 5 contacts" };
    ASSERT_EQ(rows.size(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(rows[i].title, titles[i]);
        EXPECT_TRUE(rows[i].present());
        // The draft row, which comes first, leads to the draft list; the other five lead to the
        // contact list.
        EXPECT_EQ(rows[i].mode, i == 0 ? ListMode::Drafts : ListMode::Contacts);
    }
    // A count of zero still yields its row, only marked as not present, so a row's index does not
    // depend on the figures.
    EXPECT_FALSE(NextActions::rows(EventStats{})[0].present());
}

TEST(ReportCardTest, Preview)
{
    struct Case {
        const char* content;
        const char* preview;
    };
    const char* fallback = "Report content available \u2014 tap to view.";
    // Headings and rules alone give the fallback text. Text before the first section is preferred
    // over the section's body, list marks and bold marks are dropped, and lines are joined with
    // single blanks. The five-item list stops after its fourth line.
    const Case cases[] = {
        { "", fallback },
        { "# Title\n---\n**Bold**", fallback },
        { "# Event Report\n\n## Executive Summary\n\nStrong turnout.\nTen meetings held.\n\n## Next\nMore",
          "Strong turnout. Ten meetings held." },
        { "Intro line\n## Section\nBody", "Intro line" },
        { "## A\n## B\ntext", "## B text" },
        { "- one\n- two\n- **three**\n- four\n- five", "one two three four" },
        { "### Highlights\nGood leads", "Highlights Good leads" },
        { "Met **Ana** - CEO", "Met Ana CEO" },
        { "\t  # Title  \nBody\t", "Body" },
        // Carriage returns before line feeds belong to the line break.
        { "# Event Report\r\n\r\n## Executive Summary\r\n\r\nStrong turnout.\r\nTen meetings held.\r\n\r\n## Next\r\n",
          "Strong turnout. Ten meetings held." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(ReportCard::preview(QString::fromUtf8(c.content)), QString::fromUtf8(c.preview));
    }
}

TEST(ReportCardTest, BadgeMetaAndEarlierReports)
{
    DashboardStore store;
    EXPECT_EQ(ReportCard::sectionsBadge(store.summary), QStringLiteral("2 sections")); // twice and unknown count once, none
    EXPECT_EQ(ReportCard::sectionsBadge(store.second), std::nullopt);                  // nothing chosen
    store.second->setSelectedSections(QStringLiteral("[]"));
    EXPECT_EQ(ReportCard::sectionsBadge(store.second), QStringLiteral("0 sections"));
    // Text that is no valid JSON gives no badge, unlike the valid empty list above, which gives "0
    // sections".
    store.second->setSelectedSections(QStringLiteral("{"));
    EXPECT_EQ(ReportCard::sectionsBadge(store.second), std::nullopt);

    // The argument counts all reports including the newest, so the text names one fewer: 5 gives
    // "4 earlier reports", and 1 gives no text.
    EXPECT_EQ(ReportCard::earlierReportsText(1), std::nullopt);
    EXPECT_EQ(ReportCard::earlierReportsText(2), QStringLiteral("1 earlier report"));
    EXPECT_EQ(ReportCard::earlierReportsText(5), QStringLiteral("4 earlier reports"));
    EXPECT_EQ(ReportCard::detailLevelText(QStringLiteral("detailed")), QStringLiteral("Detailed"));
    // Each word gets a capital first letter and small letters after it, whatever the case of the
    // stored value.
    EXPECT_EQ(ReportCard::detailLevelText(QStringLiteral("STANDARD brief")), QStringLiteral("Standard Brief"));
    store.summary->setProviderUsed(QString());
    EXPECT_EQ(ReportCard::providerText(store.summary), std::nullopt);
    store.summary->setProviderUsed(QStringLiteral(" "));
    EXPECT_EQ(ReportCard::providerText(store.summary), QStringLiteral(" "));
}

TEST(CompactCurrencyTextTest, TwoLocales)
{
    struct Case {
        QLocale locale;
        double amount;
        const char* code;
        const char* text;
    };
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    // The unit is chosen before rounding: 999.5 stays below a thousand and becomes "$1,000", and
    // 999999 is still counted in thousands and becomes "$1,000K". A negative amount is written in
    // full. The suffix follows the whole currency text, so in German it stands after the symbol.
    const Case cases[] = {
        { en, 999, "USD", "$999" },
        { en, 999.5, "USD", "$1,000" },
        { en, 1000, "USD", "$1K" },
        { en, 12345, "USD", "$12K" },
        { en, 999999, "USD", "$1,000K" },
        { en, 1000000, "USD", "$1M" },
        { en, 2500000, "USD", "$2.5M" },
        { en, 1250000, "USD", "$1.2M" }, // half to even
        { en, -5000000, "USD", "-$5,000,000" },
        { en, 2000000, "12", "12 2M" }, // no currency text: code, blank, whole divided amount, suffix
        { de, 2500000, "EUR", "2,5\u00a0\u20acM" },
        { de, 12345, "EUR", "12\u00a0\u20acK" },
        { de, 1234, "USD", "1\u00a0$K" },
        { de, 999, "EUR", "999\u00a0\u20ac" },
    };
    const QLocale saved;
    for (const Case& c : cases) {
        // The function takes no locale and follows the default one, so it is set anew for each
        // case. The loop uses only EXPECT, which does not return, so the restoring line after it
        // is reached even when a case fails.
        QLocale::setDefault(c.locale);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(compactCurrencyText(c.amount, QString::fromLatin1(c.code)), QString::fromUtf8(c.text));
    }
    QLocale::setDefault(saved);
}

} // namespace
