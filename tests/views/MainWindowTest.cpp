/*
 * Drives the main window through its widgets, menu actions, key events and notifications, then
 * reads back the state that follows. Each test calls open() itself, so settings or store values
 * can be prepared beforehand. The window's selection is the state most tests share: clicks, menu
 * items and search results write to it, and the panes follow it. Checks right after an action
 * expect a synchronous effect, pump() comes before checks that need the event loop, and
 * waitUntil() covers results that may take longer.
 */
#include "views/main/ConnectionStatusPill.h"
#include "views/contacts/ContactDetailView.h"
#include "views/contacts/ContactIdentitySection.h"
#include "views/contacts/ContactInput.h"
#include "views/contacts/ContactLinkButton.h"
#include "views/contacts/ContactListView.h"
#include "views/contacts/ContactSectionHeader.h"
#include "views/main/SidebarRow.h"
#include "app/MenuCommands.h"
#include "views/kit/NotificationCenter.h"
#include "app/StartupTask.h"
#include "views/main/DetailPane.h"
#include "views/main/EventSidebar.h"
#include "views/main/ListPane.h"
#include "views/search/GlobalSearchOverlay.h"
#include "views/pairing/PairingWindow.h"
#include "views/settings/SettingsView.h"

#include <QCheckBox>

#include "WindowFixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenuBar>

using namespace qm;
using namespace qmtest;

namespace {

using MainWindowTest = WindowFixture;

TEST_F(MainWindowTest, CannotBeMadeSmallerThanTheMinimum)
{
    open();
    // Both sides are below the minimum of 1180 by 680, so the request must be held back in width
    // and in height. The resize goes to the window while the checks read root, so the limit has to
    // hold for the content too.
    window->resize(800, 500);
    pump();
    EXPECT_GE(root->width(), 1180);
    EXPECT_GE(root->height(), 680);
    EXPECT_EQ(root->minimumSize(), QSize(1180, 680));
}

TEST_F(MainWindowTest, TheStartNoticeShowsItsLinesAsPlainTextUntilDismissed)
{
    open();
    // One line carries tags and the other an ampersand, characters that rich text would treat as
    // markup.
    window->tellAtStart({ QStringLiteral("The settings file <b>x</b> was kept aside."), QStringLiteral("Second & line") });
    pump();
    // The notice is looked up by its accessible name, so changing that name breaks this test as
    // well as what a screen reader announces.
    QWidget* notice = nullptr;
    for (QWidget* w : window->findChildren<QWidget*>())
        if (w->accessibleName() == QStringLiteral("Start notice")) notice = w;
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    const auto labels = notice->findChildren<QLabel*>();
    // A single label holds both lines, joined by a newline, rather than one label per line.
    ASSERT_EQ(labels.size(), 1);
    // QLabel::text() returns the source string whatever the format, so the text check below would
    // pass even for a label that renders the tags. This line is what proves they are shown
    // literally.
    EXPECT_EQ(labels.front()->textFormat(), Qt::PlainText);
    EXPECT_EQ(labels.front()->text(), QStringLiteral("The settings file <b>x</b> was kept aside.\nSecond & line"));
    QAbstractButton* dismiss = nullptr;
    for (QAbstractButton* b : notice->findChildren<QAbstractButton*>())
        if (b->accessibleName() == QStringLiteral("Dismiss the start notice")) dismiss = b;
    ASSERT_NE(dismiss, nullptr);
    dismiss->click();
    pump();
    EXPECT_FALSE(notice->isVisible());
    // Told once per run: a second call shows nothing new.
    window->tellAtStart({ QStringLiteral("again") });
    pump();
    EXPECT_FALSE(notice->isVisible());
}

TEST_F(MainWindowTest, ColumnWidthsFollowModeAndEvent)
{
    open();
    window->resize(1600, 1000);
    pump();
    EXPECT_EQ(root->sidebar()->width(), 260);
    // No event: the list pane fills the column, no detail pane.
    EXPECT_FALSE(root->detailPane()->isVisible());
    // With a sidebar of 260 and one pixel between, a root of 1600 leaves 1600 - 260 - 1 = 1339 for
    // the list, well above the bound.
    EXPECT_GT(root->listPane()->width(), 1000);

    root->selection().setSelectedEvent(store.summit->id());
    pump();
    EXPECT_FALSE(root->detailPane()->isVisible()); // the dashboard stands alone

    root->selection().setListMode(ListMode::Contacts);
    pump();
    ASSERT_TRUE(root->detailPane()->isVisible());
    // Beside the detail pane the list keeps its ideal 450 points at every
    // window width, the narrowest included; the detail pane takes the rest.
    for (int width : { 1180, 1280, 1440, 1920, 2560, 1280 }) {
        // The widths end with 1280 after 2560, so the panes are checked while shrinking as well as
        // growing.
        window->resize(width, 800);
        // A resize may take effect later, so measuring at once could read the panes at the
        // previous width. The ASSERT stops the test there instead of reporting wrong pane widths.
        ASSERT_TRUE(waitUntil([&] { return root->width() == width; })) << width;
        pump();
        EXPECT_EQ(root->listPane()->width(), 450) << width;
        // One pixel goes between sidebar and column, and another between list and detail pane. At
        // 1180 with a sidebar of 260 the column is 919 and the detail pane 919 - 450 - 1 = 468,
        // which still clears the 350 checked below.
        const int column = root->width() - root->sidebar()->width() - 1;
        EXPECT_EQ(root->detailPane()->width(), column - 450 - 1) << width;
        EXPECT_GE(root->detailPane()->width(), 350) << width;
    }

    // Every list beside a detail pane opens at the same width.
    for (ListMode mode : { ListMode::Companies, ListMode::Opportunities, ListMode::Drafts, ListMode::Contacts }) {
        // The window is already in Contacts here, so starting with Companies makes the first step
        // a real change, and ending with Contacts checks the way back.
        root->selection().setListMode(mode);
        pump();
        ASSERT_TRUE(root->detailPane()->isVisible()) << qPrintable(toRaw(mode));
        EXPECT_EQ(root->listPane()->width(), 450) << qPrintable(toRaw(mode));
    }

    // Back to the dashboard: the list fills the column again.
    root->selection().setListMode(ListMode::Dashboard);
    pump();
    EXPECT_FALSE(root->detailPane()->isVisible());
    EXPECT_EQ(root->listPane()->width(), root->width() - root->sidebar()->width() - 1);
}

TEST_F(MainWindowTest, ModeButtonsDependOnTheSelectedEvent)
{
    open();
    auto buttons = root->modeButtons();
    ASSERT_EQ(buttons.size(), 4);
    EXPECT_TRUE(buttons[0]->isEnabled());
    // Without an event the first button, the dashboard's, stays usable while the other three wait
    // for a selection.
    for (int i = 1; i < 4; ++i) EXPECT_FALSE(buttons[i]->isEnabled()) << i;

    root->selection().setSelectedEvent(store.summit->id());
    pump();
    // The buttons are fetched again because selecting an event adds a fifth one; the earlier list
    // still has four entries.
    buttons = root->modeButtons();
    ASSERT_EQ(buttons.size(), 5);
    for (auto* b : buttons) EXPECT_TRUE(b->isEnabled());
    EXPECT_EQ(buttons[4]->property("listMode").toString(), QStringLiteral("Drafts"));
    // Index 2 is Companies. The mode is checked without a pump, so the click has to reach the
    // selection synchronously.
    buttons[2]->click();
    EXPECT_EQ(root->selection().listMode(), ListMode::Companies);
}

TEST_F(MainWindowTest, MenuShortcuts)
{
    open();
    MenuCommands* m = app->menus();
    // An empty key sequence in a row means the action must have no shortcut. The texts are
    // compared exactly, so three dots and the single character U+2026 are not interchangeable.
    struct Case { QAction* action; QKeySequence keys; const char* text; };
    const Case cases[] = {
        { m->exportCSV(), QKeySequence(QStringLiteral("Ctrl+Shift+E")), "Export CSV..." },
        { m->find(), QKeySequence(QStringLiteral("Ctrl+K")), "Find\u2026" },
        { m->listMode(ListMode::Dashboard), QKeySequence(QStringLiteral("Ctrl+1")), "Dashboard" },
        { m->listMode(ListMode::Contacts), QKeySequence(QStringLiteral("Ctrl+2")), "Contacts" },
        { m->listMode(ListMode::Companies), QKeySequence(QStringLiteral("Ctrl+3")), "Companies" },
        { m->listMode(ListMode::Opportunities), QKeySequence(QStringLiteral("Ctrl+4")), "Opportunities" },
        { m->listMode(ListMode::Drafts), QKeySequence(QStringLiteral("Ctrl+5")), "Drafts" },
        { m->syncNow(), QKeySequence(QStringLiteral("Ctrl+R")), "Sync Now" },
        { m->pairIPhone(), QKeySequence(QStringLiteral("Ctrl+Shift+P")), "Pair iPhone..." },
        { m->reconnect(), QKeySequence(), "Reconnect" },
        { m->forgetPairing(), QKeySequence(), "Forget Pairing..." },
        { m->help(), QKeySequence(), "Quillmere Help" },
        { m->about(), QKeySequence(), "About Quillmere" },
        { m->checkForUpdates(), QKeySequence(), "Check for Updates\u2026" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.action->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(c.action->shortcut(), c.keys) << c.text;
    }
}

TEST_F(MainWindowTest, MenuEnablingFollowsLinkStateAndBond)
{
    open();
    MenuCommands* m = app->menus();
    // The first two fields are the input, the other four the expected enabled states. In these
    // rows sync needs Paired, pairing is offered in every state but Paired, reconnect appears for
    // Error with a bond, and forget follows the bond.
    struct Case { LinkState state; bool bond; bool sync, pair, reconnect, forget; };
    const Case cases[] = {
        { LinkState::Unpaired, false, false, true, false, false },
        { LinkState::Error, true, false, true, true, true },
        { LinkState::Reconnecting, true, false, true, false, true },
        { LinkState::Paired, true, true, false, false, true },
        { LinkState::Advertising, false, false, true, false, false },
    };
    for (const Case& c : cases) {
        // Clears what the previous row left behind. Paired stores a bond and Advertising comes
        // next without one; a leftover bond would break that row's premise for the forget item.
        deleteKeychainItem(QString::fromLatin1(bondAccount));
        if (c.bond) storeBond();
        pairing->setState(c.state);
        m->refresh(); // the keychain is read when the menu opens
        SCOPED_TRACE(qPrintable(toRaw(c.state)));
        EXPECT_EQ(m->syncNow()->isEnabled(), c.sync);
        EXPECT_EQ(m->pairIPhone()->isEnabled(), c.pair);
        EXPECT_EQ(m->reconnect()->isEnabled(), c.reconnect);
        EXPECT_EQ(m->forgetPairing()->isEnabled(), c.forget);
        EXPECT_TRUE(m->exportCSV()->isEnabled());
        EXPECT_TRUE(m->find()->isEnabled());
        // The sync button in the window must agree with the menu item, though it is tied here to
        // the link state alone.
        EXPECT_EQ(root->syncNowButton()->isEnabled(), c.state == LinkState::Paired);
    }
}

TEST_F(MainWindowTest, ForgetPairingActsAtOnce)
{
    open();
    storeBond();
    pairing->setState(LinkState::Error);
    // Updates the menu after the bond and state were set up. An action that is explicitly disabled
    // ignores trigger(), so without an enabled item the next line would do nothing.
    app->menus()->refresh();
    app->menus()->forgetPairing()->trigger();
    // There is no pump and no second refresh after the trigger: the bond, the link state and the
    // menu item must all have changed by the time it returns.
    EXPECT_FALSE(readKeychainString(QString::fromLatin1(bondAccount)));
    EXPECT_EQ(pairing->state(), LinkState::Unpaired);
    EXPECT_FALSE(app->menus()->forgetPairing()->isEnabled());
}

TEST_F(MainWindowTest, CheckForUpdatesWaitsForTheUpdater)
{
    open();
    // The item may become enabled some time after the window opens, so this polls instead of
    // checking once.
    ASSERT_TRUE(waitUntil([&] { return app->menus()->checkForUpdates()->isEnabled(); }));
}

TEST_F(MainWindowTest, ListModeMenuItemsSwitchTheWindow)
{
    open();
    // The modes other than the dashboard depend on a selected event, so one is chosen before the
    // menu item is triggered.
    root->selection().setSelectedEvent(store.summit->id());
    app->menus()->listMode(ListMode::Opportunities)->trigger();
    EXPECT_EQ(root->selection().listMode(), ListMode::Opportunities);
    // The application and the window each report a list mode, and the two must agree after a menu
    // command.
    EXPECT_EQ(app->listMode(), ListMode::Opportunities);
    app->menus()->listMode(ListMode::Dashboard)->trigger();
    EXPECT_EQ(root->selection().listMode(), ListMode::Dashboard);
}

TEST_F(MainWindowTest, FindTogglesTheSearchOverlay)
{
    open();
    app->menus()->find()->trigger();
    pump();
    EXPECT_TRUE(root->selection().showGlobalSearch());
    EXPECT_TRUE(root->searchOverlay()->isVisible());
    // Set while the overlay is open, so the next trigger has a text it could wrongly clear on
    // closing.
    root->selection().setGlobalSearchText(QStringLiteral("acme"));
    app->menus()->find()->trigger();
    EXPECT_FALSE(root->selection().showGlobalSearch());
    EXPECT_EQ(root->selection().globalSearchText(), QStringLiteral("acme")); // kept for reopening
    // The overlay is closed at this point, so the first click opens it and the second must leave
    // it open, unlike the menu item, which toggles.
    root->searchButton()->click();
    root->searchButton()->click(); // only ever opens
    EXPECT_TRUE(root->selection().showGlobalSearch());
}

TEST_F(MainWindowTest, SearchResultNavigatesToTheContact)
{
    open();
    root->selection().setShowGlobalSearch(true);
    root->selection().setGlobalSearchText(QStringLiteral("zoe"));
    // Results arrive after the text is set, and Return needs a row to act on.
    ASSERT_TRUE(waitUntil([&] { return !root->searchOverlay()->rows().isEmpty(); }));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Sent straight to the field, so the test does not depend on the platform giving the window
    // focus.
    QApplication::sendEvent(root->searchOverlay()->field(), &enter);
    // Following a result closes the overlay and empties the text at once, whereas closing it with
    // Find keeps the text. The contact is waited for separately because its selection may come
    // later.
    EXPECT_FALSE(root->selection().showGlobalSearch());
    EXPECT_TRUE(root->selection().globalSearchText().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return root->selection().selectedContact() == store.zoe->id(); }));
    // No event was selected before the search, so both the event and the mode must come from
    // following the result.
    EXPECT_EQ(root->selection().selectedEvent(), store.summit->id());
    EXPECT_EQ(root->selection().listMode(), ListMode::Contacts);
}

TEST_F(MainWindowTest, StatusPillFollowsTheLink)
{
    open();
    struct Case { LinkState state; QColor dot; const char* tip; };
    // Advertising, Error and Unpaired share the grey dot, and Connecting and Reconnecting the
    // amber one, so the tooltip is needed to tell waiting from offline. Error and Unpaired look
    // the same in both.
    const Case cases[] = { { LinkState::Advertising, QColor(0x8B, 0x86, 0x80), "iPhone: waiting\u2026" },
                           { LinkState::Connecting, QColor(0xB8, 0x84, 0x1F), "iPhone: connecting\u2026" },
                           { LinkState::Paired, QColor(0x2D, 0x5F, 0x3F), "iPhone: connected" },
                           { LinkState::Reconnecting, QColor(0xB8, 0x84, 0x1F), "iPhone: reconnecting\u2026" },
                           { LinkState::Error, QColor(0x8B, 0x86, 0x80), "iPhone: offline" },
                           { LinkState::Unpaired, QColor(0x8B, 0x86, 0x80), "iPhone: offline" } };
    for (const Case& c : cases) {
        pairing->setState(c.state);
        EXPECT_EQ(root->statusPill()->dotColor(), c.dot);
        EXPECT_EQ(root->statusPill()->indicator()->toolTip(), QString::fromUtf8(c.tip));
    }
}

TEST_F(MainWindowTest, WindowKeysReachTheHandler)
{
    open();
    root->selection().setSelectedEvent(store.summit->id());
    root->selection().setListMode(ListMode::Contacts);
    pump();
    window->activateWindow();
    root->setFocus();
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    // focusWidget() is null when the platform did not activate the window; root then receives the
    // key instead.
    QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : root, &down);
    // Nothing was selected before, so Down has to land on the first row.
    EXPECT_EQ(root->selection().selectedContact(), store.ann->id()); // "Ann Lee" sorts first
    pump();
    EXPECT_EQ(root->detailPane()->shown().content, DetailPaneRules::Content::Contact);
    EXPECT_EQ(root->detailPane()->titleLabel()->text(), QStringLiteral("Ann Lee"));
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : root, &esc);
    // Escape clears the contact at once; the detail pane's placeholder is read after the pump
    // below.
    EXPECT_FALSE(root->selection().selectedContact());
    pump();
    EXPECT_EQ(root->detailPane()->placeholderLabel()->text(), QStringLiteral("Select a contact to see details"));
}

TEST_F(MainWindowTest, McpServerFollowsItsSwitch)
{
    // Switched on before open(), so the first start in the log comes from opening the window, not
    // from a change of the setting.
    settings->setMcpServerEnabled(true);
    open();
    EXPECT_EQ(mcpLog, QStringList{ QStringLiteral("start") });
    settings->setMcpServerEnabled(false);
    EXPECT_EQ(app->mcp().server(), nullptr);
    settings->setMcpServerEnabled(true);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(mcpLog, (QStringList{ QStringLiteral("start"), QStringLiteral("stop"), QStringLiteral("start") }));
}

TEST_F(MainWindowTest, NavigateToDraftNotificationKeepsTheEvent)
{
    open();
    // The search test shows that following a result moves the selected event. A draft notification
    // must instead change the mode and the draft and leave this event in place.
    root->selection().setSelectedEvent(store.ces->id());
    NotificationCenter::defaultCenter().post(QString::fromLatin1(navigateToDraftNotification),
                                             { { QStringLiteral("draftID"), QVariant::fromValue(store.annDraft->id()) } });
    EXPECT_EQ(root->selection().selectedEvent(), store.ces->id());
    EXPECT_EQ(root->selection().listMode(), ListMode::Drafts);
    EXPECT_EQ(root->selection().selectedDraft(), store.annDraft->id());
}

} // namespace

namespace {

TEST_F(MainWindowTest, SettingsSwitchStartsAndStopsTheMcpServer)
{
    open();
    auto* view = qobject_cast<SettingsView*>(app->openSettingsWindow());
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->mcpSwitch()->isChecked());
    // Answers yes in place of a real confirmation dialog, which would leave the test waiting for a
    // user.
    view->dialogs().confirm = [](QWidget*, const QString&, const QString&, const QString&, bool) { return true; };
    view->mcpSwitch()->click();
    EXPECT_TRUE(settings->mcpServerEnabled());
    EXPECT_EQ(mcpLog, QStringList{ QStringLiteral("start") });
    view->mcpSwitch()->click();
    EXPECT_EQ(mcpLog, (QStringList{ QStringLiteral("start"), QStringLiteral("stop") }));
    EXPECT_EQ(app->openSettingsWindow(), view); // one settings window
}

TEST_F(MainWindowTest, PairingWindowAdvertisesWhileShown)
{
    open();
    QWidget* w = app->openPairingWindow();
    pump();
    // The stand-in link cannot advertise: the window says so.
    EXPECT_EQ(pairing->state(), LinkState::Error);
    // This local hides the fixture's window of the same name for the rest of the test. The
    // static_cast is unchecked, so it relies on openPairingWindow() returning a PairingWindow.
    auto* window = static_cast<PairingWindow*>(w);
    EXPECT_EQ(window->messageLine()->text(), QStringLiteral("Pairing failed"));
    EXPECT_EQ(window->messageDetail()->text(), QStringLiteral("The iPhone link is not available."));
    EXPECT_EQ(window->messageDetail()->textFormat(), Qt::PlainText);
    w->close();
}

} // namespace

namespace {

// The user's road through the window at 1280 by 800: an event from the
// sidebar, its contacts beside the detail pane, a contact opened from its
// row and a long LinkedIn address typed into its identity card; the list
// keeps its width, the card its two equal columns, and the address is in
// the store file when it is opened again.
TEST_F(MainWindowTest, RoadThroughAContactKeepsPanesAndColumnsInShape)
{
    // The path and the ID are copied now because they are used after app.reset() below, once the
    // window and its objects are no longer to be touched.
    const QString storePath = store.storePath();
    const QUuid annID = store.ann->id();
    // Sixty extra characters make the address too long for half of the card, which forces the link
    // to be shortened later on.
    const QString profile = QStringLiteral("www.linkedin.com/in/ann-lee-") + QString(60, QLatin1Char('x'));
    open();
    window->resize(1280, 800);
    ASSERT_TRUE(waitUntil([&] { return root->width() == 1280; }));
    WindowSelection& selection = root->selection();

    SidebarRow* summit = nullptr;
    for (SidebarRow* row : root->sidebar()->rows())
        if (row->content().title == QStringLiteral("Web Summit 2026")) summit = row;
    ASSERT_TRUE(summit);
    click(summit, summit->rect().center());
    ASSERT_TRUE(waitUntil([&] { return selection.selectedEvent() == store.summit->id(); }));
    for (QAbstractButton* mode : root->modeButtons())
        if (mode->accessibleName() == QStringLiteral("Contacts")) click(mode, mode->rect().center());
    // Also catches the case where no button matched the name, since the loop above would then
    // click nothing.
    ASSERT_EQ(selection.listMode(), ListMode::Contacts);
    pump();
    EXPECT_EQ(root->listPane()->width(), ListPane::idealWidth);

    auto* contacts = qobject_cast<ContactListView*>(root->listPane()->contentWidget());
    ASSERT_TRUE(contacts);
    QListView* list = contacts->list();
    QModelIndex annRow;
    for (int r = 0; r < list->model()->rowCount(); ++r)
        if (list->model()->index(r, 0).data().toString() == QStringLiteral("Ann Lee")) annRow = list->model()->index(r, 0);
    ASSERT_TRUE(annRow.isValid());
    // visualRect() is in viewport coordinates, so the click goes to the viewport and not to the
    // list itself.
    click(list->viewport(), list->visualRect(annRow).center() - QPoint(60, 0));
    ASSERT_TRUE(waitUntil([&] { return selection.selectedContact() == annID; }));
    pump();

    auto* detail = dynamic_cast<ContactDetailView*>(root->detailPane()->detailView());
    ASSERT_TRUE(detail);
    ContactIdentitySection* identity = detail->identity();
    // The first click on the edit button opens the editors; the second one, after typing, ends
    // editing so that the link is shown in place of the field.
    click(identity->header()->editButton(), identity->header()->editButton()->rect().center());
    // Index 6 is the LinkedIn field, and the same index picks its link further down.
    QLineEdit* linkedIn = identity->editorOf(6);
    ASSERT_TRUE(linkedIn->isVisible());
    linkedIn->setFocus();
    type(linkedIn, profile);
    click(identity->header()->editButton(), identity->header()->editButton()->rect().center());
    pump();
    ContactLinkButton* link = identity->linkOf(6);
    ASSERT_TRUE(link->isVisible());
    QWidget* cell = link->parentWidget();
    // The left column has half the card's grid; the link ends inside it.
    EXPECT_NEAR(cell->width(), (cell->parentWidget()->width() - 6) / 2.0, 6.0);
    EXPECT_LE(link->x() + link->width(), cell->width());
    // U+2026 at the end shows that the text was elided to fit; the stored address is checked in
    // full at the end of the test.
    EXPECT_TRUE(link->shownText().endsWith(QChar(0x2026)));
    EXPECT_EQ(root->listPane()->width(), ListPane::idealWidth);

    QString error;
    // Saved explicitly, so the check below does not depend on what closing the app would write.
    ASSERT_TRUE(root->services().context->save(&error)) << qPrintable(error);
    // Takes the app down before the store is opened again, so the contact is read by a new
    // container and not from the live context. The root, selection and widget pointers above must
    // not be used from here on.
    app.reset();
    auto reopened = qm::makeContainer(storePath, &error);
    ASSERT_TRUE(reopened) << qPrintable(error);
    Contact* stored = reopened->mainContext()->find<Contact>(annID);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->linkedinURL(), profile);
}

} // namespace
