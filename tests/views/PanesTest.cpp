/*
 * Drives the main window through its shared selection (event, list mode, contact, opportunity) and
 * checks what the list pane and the detail pane show in response. The tests open the window over
 * the fixture's sample records, change the selection or send clicks and keys, and call pump()
 * before looking at widgets that follow later. Two of them change and save records before open(),
 * so that the window starts from the changed store. Three end by destroying the app, opening the
 * store file in a new container and looking at the records there, which tells what reached the
 * file from what was only in memory.
 */
#include "views/kit/NotificationCenter.h"
#include "views/kit/QMEmptyState.h"
#include "views/contacts/ContactDetailView.h"
#include "views/contacts/ContactIdentitySection.h"
#include "views/contacts/ContactListView.h"
#include "views/contacts/ContactMeetingSection.h"
#include "views/contacts/ContactSectionHeader.h"
#include "views/dashboards/EventStats.h"
#include "views/dashboards/PortfolioDashboardView.h"
#include "views/main/DetailPane.h"
#include "views/main/ListPane.h"
#include "views/opportunities/OpportunityDetailView.h"

#include "WindowFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollArea>
#include <functional>
#include <QLabel>
#include <QListView>

using namespace qm;
using namespace qmtest;

namespace {

using PanesTest = WindowFixture;

// The list of the mode's view that the pane shows.
QListView* itemList(ListPane* pane)
{
    // Null when the pane has no content or the content holds no list view; findChild searches all
    // descendants, so the list may sit deep inside the mode's view.
    return pane->contentWidget() ? pane->contentWidget()->findChild<QListView*>() : nullptr;
}

// The count bar stays hidden without an event and on the event's dashboard, and appears in the
// four list modes with that mode's text and, for contacts, the export button.
TEST_F(PanesTest, CountBarPerMode)
{
    open();
    ListPane* pane = root->listPane();
    EXPECT_FALSE(pane->countBar()->isVisibleTo(pane)); // no event
    EXPECT_EQ(pane->content(), ListPaneRules::Content::PortfolioDashboard);
    root->selection().setSelectedEvent(store.summit->id());
    pump();
    EXPECT_FALSE(pane->countBar()->isVisibleTo(pane)); // dashboard
    struct Case { ListMode mode; const char* text; bool exportButton; int rows; };
    const Case cases[] = {
        { ListMode::Contacts, "3 contacts", true, 3 },
        { ListMode::Companies, "2 companies", false, 2 }, // "Acme" and "Acme " are one company in both
        { ListMode::Opportunities, "2 opportunities", false, 2 },
        { ListMode::Drafts, "1 drafts", false, 1 },
    };
    // The bar's text and the list's row count are checked separately, so a bar that counts
    // differently from the list fails here: for Companies the text must say 2 and the model must
    // hold 2 rows.
    for (const Case& c : cases) {
        root->selection().setListMode(c.mode);
        pump();
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(pane->countBar()->isVisibleTo(pane));
        EXPECT_EQ(pane->countText(), QString::fromLatin1(c.text));
        EXPECT_EQ(pane->exportButton()->isVisibleTo(pane), c.exportButton);
        ASSERT_TRUE(itemList(pane));
        EXPECT_EQ(itemList(pane)->model()->rowCount(), c.rows);
    }
}

TEST_F(PanesTest, NoActiveEventShowsTheEmptyStateThatOpensSettings)
{
    // Archiving all three events before the window opens leaves no active one, which must give the
    // NoEvents content and not the portfolio dashboard seen when events exist but none is
    // selected.
    for (Event* e : { store.summit, store.ces, store.meetup }) e->setIsArchived(true);
    store.context()->save();
    open();
    ListPane* pane = root->listPane();
    ASSERT_EQ(pane->content(), ListPaneRules::Content::NoEvents);
    auto* empty = qobject_cast<QMEmptyState*>(pane->contentWidget());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->titleLabel()->text(), QStringLiteral("No events yet"));
    ASSERT_TRUE(empty->ctaButton());
    bool settingsAsked = false;
    QObject::connect(root, &RootSplitView::settingsRequested, [&] { settingsAsked = true; });
    // click() emits its signals before it returns, so the flag can be checked without pumping.
    empty->ctaButton()->click();
    EXPECT_TRUE(settingsAsked);
}

TEST_F(PanesTest, ExportRequestNeedsASelectedEvent)
{
    open();
    QList<QUuid> asked;
    QObject::connect(root->listPane(), &ListPane::exportRequested, [&](const QUuid& id) { asked << id; });
    // Posted while no event is selected: nothing may be asked for, now or later. The comparison
    // after the second post expects exactly one id, so a request held back from this one would
    // show up there.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(triggerCSVExportNotification));
    EXPECT_TRUE(asked.isEmpty());
    root->selection().setSelectedEvent(store.summit->id());
    // Drafts is a mode whose count bar hides the export button, so the request depends on the
    // selected event and not on that button being shown.
    root->selection().setListMode(ListMode::Drafts);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(triggerCSVExportNotification));
    EXPECT_EQ(asked, QList<QUuid>{ store.summit->id() });
    pump(); // the export notice opens without blocking
}

TEST_F(PanesTest, ListSelectionDrivesTheDetailPane)
{
    open();
    root->selection().setSelectedEvent(store.summit->id());
    root->selection().setListMode(ListMode::Opportunities);
    pump();
    DetailPane* detail = root->detailPane();
    EXPECT_EQ(detail->placeholderLabel()->text(), QStringLiteral("Select an opportunity to see details"));
    QListView* list = itemList(root->listPane());
    // Making a row current stands for the user picking it. The window's selection must follow at
    // once, before pump(); the detail pane is looked at after it.
    list->setCurrentIndex(list->model()->index(0, 0)); // highest value first
    EXPECT_EQ(root->selection().selectedOpportunity(), store.bigDeal->id());
    pump();
    ASSERT_TRUE(detail->titleLabel());
    EXPECT_EQ(detail->titleLabel()->text(), QStringLiteral("Fleet rollout"));

    root->selection().setListMode(ListMode::Drafts); // another mode's selection does not count
    pump();
    EXPECT_EQ(detail->placeholderLabel()->text(), QStringLiteral("Select a draft to edit"));
}

TEST_F(PanesTest, StoredTextIsShownAsPlainText)
{
    store.ann->setFirstName(QStringLiteral("<b>Ann</b>"));
    store.context()->save();
    open();
    root->selection().setSelectedEvent(store.summit->id());
    root->selection().setListMode(ListMode::Contacts);
    root->selection().setSelectedContact(store.ann->id());
    pump();
    ASSERT_TRUE(root->detailPane()->titleLabel());
    // text() returns the source string whatever the format, so the text check alone would also
    // pass for a label that renders the tags as bold. The format check is what shows that the name
    // is not interpreted as markup.
    EXPECT_EQ(root->detailPane()->titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(root->detailPane()->titleLabel()->text(), QStringLiteral("<b>Ann</b> Lee"));
}

// Escape leaves the detail pane to its placeholder; the detail shown after it
// starts with every edit mode closed, for the same item as for another one.
TEST_F(PanesTest, ADetailShownAfterThePlaceholderStartsFresh)
{
    open();
    root->selection().setSelectedEvent(store.summit->id());
    root->selection().setListMode(ListMode::Contacts);
    root->selection().setSelectedContact(store.ann->id());
    pump();
    auto* contactView = qobject_cast<ContactDetailView*>(root->detailPane()->detailView());
    ASSERT_TRUE(contactView);
    // Two sections are put in edit mode, so that closing just one of them on the way back is
    // noticed.
    contactView->identity()->header()->editButton()->click();
    contactView->meeting()->header()->editButton()->click();
    ASSERT_TRUE(contactView->identity()->header()->isEditing());

    auto pressEscape = [&] {
        // Focus is moved to the root first, so the key does not start in an editor that was just
        // opened. If the window did not become active there may be no focus widget, and the key
        // then goes to the root directly.
        window->activateWindow();
        root->setFocus();
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : root, &esc);
        pump();
    };
    pressEscape();
    ASSERT_TRUE(root->detailPane()->placeholderLabel());
    root->selection().setSelectedContact(store.ann->id());
    pump();
    // Because the view object is reused, its edit modes have to be closed explicitly; a newly
    // built view would pass the next two checks without that.
    ASSERT_EQ(root->detailPane()->detailView(), contactView); // the same view, kept
    EXPECT_FALSE(contactView->identity()->header()->isEditing());
    EXPECT_FALSE(contactView->meeting()->header()->isEditing());

    // The opportunity header's edit mode ends the same way, keeping its value as "Done" would.
    root->selection().setListMode(ListMode::Opportunities);
    root->selection().setSelectedOpportunity(store.bigDeal->id());
    pump();
    auto* oppView = qobject_cast<OpportunityDetailView*>(root->detailPane()->detailView());
    ASSERT_TRUE(oppView);
    oppView->headerEditButton()->click();
    ASSERT_TRUE(oppView->isEditingHeader());
    pressEscape();
    root->selection().setSelectedOpportunity(store.bigDeal->id());
    pump();
    EXPECT_FALSE(oppView->isEditingHeader());
    EXPECT_EQ(store.bigDeal->value(), std::optional<double>(120000.0));

    // The id is copied before the app goes away, since the new container hands out its own object
    // for the record and the old pointer is not used past this point.
    const QUuid dealID = store.bigDeal->id();
    app.reset();
    QString error;
    auto reopened = makeContainer(store.storePath(), &error);
    ASSERT_TRUE(reopened) << qPrintable(error);
    Opportunity* deal = reopened->mainContext()->find<Opportunity>(dealID);
    ASSERT_TRUE(deal);
    EXPECT_EQ(deal->value(), std::optional<double>(120000.0));
}

// Up and Down belong to a focused control that moves with them; otherwise
// they step through the mode's items.
TEST_F(PanesTest, ArrowKeysGoToTheFocusedControlThatUsesThem)
{
    open();
    root->selection().setSelectedEvent(store.summit->id());
    root->selection().setListMode(ListMode::Contacts);
    root->selection().setSelectedContact(store.bob->id());
    pump();
    // Qt reports a focus widget only for the active window, which the focus assertion in the loop
    // relies on.
    window->activateWindow();
    auto* list = qobject_cast<ContactListView*>(root->listPane()->contentWidget());
    ASSERT_TRUE(list);
    auto* detail = qobject_cast<ContactDetailView*>(root->detailPane()->detailView());
    ASSERT_TRUE(detail);
    struct Case {
        const char* name;
        // A function rather than a pointer, so the control is looked up in its own round, after
        // the selection has been set back and pumped.
        std::function<QWidget*()> control;
        bool windowSteps; // the selection moves from bob to the next contact
    };
    const std::vector<Case> cases{
        { "the sort menu", [&] { return static_cast<QWidget*>(list->sortMenu()); }, false },
        { "the detail's scroll area", [&] { return static_cast<QWidget*>(detail->findChild<QScrollArea*>()); }, false },
        { "the export button", [&] { return static_cast<QWidget*>(root->listPane()->exportButton()); }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts from bob again, because a round in which the window steps leaves zoe
        // selected.
        root->selection().setSelectedContact(store.bob->id());
        pump();
        QWidget* control = c.control();
        ASSERT_TRUE(control);
        control->setFocus();
        pump();
        // Without this, a control that refused the focus would still be sent the key, and the
        // result would say nothing about focused controls.
        ASSERT_EQ(QApplication::focusWidget(), control);
        const int sortIndex = list->sortMenu()->currentIndex();
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(control, &down);
        pump();
        if (c.windowSteps) {
            EXPECT_EQ(root->selection().selectedContact(), store.zoe->id()); // Ann, bob, Zoe by full name
        } else {
            EXPECT_EQ(root->selection().selectedContact(), store.bob->id());
        }
        // An unmoved contact would also be seen if the key were simply lost, so for the menu the
        // index must have changed as well.
        if (control == list->sortMenu()) {
            EXPECT_NE(list->sortMenu()->currentIndex(), sortIndex); // the menu took the key
            list->sortMenu()->setCurrentIndex(sortIndex);
        }
    }

    app.reset();
    QString error;
    auto reopened = makeContainer(store.storePath(), &error);
    ASSERT_TRUE(reopened) << qPrintable(error);
    // The store holds four contacts while summit lists three; the same total after reopening shows
    // that the key presses neither added nor removed a record.
    EXPECT_EQ(reopened->mainContext()->fetch<Contact>().size(), 4);
}

// An event deleted elsewhere (an MCP tool, a sync) while it is selected: the
// dashboard mode builds no dashboard for it and shows the portfolio instead.
TEST_F(PanesTest, NoDashboardForASelectedEventThatIsGone)
{
    open();
    root->selection().setSelectedEvent(store.ces->id());
    root->selection().setListMode(ListMode::Contacts);
    pump();
    // Copied before the removal, because the event object must not be used after it.
    const QUuid cesID = store.ces->id();
    app->container().mainContext()->remove(store.ces);
    ASSERT_TRUE(app->container().mainContext()->save());
    pump();
    EXPECT_EQ(root->selection().selectedEvent(), cesID); // nothing chose another event

    // The event is removed while the contacts are shown, so it is this switch that makes the pane
    // choose a dashboard for an id that no longer has a record.
    root->selection().setListMode(ListMode::Dashboard);
    pump();
    EXPECT_TRUE(qobject_cast<PortfolioDashboardView*>(root->listPane()->contentWidget()));
    // Statistics for a null event come back with a count of zero, so a caller whose lookup found
    // nothing can still compute them.
    EXPECT_EQ(EventStats::compute(nullptr).contactCount, 0);

    const QUuid summitID = store.summit->id();
    app.reset();
    QString error;
    auto reopened = makeContainer(store.storePath(), &error);
    ASSERT_TRUE(reopened) << qPrintable(error);
    // The removal must have reached the file, and summit must still be there, so that losing every
    // event would not pass as a correct deletion.
    EXPECT_FALSE(reopened->mainContext()->find<Event>(cesID));
    EXPECT_TRUE(reopened->mainContext()->find<Event>(summitID));
}

} // namespace
