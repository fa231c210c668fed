/*
 * Checks the sidebar's decisions as plain functions: its texts, the split into active and archived
 * events, the colour of the sync dot, and which event is selected after the list changes. The
 * rules keep no state between calls. Each test passes in the earlier count, selection or link
 * state together with the present list, and compares the answer.
 */
#include "views/kit/BrandColor.h"
#include "views/main/SidebarRules.h"

#include "FakeWindowData.h"

#include <gtest/gtest.h>

using namespace qm;
using qmtest::uid;

namespace {

// Id and title both follow from n, so a test can name the event it expects as uid(n).
SidebarEvent ev(int n, bool archived = false, int contacts = 0)
{
    return { uid(n), QStringLiteral("E%1").arg(n), std::nullopt, archived, contacts, false };
}

TEST(SidebarRules, CountTextsUseTheSingularOnlyForOne)
{
    struct Case { qint64 n; const char* events; const char* contacts; };
    // Zero takes the plural, like two.
    const Case cases[] = { { 0, "0 events", "0 contacts" }, { 1, "1 event", "1 contact" }, { 2, "2 events", "2 contacts" } };
    for (const Case& c : cases) {
        EXPECT_EQ(SidebarRules::portfolioCountText(c.n), QString::fromLatin1(c.events));
        EXPECT_EQ(SidebarRules::contactCountText(c.n), QString::fromLatin1(c.contacts));
    }
    EXPECT_EQ(SidebarRules::archivedDisclosureText(3), QStringLiteral("Archived (3)"));
}

TEST(SidebarRules, PartitionKeepsOrder)
{
    // Active and archived events alternate, so a split that reordered either half would show: 1,
    // 2, 3, 4 becomes 1, 3 and 2, 4.
    const QVector<SidebarEvent> all{ ev(1), ev(2, true), ev(3), ev(4, true) };
    const auto active = SidebarRules::activeEvents(all);
    const auto archived = SidebarRules::archivedEvents(all);
    ASSERT_EQ(active.size(), 2);
    EXPECT_EQ(active[0].id, uid(1));
    EXPECT_EQ(active[1].id, uid(3));
    ASSERT_EQ(archived.size(), 2);
    EXPECT_EQ(archived[1].id, uid(4));
}

TEST(SidebarRules, SyncDotTurnsPendingAtThreeHundredSeconds)
{
    // The rule is given this same time as its present, so the ages are exact and a slow run cannot
    // push 299 seconds over the limit. The limit itself, 300, already counts as pending.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    struct Case { qint64 age; QColor expected; };
    const Case cases[] = { { 299, BrandColor::accent() }, { 300, BrandColor::pending() }, { 3600, BrandColor::pending() },
                           { -60, BrandColor::accent() } }; // a future time counts as fresh
    for (const Case& c : cases) EXPECT_EQ(SidebarRules::syncDotColor(now.addSecs(-c.age), now), c.expected) << c.age;
    EXPECT_TRUE(SidebarRules::syncTooltip(now).startsWith(QStringLiteral("Last synced: ")));
}

TEST(SidebarRules, FirstEventIsSelectedOnlyWhenTheCountRisesFromZero)
{
    const QVector<SidebarEvent> active{ ev(1), ev(2) };
    // Three things must hold together: the earlier count was 0, an active event exists, and
    // nothing is selected. Each check after this one breaks a single condition.
    EXPECT_EQ(SidebarRules::firstEventSelection(0, active, std::nullopt), uid(1));
    EXPECT_FALSE(SidebarRules::firstEventSelection(1, active, std::nullopt));
    EXPECT_FALSE(SidebarRules::firstEventSelection(0, active, uid(2)));
    EXPECT_FALSE(SidebarRules::firstEventSelection(0, {}, std::nullopt));
}

TEST(SidebarRules, ImportSelection)
{
    const QVector<SidebarEvent> active{ ev(1), ev(2) };
    EXPECT_FALSE(SidebarRules::importSelection({}, active));                          // nothing changes
    using Choice = std::optional<std::optional<QUuid>>;
    // The outer optional tells whether the selection changes at all, the inner one what it
    // becomes, with empty meaning no event. A single imported event is selected if it is active.
    // Several clear the selection, even though 1 and 2 are active here. The inner optional is
    // spelled out because a bare nullopt would mean no change.
    EXPECT_EQ(SidebarRules::importSelection({ uid(2) }, active), Choice(std::optional<QUuid>(uid(2))));
    EXPECT_EQ(SidebarRules::importSelection({ uid(9) }, active), Choice(std::optional<QUuid>())); // not active
    EXPECT_EQ(SidebarRules::importSelection({ uid(1), uid(2), uid(3) }, active), Choice(std::optional<QUuid>()));
}

// What counts is the change into Paired, not being paired: the same state before and after opens
// nothing. One active event is enough to keep the sheet closed.
TEST(SidebarRules, ImportSheetOpensOnBecomingPairedWithNoActiveEvent)
{
    struct Case {
        LinkState previous, current;
        qint64 active;
        bool askedAgain;
        bool opens;
    };
    const Case cases[] = {
        { LinkState::Connecting, LinkState::Paired, 0, false, true },
        { LinkState::Reconnecting, LinkState::Paired, 0, false, true },
        { LinkState::Connecting, LinkState::Paired, 1, false, false },
        { LinkState::Paired, LinkState::Paired, 0, false, false },
        { LinkState::Paired, LinkState::Reconnecting, 0, false, false },
        // Events asked of the phone again come by themselves: no sheet.
        { LinkState::Reconnecting, LinkState::Paired, 0, true, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(SidebarRules::opensImportAfterPairing(c.previous, c.current, c.active, c.askedAgain), c.opens)
            << int(c.previous) << " -> " << int(c.current) << ", " << c.active << " active, asked again "
            << c.askedAgain;
}

TEST(SidebarRules, SelectionAfterArchive)
{
    // activeAfter is the active list after archiving event 1.
    const QVector<SidebarEvent> after{ ev(2), ev(3) };
    // Archiving the selected event moves the selection to the first one left, or to none. Any
    // other selection stays, and an empty one is not filled.
    EXPECT_EQ(SidebarRules::selectionAfterArchive(uid(1), uid(1), after), uid(2));
    EXPECT_EQ(SidebarRules::selectionAfterArchive(uid(1), uid(1), {}), std::nullopt);
    EXPECT_EQ(SidebarRules::selectionAfterArchive(uid(1), uid(3), after), uid(3));
    EXPECT_EQ(SidebarRules::selectionAfterArchive(uid(1), std::nullopt, after), std::nullopt);
}

TEST(SidebarRules, SelectionAfterDelete)
{
    // The snapshot still holds the event being deleted, so the rule has to pass over it by its id:
    // event 1 comes first in the list, yet 2 is chosen.
    QVector<SidebarEvent> snapshot{ ev(1), ev(2, true), ev(3) };
    // Selected one deleted (already cleared): first remaining, archived included.
    EXPECT_EQ(SidebarRules::selectionAfterDelete(uid(1), std::nullopt, false, snapshot), uid(2));
    // Another event selected: kept.
    EXPECT_EQ(SidebarRules::selectionAfterDelete(uid(1), uid(3), false, snapshot), uid(3));
    // The only event: portfolio.
    EXPECT_EQ(SidebarRules::selectionAfterDelete(uid(1), std::nullopt, false, { ev(1) }), std::nullopt);
    // Here the selected event is deleted as well. The rule must skip 1 by its id and 2 by its
    // flag, which leaves 3.
    snapshot[1].isDeleted = true;
    EXPECT_EQ(SidebarRules::selectionAfterDelete(uid(1), uid(2), true, snapshot), uid(3));
}

} // namespace
