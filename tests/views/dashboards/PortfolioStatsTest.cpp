/*
 * Tests the calculations behind the portfolio dashboard: headline figures, per-event contact
 * counts, attention items, pipeline rows and the event table. Tests that need event data build a
 * DashboardStore of their own, change it through its records, pass a list of events to a static
 * function and compare the returned values, so additions in one test do not reach another. List
 * order is part of what is checked, because ties, the shown currency and the event a click selects
 * follow it. Contact figures are also compared with a plain in-memory count, with and without a
 * cache, through unsaved edits, a save and a rollback. Two tests change the store file through a
 * raw SQLite connection, to imitate an outside writer and a file without the indexes.
 */
#include "views/dashboards/AttentionItems.h"
#include "views/dashboards/EventTable.h"
#include "views/dashboards/PipelineOverview.h"
#include "views/dashboards/PortfolioFigures.h"

#include "DashboardFixture.h"

#include <algorithm>
#include <gmock/gmock.h>
#include <sqlite3.h>

using namespace qm;
using namespace qmtest;

namespace {

TEST(PortfolioFiguresTest, ArchivedEventsCountNowhere)
{
    DashboardStore store;
    const QList<Event*> events = store.activeEvents();
    // List equality is by position, so this pins the order as well as the members. It is an ASSERT
    // because the currency and the recent contacts expected below depend on this order.
    ASSERT_EQ(events, QList<Event*>({ store.alpha, store.beta }));
    const PortfolioFigures f = PortfolioFigures::compute(events);
    EXPECT_EQ(f.eventCount, 2);
    EXPECT_EQ(f.contactCount, 6);
    EXPECT_EQ(f.metCount, 3); // Ben, met only by a teammate, is not counted
    EXPECT_DOUBLE_EQ(f.pipelineTotal, 3000);
    EXPECT_EQ(f.pipelineCurrency, QStringLiteral("USD"));
    // All six contacts are listed, not just the three counted as met: Ben, left out of metCount,
    // even comes first.
    EXPECT_EQ(firstNames(f.recentContacts), QStringList({ "Ben", "Fay", "Ana", "Dee", "Cy", "Eve" }));

    struct Subtitle {
        qint64 n;
        const char* text;
    };
    // Zero takes the plural, one the singular, and 1234 needs its thousands separator.
    for (const Subtitle& s : { Subtitle{ 0, "Across 0 events" }, Subtitle{ 1, "Across 1 event" },
                               Subtitle{ 1234, "Across 1,234 events" } })
        EXPECT_EQ(PortfolioFigures::subtitle(s.n), QString::fromLatin1(s.text));

    // Without events there is no opportunity to take a currency from, so the fallback has to be
    // EUR and not an empty string.
    const PortfolioFigures none = PortfolioFigures::compute({});
    EXPECT_EQ(none.contactCount, 0);
    EXPECT_EQ(none.pipelineCurrency, QStringLiteral("EUR"));
}

TEST(PortfolioFiguresTest, CurrencyFollowsTheEventOrderAndRecentIsCutAtTen)
{
    DashboardStore store;
    // A zero-valued opportunity of the latest event gives the currency, adding nothing.
    Event* late = store.addEvent(QStringLiteral("Late"), DashboardStore::at(5, 1), std::nullopt, std::nullopt);
    store.addOpportunity(late, QStringLiteral("Zero"), 0, QStringLiteral("CHF"));
    // Six more contacts, dated at(3, 1) to at(3, 6), join the fixture's six. Twelve candidates for
    // ten places leave out two: L0, the oldest of the new ones, and Eve.
    for (int i = 0; i < 6; ++i) {
        store.addContact(late, QStringLiteral("L%1").arg(i), QStringLiteral("Y"), [i](Contact::Fields& f) {
            f.metAt = DashboardStore::at(3, 1 + i);
        });
    }
    const PortfolioFigures f = PortfolioFigures::compute(store.activeEvents());
    // The 3000 still comes from the other events, so the currency depends on event order and not
    // on which event brings the money.
    EXPECT_EQ(f.pipelineCurrency, QStringLiteral("CHF"));
    EXPECT_DOUBLE_EQ(f.pipelineTotal, 3000);
    EXPECT_EQ(firstNames(f.recentContacts),
              QStringList({ "Ben", "Fay", "Ana", "Dee", "Cy", "L5", "L4", "L3", "L2", "L1" }));
}

// The figures counted the plain way, over each event's contacts in memory;
// equal activity dates in event order, then in the order the contacts were
// stored (their keys).
struct Counted {
    // One entry per event, in the order of the list passed in, so index i here belongs to
    // events[i].
    QList<EventContactFigures> byEvent;
    QStringList recent;
};

// The reference for ContactFigures: it restates each figure's rule as a plain condition over the
// records. A rule changed there must change here too, or the comparison fails. The limit shortens
// only the list of names; the counts always cover all contacts that are not deleted.
Counted countInMemory(const QList<Event*>& events, int limit)
{
    Counted out;
    // The sort keys of one contact, plus the name that ends up in the result. The event is held as
    // its index in the list, because ties are broken by list order.
    struct Dated {
        qint64 date;
        qsizetype event;
        qint64 key;
        QString name;
    };
    std::vector<Dated> dated;
    for (qsizetype i = 0; i < events.size(); ++i) {
        EventContactFigures f;
        for (const Contact* c : events[i]->contacts()) {
            // Skipping this early also drops the contact's drafts, its rating and its place among
            // the recent names.
            if (c->isDeleted()) continue;
            ++f.contacts;
            f.met += c->status() == QLatin1String("met");
            // The e-mail is not trimmed but the tier below is: an e-mail of blanks counts as
            // present, a tier of blanks as missing.
            f.missingEmail += !c->email() || c->email()->isEmpty();
            f.untiered += !c->tier() || c->tier()->trimmed().isEmpty();
            // A missing rating, a zero and a negative one are all unrated, and stay out of the sum
            // as well as the count.
            if (c->interactionRating().value_or(0) > 0) {
                ++f.rated;
                f.ratingSum += *c->interactionRating();
            }
            for (const FollowUpDraft* d : c->drafts()) f.drafts += !d->isDeleted();
            // The sync date is only a fallback. A contact with a metAt is dated by it even when
            // lastSyncedAt is later.
            const std::optional<QDateTime> date = c->metAt() ? c->metAt() : c->lastSyncedAt();
            // A contact with neither date gets the smallest value, so it sorts behind the dated
            // ones but can still fill a place when the limit allows.
            dated.push_back({ date ? date->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min(), i,
                              c->persistentID(), c->firstName() });
        }
        out.byEvent.append(f);
    }
    // Newest first, then the lower event index, then the lower key. Ben in alpha (index 0) and D0
    // in delta (index 2) share a date, so Ben comes first until he is moved.
    std::stable_sort(dated.begin(), dated.end(), [](const Dated& a, const Dated& b) {
        return a.date != b.date ? a.date > b.date : a.event != b.event ? a.event < b.event : a.key < b.key;
    });
    for (size_t i = 0; i < std::min(dated.size(), size_t(limit)); ++i) out.recent << dated[i].name;
    return out;
}

// The store counts saved contacts in SQL and applies what is not saved yet
// (inserts, changes, deletions, moves between events) over its answer; the
// result must match a plain count over the records at every step. The
// dashboard's cache must give the same figures and drafts while counting
// again only the events a step touched (-1: not checked).
TEST(ContactFiguresTest, StoredAndUnsavedContactsCountAlike)
{
    DashboardStore store;
    Event* delta = store.addEvent(QStringLiteral("Delta"), DashboardStore::at(1, 5), std::nullopt, std::nullopt);
    for (int i = 0; i < 4; ++i)
        store.addContact(delta, QStringLiteral("D%1").arg(i), QStringLiteral("Z"), [i](Contact::Fields& f) {
            f.lastSyncedAt = DashboardStore::at(3, 11, 12); // Ben's date: ties across events
            // Gives -1, 0, 1 and 2. The first two must not count as rated, which leaves Delta with
            // 2 rated contacts and a sum of 3.
            f.interactionRating = i - 1;
            // D1 and D3 get a tab, which is neither NULL nor empty but trims to nothing, so both
            // count as untiered.
            f.tier = i % 2 ? QStringLiteral("\t") : QStringLiteral("B");
        });
    // Puts Delta and its contacts into the file, so the steps start from stored rows and their
    // edits are the unsaved part.
    ASSERT_TRUE(store.ctx->save());
    ContactFiguresCache cache(store.ctx);

    // The steps share one store and build on each other, so their order matters. The rollback, for
    // instance, undoes both the Late contact and Gus's move, since both come after the save.
    const struct {
        std::function<void()> apply;
        // Events counted over the whole step, all three limits together. With 4 in the first step,
        // the first limit counts each event once and the other two must be answered from the
        // cache.
        int recounted;
    } steps[] = {
        { [] {}, 4 },
        { [&] {
              store.addContact(store.beta, QStringLiteral("New"), QStringLiteral("N"), [](Contact::Fields& f) {
                  // The optional holds a null string here and is not itself empty; it must still
                  // count as a missing e-mail.
                  f.email = QString();
                  f.metAt = DashboardStore::at(5, 1);
                  f.interactionRating = 2;
              });
          },
          1 },
        { [&] {
              // Five edits to different figures, all on contacts of alpha, so one event is counted
              // again and not five.
              store.ana->setStatus(QStringLiteral("notMet"));
              store.eve->setTier(QStringLiteral("B"));
              store.dee->setEmail(QStringLiteral(""));
              store.cy->setInteractionRating(4);
              store.fay->setMetAt(std::nullopt);
          },
          1 },
        { [&] { store.ctx->remove(store.dee); }, 1 },
        { [&] { store.ben->setEvent(delta); }, 2 }, // Ben takes his draft along
        { [&] { store.addDraft(store.gus, QStringLiteral("approved")); }, 0 },
        { [&] { ASSERT_TRUE(store.ctx->save()); }, 0 },
        { [&] { store.addContact(delta, QStringLiteral("Late"), QStringLiteral("L"), [](Contact::Fields& f) {
                    // An unsaved contact with the same date as rows already stored in Delta, so
                    // its place among them has to come from the tie rules.
                    f.metAt = DashboardStore::at(3, 11, 12);
                }); },
          1 },
        { [&] { store.gus->setEvent(store.alpha); }, 2 }, // moved, then rolled back
        { [&] { store.ctx->rollback(); }, 4 },
        { [&] { store.ctx->remove(store.ana); }, 1 }, // her drafts go with her
    };
    // Gamma is not among the active events, but compute works on whatever list it is given.
    const QList<Event*> events = { store.alpha, store.beta, delta, store.gamma };
    int step = 0;
    for (const auto& [apply, recounted] : steps) {
        apply();
        SCOPED_TRACE(step++);
        const qint64 countedBefore = cache.eventsCounted();
        // At the first step Ben and Delta's four contacts share the newest date, so limits 1 and 3
        // cut inside a run of ties.
        for (int limit : { 1, 3, 10 }) {
            SCOPED_TRACE(limit);
            const Counted expected = countInMemory(events, limit);
            const ContactFigures plain = ContactFigures::compute(events, limit);
            const ContactFigures cached = ContactFigures::compute(events, limit, true, &cache);
            for (qsizetype i = 0; i < events.size(); ++i) {
                const EventContactFigures& e = expected.byEvent[i];
                for (const EventContactFigures& f : { plain.of(events[i]), cached.of(events[i]) }) {
                    EXPECT_EQ(f.contacts, e.contacts) << i;
                    EXPECT_EQ(f.met, e.met) << i;
                    EXPECT_EQ(f.missingEmail, e.missingEmail) << i;
                    EXPECT_EQ(f.untiered, e.untiered) << i;
                    EXPECT_EQ(f.rated, e.rated) << i;
                    EXPECT_DOUBLE_EQ(f.ratingSum, e.ratingSum) << i;
                }
                // Drafts are compared for the cached result only, as the plain call above does not
                // pass the true argument.
                EXPECT_EQ(cached.of(events[i]).drafts, e.drafts) << i;
            }
            EXPECT_EQ(firstNames(plain.recent()), expected.recent);
            EXPECT_EQ(firstNames(cached.recent()), expected.recent);
        }
        if (recounted >= 0) { EXPECT_EQ(cache.eventsCounted() - countedBefore, recounted); }
    }
}

// Rows written by another connection name no records: every event is
// counted again, and the figures are those of a full count.
TEST(ContactFiguresTest, AWriteByAnotherConnectionCountsEveryEventAgain)
{
    DashboardStore store;
    ContactFiguresCache cache(store.ctx);
    const QList<Event*> events = { store.alpha, store.beta, store.gamma };
    // Fills the cache first, so that a later recount can only be due to the outside write.
    ContactFigures::compute(events, 3, true, &cache);
    const qint64 counted = cache.eventsCounted();

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(store.ctx->storePath().toUtf8().constData(), &db), SQLITE_OK);
    // Goes past the context, so no record is marked as changed. Afterwards every contact is met,
    // untiered and without a metAt.
    ASSERT_EQ(sqlite3_exec(db, "UPDATE Contact SET status = 'met', tier = NULL, metAt = NULL", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    const ContactFigures cached = ContactFigures::compute(events, 3, true, &cache);
    const ContactFigures full = ContactFigures::compute(events, 3, true);
    EXPECT_EQ(cache.eventsCounted() - counted, events.size());
    for (Event* e : events) {
        SCOPED_TRACE(e->name().toStdString());
        EXPECT_EQ(cached.of(e).met, full.of(e).met);
        // Comparing cached with full is not enough, as both could miss the write. After the
        // update, met has to equal the number of contacts.
        EXPECT_EQ(cached.of(e).met, full.of(e).contacts);
        EXPECT_EQ(cached.of(e).untiered, full.of(e).untiered);
        EXPECT_EQ(cached.of(e).drafts, full.of(e).drafts);
    }
    EXPECT_EQ(firstNames(cached.recent()), firstNames(full.recent()));
}

// A store file made before the dashboards' indexes existed gets them when it
// is opened, and the figures are read from the index alone.
TEST(ContactFiguresTest, AnOlderStoreGetsTheFiguresIndex)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QuillmereMac.store"));
    QString error;
    ASSERT_TRUE(makeContainer(path, &error)) << qPrintable(error);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    // Joins the fourth column of all result rows, which in EXPLAIN QUERY PLAN is the readable
    // detail. A statement that fails to prepare gives an empty string, so the substring checks
    // fail. It captures db by reference and therefore uses the connection reopened below.
    const auto scalar = [&](const char* sql) {
        sqlite3_stmt* st = nullptr;
        QString out;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                out += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 3))) + QLatin1Char('\n');
        sqlite3_finalize(st);
        return out;
    };
    // Turns the new file into one without the indexes; opening it again has to bring them back.
    ASSERT_EQ(sqlite3_exec(db, "DROP INDEX Contact_figures; DROP INDEX Contact_activity", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    ASSERT_TRUE(makeContainer(path, &error)) << qPrintable(error);
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    // A covering index holds every column the query needs, so the table itself is not read. A
    // column added to the figures but not to the index would break this.
    EXPECT_THAT(scalar("EXPLAIN QUERY PLAN SELECT event, count(*) FILTER (WHERE status IS 'met'), total(interactionRating), "
                       "count(*) FILTER (WHERE email IS NULL OR email = '' OR tier IS NULL) FROM Contact "
                       "WHERE event IN (1, 2) GROUP BY event").toStdString(),
                ::testing::HasSubstr("USING COVERING INDEX Contact_figures"));
    EXPECT_THAT(scalar("EXPLAIN QUERY PLAN SELECT Z_PK, event, metAt FROM Contact WHERE metAt IS NOT NULL "
                       "AND event IN (1, 2) ORDER BY metAt DESC, Z_PK LIMIT 10").toStdString(),
                ::testing::HasSubstr("COVERING INDEX"));
    sqlite3_close(db);
}

TEST(AttentionItemsTest, ItemsOfTheFixture)
{
    DashboardStore store;
    QList<AttentionItem> items = AttentionItems::items(store.activeEvents());
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].title, QStringLiteral("2 contacts missing email across 1 event"));
    EXPECT_EQ(items[0].eventID, store.alpha->id());
    EXPECT_EQ(items[0].mode, ListMode::Contacts);
    // A next step of blanks and a line break counts as missing.
    EXPECT_EQ(items[1].title, QStringLiteral("2 opportunities without next steps"));
    EXPECT_EQ(items[1].mode, ListMode::Opportunities);

    // Nothing pending: no item at all.
    EXPECT_TRUE(AttentionItems::items({ store.beta }).isEmpty());
}

TEST(AttentionItemsTest, WhichEventAClickSelects)
{
    DashboardStore store;
    // X, Y, Z in the query's order with 2, 5 and 5 contacts without e-mail, none met.
    Event* x = store.addEvent(QStringLiteral("X"), DashboardStore::at(9, 3), std::nullopt, std::nullopt);
    Event* y = store.addEvent(QStringLiteral("Y"), DashboardStore::at(9, 2), std::nullopt, std::nullopt);
    Event* z = store.addEvent(QStringLiteral("Z"), DashboardStore::at(9, 1), std::nullopt, std::nullopt);
    // Each of these contacts lacks an e-mail and a tier and is not met, so the same twelve raise
    // all three items.
    const auto noEmail = [](Contact::Fields& f) {
        f.email = std::nullopt;
        f.tier = std::nullopt;
        f.status = Contact::MeetingStatus::declined;
    };
    for (auto [event, n] : { std::pair{ x, 2 }, std::pair{ y, 5 }, std::pair{ z, 5 } })
        for (int i = 0; i < n; ++i) store.addContact(event, QStringLiteral("N%1").arg(i), QStringLiteral("Q"), noEmail);
    const QList<Event*> events = { x, y, z };
    const QList<AttentionItem> items = AttentionItems::items(events);
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].title, QStringLiteral("3 events with no meetings yet"));
    EXPECT_EQ(items[0].eventID, x->id()); // the first in the query
    EXPECT_EQ(items[1].title, QStringLiteral("12 contacts missing email across 3 events"));
    EXPECT_EQ(items[1].eventID, y->id()); // the most, first of the tie
    EXPECT_EQ(items[2].title, QStringLiteral("12 contacts without tier assignment"));
    EXPECT_EQ(items[2].kind, AttentionItem::Kind::untiered);
    // Y and Z tie with 5 untiered contacts each, and the earlier one in the list wins.
    EXPECT_EQ(AttentionItems::untieredTarget(events), y->id());
}

TEST(AttentionItemsTest, TierShareMustExceedHalf)
{
    struct Case {
        int untiered, tiered;
        const char* title; // nullptr: no item
    };
    // 2 of 4 is exactly half and gives no item; 3 of 5 is over half; 1 of 1 checks the singular
    // title.
    const Case cases[] = { { 2, 2, nullptr }, { 3, 2, "3 contacts without tier assignment" },
                           { 1, 0, "1 contact without tier assignment" } };
    for (const Case& c : cases) {
        DashboardStore store;
        Event* e = store.addEvent(QStringLiteral("T"), DashboardStore::at(9, 1), std::nullopt, std::nullopt);
        for (int i = 0; i < c.untiered + c.tiered; ++i)
            store.addContact(e, QStringLiteral("T%1").arg(i), QStringLiteral("Q"), [&](Contact::Fields& f) {
                // Being met keeps the item about events without meetings away, so a single item
                // can only be the one on tiers.
                f.status = Contact::MeetingStatus::met;
                f.tier = i < c.untiered ? std::optional<QString>(QStringLiteral(" \n")) : QStringLiteral("B");
            });
        const QList<AttentionItem> items = AttentionItems::items({ e });
        SCOPED_TRACE(c.untiered);
        if (!c.title) {
            EXPECT_TRUE(items.isEmpty());
        } else {
            ASSERT_EQ(items.size(), 1);
            EXPECT_EQ(items[0].title, QString::fromLatin1(c.title));
        }
    }
}

TEST(PipelineOverviewTest, RowsAndASummaryOfTheListedEvents)
{
    DashboardStore store;
    PipelineOverview o = PipelineOverview::compute(store.activeEvents());
    ASSERT_EQ(o.rows.size(), 1);
    EXPECT_EQ(o.rows[0].name, QStringLiteral("Alpha Expo"));
    EXPECT_EQ(o.rows[0].oppCount, 3);
    EXPECT_DOUBLE_EQ(o.rows[0].total, 3000);
    EXPECT_EQ(o.rows[0].currency, QStringLiteral("USD"));
    EXPECT_EQ(o.summary(), QStringLiteral("3 opportunities across 1 event"));

    // Beta's two opportunities without a value give it no row, so they are
    // not among the opportunities the summary says its events hold.
    store.addOpportunity(store.beta, QStringLiteral("Maybe"), std::nullopt, QStringLiteral("USD"));
    store.addOpportunity(store.beta, QStringLiteral("Later"), std::nullopt, QStringLiteral("USD"));
    o = PipelineOverview::compute(store.activeEvents());
    EXPECT_EQ(o.summary(), QStringLiteral("3 opportunities across 1 event"));

    // Equal totals keep the query's order; a negative total gives no row.
    store.addOpportunity(store.beta, QStringLiteral("Match"), 3000, QStringLiteral("EUR"));
    Event* loss = store.addEvent(QStringLiteral("Loss"), DashboardStore::at(1, 5), std::nullopt, std::nullopt);
    store.addOpportunity(loss, QStringLiteral("Refund"), -10, QStringLiteral("EUR"));
    o = PipelineOverview::compute(store.activeEvents());
    ASSERT_EQ(o.rows.size(), 2);
    EXPECT_EQ(o.rows[1].name, QStringLiteral("Beta Days"));
    EXPECT_EQ(o.rows[1].currency, QStringLiteral("EUR"));
    // Now that Beta has a row, its two opportunities without a value count too: 3 of Alpha's plus
    // 3 of Beta's.
    EXPECT_EQ(o.summary(), QStringLiteral("6 opportunities across 2 events"));
    EXPECT_EQ(PipelineOverview::pipelineRow(loss), std::nullopt);
}

TEST(EventTableTest, RowsOfTheFixture)
{
    DashboardStore store;
    const QList<EventTableRow> rows = EventTable::rows(store.activeEvents(), store.allDrafts());
    ASSERT_EQ(rows.size(), 2);
    const EventTableRow& a = rows[0];
    EXPECT_EQ(a.name, QStringLiteral("Alpha Expo"));
    EXPECT_EQ(a.location, QStringLiteral("Porto"));
    EXPECT_EQ(a.startDateText, QStringLiteral("Mar 10, 2026"));
    EXPECT_EQ(a.metText, QStringLiteral("3/6"));
    EXPECT_EQ(a.opportunityCount, 3);
    EXPECT_EQ(a.pipelineText, QStringLiteral("$3K"));
    EXPECT_EQ(a.draftCount, 5); // every status counts
    EXPECT_EQ(a.averageRating, 4.0);
    EXPECT_EQ(a.filledStars, 4);
    const EventTableRow& b = rows[1];
    EXPECT_EQ(b.location, std::nullopt);
    EXPECT_EQ(b.metText, QStringLiteral("0/0"));
    EXPECT_EQ(b.pipelineText, QStringLiteral("\u2014"));
    EXPECT_FALSE(b.hasPipeline);
    EXPECT_EQ(b.draftCount, 0);
    // No ratings means no average, which is different from an average of zero.
    EXPECT_EQ(b.averageRating, std::nullopt);

    // A removed contact's drafts no longer count; an empty location shows none.
    store.ctx->remove(store.ana);
    store.alpha->setLocation(QString());
    // The removal is not saved yet but has to show already: Ana's two drafts go, and 5 become 3.
    const QList<EventTableRow> after = EventTable::rows(store.activeEvents(), store.allDrafts());
    EXPECT_EQ(after[0].draftCount, 3);
    EXPECT_EQ(after[0].location, std::nullopt);
}

TEST(EventTableTest, StarsRoundHalfAwayFromZero)
{
    struct Case {
        std::optional<double> average;
        int stars;
    };
    // 4.5 and 2.5 are the telling cases: rounding halves to the even number would give 4 and 2. No
    // average gives no stars.
    for (const Case& c : { Case{ 4.5, 5 }, Case{ 4.4, 4 }, Case{ 3.5, 4 }, Case{ 2.0 + 1.0 / 3.0, 2 },
                           Case{ 2.5, 3 }, Case{ std::nullopt, 0 } })
        EXPECT_EQ(EventTable::filledStars(c.average), c.stars);
}

} // namespace
