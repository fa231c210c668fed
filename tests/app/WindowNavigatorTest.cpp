/*
 * Checks how choosing a search result, or asking for a draft, moves the window to an event, a mode
 * and an item. The navigator acts on the selection the tests read back, and a fake data source
 * decides which events, lists and drafts exist. A target in the selected event is set at once. One
 * in another event changes the event first, and the item follows later from the event loop, so
 * those tests have to wait. Targets that are unreachable or cannot be read must leave event, mode
 * and items as they were.
 */
#include "views/main/WindowNavigator.h"

#include "FakeWindowData.h"
#include "TestWait.h"

#include <gtest/gtest.h>

using namespace qm;
using qmtest::uid;

namespace {

// archived is not among the fixture's active events, which is what makes it unreachable.
const QUuid eventA = uid(1), eventB = uid(2), archived = uid(3);
const QUuid contactB = uid(20), oppB = uid(30), draftB = uid(40), orphanDraft = uid(41), archivedDraft = uid(42);

struct NavFixture : ::testing::Test {
    qmtest::FakeWindowData data;
    WindowSelection selection;
    // Takes the two members above, so it has to be declared after them.
    WindowNavigator nav{ selection, data };

    void SetUp() override
    {
        data.activeEvents = { eventA, eventB };
        data.contacts[eventB] = { { contactB, QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("Acme") } };
        data.opportunities[eventB] = { { oppB, 10.0 } };
        data.drafts[draftB] = { draftB, eventB };
        data.drafts[orphanDraft] = { orphanDraft, std::nullopt };
        // This draft can be found but its event is not active, a different case from an id with no
        // draft at all.
        data.drafts[archivedDraft] = { archivedDraft, archived };
        selection.setSelectedEvent(eventA);
        // The state in which a search result is chosen: overlay open, with a text. A test can then
        // see that the choice closes it.
        selection.setShowGlobalSearch(true);
        selection.setGlobalSearchText(QStringLiteral("ann"));
    }
    // For tests that expect nothing to happen there is no condition to wait for, so the full delay
    // passes, plus 60 ms of margin, with the event loop running.
    void waitDelay() { qmtest::pump(WindowNavigator::eventChangeDelayMsec + 60); }
};

TEST_F(NavFixture, ContactOfAnotherEventSelectsEventFirstThenContact)
{
    nav.navigateToContact(eventB, contactB);
    EXPECT_FALSE(selection.showGlobalSearch());
    EXPECT_TRUE(selection.globalSearchText().isEmpty());
    // No events have been processed since the call, so these checks see the state in between: the
    // new event on its Dashboard, without a contact yet.
    EXPECT_EQ(selection.selectedEvent(), eventB);
    EXPECT_EQ(selection.listMode(), ListMode::Dashboard);
    EXPECT_FALSE(selection.selectedContact());
    // The long limit only matters on a slow machine, as the wait ends as soon as the contact is
    // selected.
    ASSERT_TRUE(qmtest::waitUntil([&] { return selection.selectedContact() == contactB; }, 10000));
    EXPECT_EQ(selection.listMode(), ListMode::Contacts);
}

TEST_F(NavFixture, ItemsOfTheSelectedEventAreSetAtOnce)
{
    // With eventB already selected there is no change of event to wait for, so the checks follow
    // each call directly.
    selection.setSelectedEvent(eventB);
    nav.navigateToOpportunity(eventB, oppB);
    EXPECT_EQ(selection.listMode(), ListMode::Opportunities);
    EXPECT_EQ(selection.selectedOpportunity(), oppB);
    nav.navigateToCompany(eventB, QStringLiteral("Acme"));
    EXPECT_EQ(selection.listMode(), ListMode::Companies);
    EXPECT_EQ(selection.selectedCompany(), QStringLiteral("Acme"));
    // The list was read and lacks this id, so the mode still changes and the contact is left
    // empty. If the list could not be read, neither would change.
    nav.navigateToContact(eventB, uid(99)); // not in the event
    EXPECT_EQ(selection.listMode(), ListMode::Contacts);
    EXPECT_FALSE(selection.selectedContact());
}

TEST_F(NavFixture, ResultsOfUnreachableEventsOnlyCloseTheOverlay)
{
    // A mode other than Dashboard, so that a wrong change of event would show here too.
    selection.setListMode(ListMode::Contacts);
    nav.navigateToContact(archived, contactB);
    nav.navigateToCompany(archived, QStringLiteral("Acme"));
    nav.navigateToDraft(archivedDraft);
    nav.navigateToDraft(uid(77)); // no such draft
    // A wrong move could come as late as the delayed step, so the checks wait until its time has
    // passed.
    waitDelay();
    EXPECT_FALSE(selection.showGlobalSearch());
    EXPECT_EQ(selection.selectedEvent(), eventA);
    EXPECT_EQ(selection.listMode(), ListMode::Contacts);
}

TEST_F(NavFixture, DraftWithoutEventIsShownInTheCurrentEvent)
{
    nav.navigateToDraft(orphanDraft);
    EXPECT_EQ(selection.selectedEvent(), eventA);
    EXPECT_EQ(selection.listMode(), ListMode::Drafts);
    EXPECT_EQ(selection.selectedDraft(), orphanDraft);
}

TEST_F(NavFixture, DraftOfAnotherEventFollowsAfterTheDelay)
{
    // Only the draft's id is passed; its event comes from the stored draft.
    nav.navigateToDraft(draftB);
    EXPECT_EQ(selection.selectedEvent(), eventB);
    ASSERT_TRUE(qmtest::waitUntil([&] { return selection.selectedDraft() == draftB; }, 10000));
    EXPECT_EQ(selection.listMode(), ListMode::Drafts);
}

TEST_F(NavFixture, EventResultForTheSelectedEventGoesToItsDashboard)
{
    selection.setListMode(ListMode::Companies);
    selection.setSelectedCompany(QStringLiteral("Acme"));
    // Set outside its own mode to tell two effects apart: leaving Companies drops the company
    // alone, whereas a change of event would have dropped this contact as well.
    selection.setSelectedContact(contactB);
    nav.navigateToEventDashboard(eventA);
    EXPECT_EQ(selection.listMode(), ListMode::Dashboard);
    EXPECT_FALSE(selection.selectedCompany()); // the mode left
    EXPECT_EQ(selection.selectedContact(), contactB);
}

TEST_F(NavFixture, DraftRequestKeepsTheEvent)
{
    struct Case { QVariantMap info; bool shows; };
    // The id is accepted as a QUuid or as its text. Text that is no id, a map without the key and
    // an id with no draft show nothing.
    const Case cases[] = {
        { { { QStringLiteral("draftID"), QVariant::fromValue(draftB) } }, true },
        { { { QStringLiteral("draftID"), draftB.toString() } }, true },
        { { { QStringLiteral("draftID"), QStringLiteral("not an id") } }, false },
        { { { QStringLiteral("other"), QVariant::fromValue(draftB) } }, false },
        { { { QStringLiteral("draftID"), QVariant::fromValue(uid(88)) } }, false },
    };
    for (const Case& c : cases) {
        selection.setSelectedEvent(eventA);
        // Leaving Drafts drops the draft an earlier round selected, so it cannot count for this
        // one.
        selection.setListMode(ListMode::Contacts);
        nav.handleNavigateToDraftRequest(c.info);
        // draftB belongs to eventB, yet the request shows it without leaving eventA.
        EXPECT_EQ(selection.selectedEvent(), eventA);
        EXPECT_EQ(selection.listMode() == ListMode::Drafts, c.shows);
        EXPECT_EQ(selection.selectedDraft() == draftB, c.shows);
    }
}

// A read that fails is no answer: the contacts, opportunities, events or
// drafts that could not be read change no selection and no mode. Only the
// search overlay closes, as with every chosen search result.
TEST_F(NavFixture, UnreadAnswersChangeNoSelection)
{
    using Read = qmtest::FakeWindowData::Read;
    struct Case {
        const char* name;
        Read unread;
        ListMode mode;
        std::function<void(WindowNavigator&)> go;
        // False only for the draft request, which is no search result and so leaves the overlay
        // open.
        bool searchResult = true;
    };
    const Case cases[] = {
        { "contact not in the list as read", Read::contacts, ListMode::Contacts,
          [](WindowNavigator& n) { n.navigateToContact(eventB, uid(99)); } },
        { "contact from another mode", Read::contacts, ListMode::Dashboard,
          [](WindowNavigator& n) { n.navigateToContact(eventB, contactB); } },
        { "opportunity not in the list as read", Read::opportunities, ListMode::Opportunities,
          [](WindowNavigator& n) { n.navigateToOpportunity(eventB, uid(99)); } },
        { "opportunity from another mode", Read::opportunities, ListMode::Contacts,
          [](WindowNavigator& n) { n.navigateToOpportunity(eventB, oppB); } },
        { "contact of another event", Read::activeEvents, ListMode::Contacts,
          [](WindowNavigator& n) { n.navigateToContact(eventA, contactB); } },
        { "event dashboard", Read::activeEvents, ListMode::Contacts,
          [](WindowNavigator& n) { n.navigateToEventDashboard(eventA); } },
        { "draft of an event", Read::drafts, ListMode::Contacts, [](WindowNavigator& n) { n.navigateToDraft(draftB); } },
        { "draft without event", Read::drafts, ListMode::Contacts,
          [](WindowNavigator& n) { n.navigateToDraft(orphanDraft); } },
        { "draft request", Read::drafts, ListMode::Contacts,
          [](WindowNavigator& n) {
              n.handleNavigateToDraftRequest({ { QStringLiteral("draftID"), QVariant::fromValue(orphanDraft) } });
          },
          false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Event, then mode, then items: a change of event resets the mode and clears the items, so
        // another order would lose part of the setup.
        selection.setSelectedEvent(eventB);
        selection.setListMode(c.mode);
        selection.setSelectedContact(contactB);
        selection.setSelectedOpportunity(oppB);
        selection.setShowGlobalSearch(true);
        // Set last, so that the failing read is met by the navigation under test.
        data.unread = { c.unread };

        c.go(nav);
        EXPECT_EQ(selection.showGlobalSearch(), !c.searchResult);
        EXPECT_EQ(selection.selectedEvent(), eventB);
        EXPECT_EQ(selection.listMode(), c.mode);
        EXPECT_EQ(selection.selectedContact(), contactB);
        EXPECT_EQ(selection.selectedOpportunity(), oppB);
        EXPECT_FALSE(selection.selectedDraft());

        data.unread.clear();
        // Makes selecting eventB a real change in the next round, which clears the items left from
        // this one.
        selection.setSelectedEvent(std::nullopt);
    }
}

} // namespace
