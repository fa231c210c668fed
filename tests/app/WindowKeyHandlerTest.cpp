/*
 * Checks how key presses move a window's selection, first through the ordering and stepping
 * functions on literal data, then through the key handler. In the fixture the handler works on one
 * selection and one fake data source. A test sets the mode on that selection, sends a key through
 * press() and reads the outcome back from the same selection. The returned bool counts as much as
 * the outcome: false means the key was not handled. Lists are filed by event, so arrows have
 * something to step through only while an event is selected.
 */
#include "views/main/WindowKeyHandler.h"

#include "FakeWindowData.h"

#include <gtest/gtest.h>

using namespace qm;
using qmtest::uid;

namespace {

const QUuid event = uid(1);

struct KeyFixture : ::testing::Test {
    qmtest::FakeWindowData data;
    WindowSelection selection;
    // Built from the two members above, so it stays declared after them: members are initialised
    // in the order of declaration.
    WindowKeyHandler keys{ selection, data };

    void SetUp() override
    {
        data.activeEvents.insert(event);
        // Relationship order: Zoe, then two names equal but for case, then Adam.
        data.contacts[event] = {
            { uid(21), QStringLiteral("Zoe"), QStringLiteral("Young"), QStringLiteral("Acme") },
            { uid(22), QStringLiteral("bob"), QStringLiteral("stone"), QStringLiteral(" acme ") },
            { uid(23), QStringLiteral("Bob"), QStringLiteral("Stone"), QStringLiteral("Beta") },
            { uid(24), QStringLiteral("\tAdam"), QStringLiteral(""), QString() },
        };
        data.opportunities[event] = {
            { uid(31), -5.0 }, { uid(32), std::nullopt }, { uid(33), 100.0 }, { uid(34), 0.0 },
        };
        // The list mode is left to each test. A change of event puts the mode back to Dashboard,
        // so a mode set before this line would be lost.
        selection.setSelectedEvent(event);
    }
    bool press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) { return keys.handleKeyPress({ key, mods }); }
};

TEST(SelectionStepper, Orders)
{
    // The last names are null, so the first names alone decide the order. The companies reduce to
    // acme, acme, beta and blank, which leaves two entries.
    const QVector<ContactEntry> contacts{
        { uid(1), QStringLiteral("Zoe"), QString(), QStringLiteral("Acme") },
        { uid(2), QStringLiteral("amy"), QString(), QStringLiteral("  ACME") },
        { uid(3), QStringLiteral("Amy"), QString(), QStringLiteral("beta") },
        { uid(4), QStringLiteral("Carl"), QString(), QStringLiteral("   ") },
    };
    // Case-insensitive, stable: amy before Amy as in relationship order.
    EXPECT_EQ(SelectionStepper::contactOrder(contacts), (QVector<QUuid>{ uid(2), uid(3), uid(4), uid(1) }));
    // One entry per trimmed, lower-cased key carrying the first text; blanks dropped.
    EXPECT_EQ(SelectionStepper::companyOrder(contacts), (QStringList{ QStringLiteral("Acme"), QStringLiteral("beta") }));
    // Missing value counts as 0: after positives, before negatives; stable.
    const QVector<OpportunityEntry> opps{ { uid(5), -1.0 }, { uid(6), std::nullopt }, { uid(7), 3.0 }, { uid(8), 0.0 } };
    // The values rank as 3, 0 (missing), 0, -1. uid(6) stays ahead of uid(8) because it comes
    // first in the input.
    EXPECT_EQ(SelectionStepper::opportunityOrder(opps), (QVector<QUuid>{ uid(7), uid(6), uid(8), uid(5) }));
    // White space at the outer ends goes, tabs included; one space separates the two names.
    EXPECT_EQ(SelectionStepper::fullName(QStringLiteral(" \tAnn"), QStringLiteral("Lee\t ")), QStringLiteral("Ann Lee"));
}

TEST(SelectionStepper, StepStopsAtTheEnds)
{
    // With four entries the positions run from 0 to 3. Without a position, Down enters at 0 and Up
    // at 3; at an end the position is returned unchanged, with no wrapping round.
    struct Case { std::optional<int> at; StepDirection dir; int expected; };
    const Case cases[] = { { std::nullopt, StepDirection::Down, 0 }, { std::nullopt, StepDirection::Up, 3 },
                           { 0, StepDirection::Up, 0 },             { 3, StepDirection::Down, 3 },
                           { 1, StepDirection::Down, 2 },           { 2, StepDirection::Up, 1 } };
    for (const Case& c : cases) EXPECT_EQ(SelectionStepper::step(c.at, 4, c.dir), c.expected);
}

TEST_F(KeyFixture, ArrowsStepThroughContactsByFullName)
{
    selection.setListMode(ListMode::Contacts);
    ASSERT_TRUE(press(Qt::Key_Down));
    EXPECT_EQ(selection.selectedContact(), uid(24)); // "Adam"
    ASSERT_TRUE(press(Qt::Key_Down, Qt::ShiftModifier)); // modifiers don't matter
    EXPECT_EQ(selection.selectedContact(), uid(22)); // "bob stone" keeps its place before "Bob Stone"
    // Two steps in the order 24, 22, 23, 21: over "Bob Stone" to "Zoe Young".
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    EXPECT_EQ(selection.selectedContact(), uid(21));
    press(Qt::Key_Down); // at the end: stays
    EXPECT_EQ(selection.selectedContact(), uid(21));
    selection.setSelectedContact(std::nullopt);
    press(Qt::Key_Up);
    EXPECT_EQ(selection.selectedContact(), uid(21)); // up from nothing: last
}

TEST_F(KeyFixture, CompanySelectionMatchesOnlyTheGroupsExactText)
{
    selection.setListMode(ListMode::Companies);
    // Had this text matched by its trimmed, lower-cased key, it would stand for "Acme" and Down
    // would go on to "Beta". As it matches no entry, Down starts at the first.
    selection.setSelectedCompany(QStringLiteral(" acme ")); // second contact's text: not an entry
    ASSERT_TRUE(press(Qt::Key_Down));
    EXPECT_EQ(selection.selectedCompany(), QStringLiteral("Acme"));
    press(Qt::Key_Down);
    EXPECT_EQ(selection.selectedCompany(), QStringLiteral("Beta"));
}

TEST_F(KeyFixture, OpportunitiesStepByValueDescending)
{
    selection.setListMode(ListMode::Opportunities);
    QVector<QUuid> seen;
    // Four presses from no selection visit each entry once, by value 100, missing as 0, 0 and -5.
    // The dereference relies on each press leaving an opportunity selected.
    for (int i = 0; i < 4; ++i) {
        press(Qt::Key_Down);
        seen.append(*selection.selectedOpportunity());
    }
    EXPECT_EQ(seen, (QVector<QUuid>{ uid(33), uid(32), uid(34), uid(31) }));
}

TEST_F(KeyFixture, ArrowsAreNotHandledWithoutSomethingToStep)
{
    for (ListMode m : { ListMode::Dashboard, ListMode::Drafts }) {
        selection.setListMode(m);
        EXPECT_FALSE(press(Qt::Key_Down));
    }
    // An empty list that was read leaves the arrow unhandled, unlike a list that could not be
    // read, where the arrow is taken.
    data.opportunities[event].clear();
    selection.setListMode(ListMode::Opportunities);
    EXPECT_FALSE(press(Qt::Key_Up));
    // The contacts are still filed under the event, so only the missing event explains the
    // refusal. It is cleared before the mode is set, because clearing it returns the mode to
    // Dashboard.
    selection.setSelectedEvent(std::nullopt);
    selection.setListMode(ListMode::Contacts);
    EXPECT_FALSE(press(Qt::Key_Down));
}

TEST_F(KeyFixture, CommandDigitsChooseModesEvenWithoutAnEvent)
{
    selection.setSelectedEvent(std::nullopt);
    const ListMode expected[] = { ListMode::Dashboard, ListMode::Contacts, ListMode::Companies, ListMode::Opportunities,
                                  ListMode::Drafts };
    // Going from 5 down to 1 makes each press a real change: the mode starts at Dashboard, which
    // is reached last. The sum works because Qt numbers the digit keys consecutively.
    for (int i = 4; i >= 0; --i) {
        EXPECT_TRUE(press(Qt::Key_1 + i, Qt::ControlModifier));
        EXPECT_EQ(selection.listMode(), expected[i]);
    }
    EXPECT_FALSE(press(Qt::Key_6, Qt::ControlModifier));
    EXPECT_FALSE(press(Qt::Key_2)); // without the command key
    // For the digits the modifiers must match exactly, while the arrows ignore them.
    EXPECT_FALSE(press(Qt::Key_2, Qt::ControlModifier | Qt::ShiftModifier));
}

TEST_F(KeyFixture, OverlayTakesEveryKeyButCommandK)
{
    selection.setListMode(ListMode::Contacts);
    selection.setSelectedContact(uid(21));
    EXPECT_TRUE(press(Qt::Key_K, Qt::ControlModifier));
    ASSERT_TRUE(selection.showGlobalSearch());
    // Each of these keys is handled while the overlay is closed, so the refusal comes from the
    // overlay. Escape would clear the contact and the digit would switch to Companies. The pairs
    // spell out their types because the elements of a braced list must all have the same one.
    for (const auto& [key, mods] : { std::pair{ int(Qt::Key_Escape), Qt::KeyboardModifiers() },
                                     std::pair{ int(Qt::Key_Down), Qt::KeyboardModifiers() },
                                     std::pair{ int(Qt::Key_3), Qt::KeyboardModifiers(Qt::ControlModifier) } })
        EXPECT_FALSE(press(key, mods));
    EXPECT_EQ(selection.selectedContact(), uid(21));
    EXPECT_EQ(selection.listMode(), ListMode::Contacts);
    EXPECT_TRUE(press(Qt::Key_K, Qt::ControlModifier));
    EXPECT_FALSE(selection.showGlobalSearch());
}

TEST_F(KeyFixture, EscapeClearsItemsButKeepsEventAndMode)
{
    selection.setListMode(ListMode::Contacts);
    selection.setSelectedContact(uid(21));
    // An item of another mode is set too: Escape clears more than the current mode's selection.
    selection.setSelectedOpportunity(uid(31));
    EXPECT_TRUE(press(Qt::Key_Escape));
    EXPECT_FALSE(selection.selectedContact() || selection.selectedOpportunity());
    EXPECT_EQ(selection.selectedEvent(), event);
    EXPECT_EQ(selection.listMode(), ListMode::Contacts);
    EXPECT_FALSE(press(Qt::Key_A));
}

// A list that could not be read is no empty list: the arrow is taken and
// nothing is stepped to or from.
TEST_F(KeyFixture, ArrowsStepNowhereWhileTheListCannotBeRead)
{
    using Read = qmtest::FakeWindowData::Read;
    struct Case {
        ListMode mode;
        Read unread;
    };
    // Companies have no read of their own. They are derived from the contacts, so a failed read of
    // those stops both modes.
    const Case cases[] = { { ListMode::Contacts, Read::contacts },
                           { ListMode::Companies, Read::contacts },
                           { ListMode::Opportunities, Read::opportunities } };
    for (const Case& c : cases)
        for (int key : { int(Qt::Key_Down), int(Qt::Key_Up) }) {
            SCOPED_TRACE(int(c.mode));
            selection.setListMode(c.mode);
            // Starting places from which a step would show: uid(22) and uid(32) are second of four
            // in their orders, so either arrow would move them. "Beta" is last of two, so Up would
            // lead to "Acme".
            selection.setSelectedContact(uid(22));
            selection.setSelectedCompany(QStringLiteral("Beta"));
            selection.setSelectedOpportunity(uid(32));
            data.unread = { c.unread };
            EXPECT_TRUE(press(key));
            EXPECT_EQ(selection.selectedContact(), uid(22));
            EXPECT_EQ(selection.selectedOpportunity(), uid(32));
            if (c.mode == ListMode::Companies) {
                EXPECT_EQ(selection.selectedCompany(), QStringLiteral("Beta"));
            }
            data.unread.clear();
        }
}

} // namespace
