/*
 * Checks the state behind a window: the selected event, the list mode, one selected item per kind
 * of list, and the search overlay. The setters affect one another, since a new event resets the
 * mode and clears the items, and leaving some modes drops that mode's item. The tests therefore
 * set the event first, then the mode, then the items, and look at what survives the next change.
 */
#include "views/main/WindowSelection.h"

#include "FakeWindowData.h"

#include <gtest/gtest.h>

using namespace qm;
using qmtest::uid;

namespace {

// Call this after the event and mode are set, as changing either can clear what it fills in.
void selectAll(WindowSelection& s)
{
    s.setSelectedContact(uid(10));
    s.setSelectedCompany(QStringLiteral("Acme"));
    s.setSelectedOpportunity(uid(11));
    s.setSelectedDraft(uid(12));
}

TEST(WindowSelection, ChangingTheEventClearsItemsAndReturnsToDashboard)
{
    // Moving to another event and to no event must have the same effect.
    for (const auto& next : { std::optional<QUuid>(uid(2)), std::optional<QUuid>() }) {
        WindowSelection s;
        s.setSelectedEvent(uid(1));
        s.setListMode(ListMode::Drafts);
        selectAll(s);
        s.setSelectedEvent(next);
        EXPECT_EQ(s.selectedEvent(), next);
        EXPECT_EQ(s.listMode(), ListMode::Dashboard);
        EXPECT_FALSE(s.selectedContact() || s.selectedCompany() || s.selectedOpportunity() || s.selectedDraft());
    }
}

TEST(WindowSelection, SelectingTheSameEventAgainKeepsEverything)
{
    WindowSelection s;
    s.setSelectedEvent(uid(1));
    s.setListMode(ListMode::Contacts);
    s.setSelectedContact(uid(10));
    // An equal value is no change, so the reset that comes with a new event must not run.
    s.setSelectedEvent(uid(1));
    EXPECT_EQ(s.listMode(), ListMode::Contacts);
    EXPECT_EQ(s.selectedContact(), uid(10));
}

TEST(WindowSelection, LeavingAModeClearsOnlyThatModesSelection)
{
    struct Case {
        ListMode from, to;
        bool contact, company, opportunity, draft; // what survives
    };
    // Only Companies and Drafts lose their item when left; Contacts and Opportunities keep theirs.
    const Case cases[] = {
        { ListMode::Contacts, ListMode::Opportunities, true, true, true, true },
        { ListMode::Companies, ListMode::Contacts, true, false, true, true },
        { ListMode::Drafts, ListMode::Dashboard, true, true, true, false },
        { ListMode::Opportunities, ListMode::Companies, true, true, true, true },
        { ListMode::Dashboard, ListMode::Drafts, true, true, true, true },
    };
    for (const Case& c : cases) {
        WindowSelection s;
        s.setSelectedEvent(uid(1));
        s.setListMode(c.from);
        selectAll(s);
        s.setListMode(c.to);
        SCOPED_TRACE(qPrintable(toRaw(c.from) + u'>' + toRaw(c.to)));
        EXPECT_EQ(s.selectedContact().has_value(), c.contact);
        EXPECT_EQ(s.selectedCompany().has_value(), c.company);
        EXPECT_EQ(s.selectedOpportunity().has_value(), c.opportunity);
        EXPECT_EQ(s.selectedDraft().has_value(), c.draft);
    }
}

TEST(WindowSelection, ClearItemSelectionsKeepsEventAndMode)
{
    WindowSelection s;
    s.setSelectedEvent(uid(1));
    s.setListMode(ListMode::Companies);
    selectAll(s);
    s.clearItemSelections();
    EXPECT_EQ(s.selectedEvent(), uid(1));
    EXPECT_EQ(s.listMode(), ListMode::Companies);
    EXPECT_FALSE(s.selectedContact() || s.selectedCompany() || s.selectedOpportunity() || s.selectedDraft());
}

TEST(WindowSelection, ModePickerOffersDraftsOnlyWithAnEvent)
{
    WindowSelection s;
    EXPECT_EQ(s.availableModes(),
              (QVector<ListMode>{ ListMode::Dashboard, ListMode::Contacts, ListMode::Companies, ListMode::Opportunities }));
    EXPECT_TRUE(s.isModeEnabled(ListMode::Dashboard));
    // Being offered is not being enabled: without an event Contacts is in the list but cannot be
    // chosen.
    EXPECT_FALSE(s.isModeEnabled(ListMode::Contacts));
    EXPECT_FALSE(s.showsDetailPane());
    s.setSelectedEvent(uid(1));
    // The fifth mode is Drafts, which the list without an event leaves out.
    EXPECT_EQ(s.availableModes().size(), 5);
    EXPECT_TRUE(s.isModeEnabled(ListMode::Opportunities));
    EXPECT_FALSE(s.showsDetailPane()); // dashboard stands alone
    s.setListMode(ListMode::Contacts);
    EXPECT_TRUE(s.showsDetailPane());
}

TEST(WindowSelection, CloseGlobalSearchEmptiesTextAndClearsEngine)
{
    WindowSelection s;
    int cleared = 0;
    QObject::connect(&s, &WindowSelection::searchCleared, [&] { ++cleared; });
    s.setShowGlobalSearch(true);
    s.setGlobalSearchText(QStringLiteral("acme"));
    s.toggleGlobalSearch(); // hides, keeps the text
    EXPECT_FALSE(s.showGlobalSearch());
    EXPECT_EQ(s.globalSearchText(), QStringLiteral("acme"));
    EXPECT_EQ(cleared, 0);
    // Opened again with the text still there, so that closing has both to undo. Only closing sends
    // searchCleared; the toggle above did not.
    s.setShowGlobalSearch(true);
    s.closeGlobalSearch();
    EXPECT_FALSE(s.showGlobalSearch());
    EXPECT_TRUE(s.globalSearchText().isEmpty());
    EXPECT_EQ(cleared, 1);
}

TEST(ListMode, RawTextsMatchExactly)
{
    // Each text leads back to its own mode, so no two modes can share one. The lookup neither
    // folds case nor trims, as the two refusals below show.
    for (ListMode m : allListModes) EXPECT_EQ(listModeFromRaw(toRaw(m)), m);
    EXPECT_FALSE(listModeFromRaw(QStringLiteral("contacts")));
    EXPECT_FALSE(listModeFromRaw(QStringLiteral("Drafts ")));
}

} // namespace
