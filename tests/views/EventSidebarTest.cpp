/*
 * Opens the main window on a prepared store and checks what the event sidebar shows and does: its
 * rows, archive, context menus, deletion, import results and pairing footer. A test sets up the
 * store or settings, acts through the sidebar, the shared selection or the pairing state, and then
 * reads rows, selection and store back. Confirmation and media removal are replaced by callbacks
 * that record their calls. Where an effect arrives later through the event loop, the test pumps or
 * waits before it checks. The sync dot test differs: it builds a sidebar by itself over a fake
 * sync control.
 */
#include "views/main/EventSidebar.h"
#include "views/main/PairingFooter.h"
#include "views/main/SidebarRow.h"

#include "views/handles/StandalonePairingControl.h"
#include "views/main/StoreWindowData.h"
#include "views/main/WindowSelection.h"

#include "support/FakeSyncControl.h"
#include "WindowFixture.h"
#include "platform/FailedReadStores.h"

#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <sqlite3.h>

using namespace qm;
using namespace qmtest;

namespace {

// The helpers reach the sidebar through root, so a test calls open() before it uses them. They ask
// for the rows anew on each call and hold no row across a refresh.
struct SidebarTest : WindowFixture {
    EventSidebar* sidebar() const { return root->sidebar(); }
    // Titles come in the order of the rows, so comparing the whole list checks the sorting as well
    // as which rows are there.
    QStringList titles() const
    {
        QStringList out;
        for (SidebarRow* r : sidebar()->rows()) out << r->content().title;
        return out;
    }
    // Finds the first row whose title matches exactly, or null. Callers that use the result
    // directly rely on the fixture's titles being present.
    SidebarRow* row(const QString& title) const
    {
        for (SidebarRow* r : sidebar()->rows())
            if (r->content().title == title) return r;
        return nullptr;
    }
    // The title of each question asked, in order; an empty list proves that no question was asked.
    QStringList confirmations;
    // Replaces the confirmation with a fixed reply, so no dialog has to be operated. The reply
    // stays in force for later requests, so one call can cover several deletions.
    void answer(bool yes)
    {
        sidebar()->setConfirm([this, yes](QWidget*, const QString& title, const QString&, const QString&) {
            confirmations << title;
            return yes;
        });
    }
};

TEST_F(SidebarTest, RowsOfTheFixtureStore)
{
    open();
    // Latest start first; the event without a start date last; archived ones hidden.
    EXPECT_EQ(titles(), (QStringList{ QStringLiteral("Portfolio"), QStringLiteral("Web Summit 2026"),
                                      QStringLiteral("CES Las Vegas"), QStringLiteral("Founders Meetup") }));
    // Counts the active events only: Web Summit, CES and Founders Meetup make 3, and the archived
    // Old Expo is left out.
    EXPECT_EQ(row(QStringLiteral("Portfolio"))->content().count, QStringLiteral("3 events"));
    EXPECT_TRUE(row(QStringLiteral("Portfolio"))->isSelected());
    EXPECT_EQ(row(QStringLiteral("Web Summit 2026"))->content().count, QStringLiteral("3 contacts"));
    EXPECT_EQ(row(QStringLiteral("CES Las Vegas"))->content().count, QStringLiteral("1 contact"));
    EXPECT_FALSE(row(QStringLiteral("CES Las Vegas"))->content().detail.isEmpty());
    EXPECT_TRUE(row(QStringLiteral("Founders Meetup"))->content().detail.isEmpty()); // no start date
    EXPECT_FALSE(row(QStringLiteral("Web Summit 2026"))->content().syncDot);           // never synced
    ASSERT_TRUE(sidebar()->archiveDisclosure());
    EXPECT_EQ(sidebar()->archiveDisclosure()->text(), QStringLiteral("Archived (1)"));

    // Unfolding adds the one archived event to the four rows, which makes 5; the second click
    // below folds it away again, back to 4, even though that event is selected.
    sidebar()->archiveDisclosure()->click();
    EXPECT_EQ(titles().size(), 5);
    SidebarRow* archived = row(QStringLiteral("Old Expo"));
    ASSERT_TRUE(archived);
    EXPECT_EQ(archived->content().kind, SidebarRow::Kind::Archived);
    Q_EMIT archived->clicked(); // archived rows are selectable too
    pump();
    EXPECT_EQ(root->selection().selectedEvent(), store.oldExpo->id());
    EXPECT_TRUE(row(QStringLiteral("Old Expo"))->isSelected());
    EXPECT_FALSE(row(QStringLiteral("Portfolio"))->isSelected());
    sidebar()->archiveDisclosure()->click();
    EXPECT_EQ(titles().size(), 4);
}

// The lightest and the darkest pixel where a label of the row is drawn, as
// the window shows it.
std::pair<int, int> lightnessRange(QWidget* window, SidebarRow* row, const QString& text)
{
    // The grab renders the window with its child widgets, so the text is measured on the
    // background it is really drawn on.
    const QImage image = window->grab().toImage();
    QLabel* label = nullptr;
    for (QLabel* l : row->findChildren<QLabel*>())
        if (l->text() == text) label = l;
    // No label with that text: -1 lies outside the lightness range of 0 to 255, so callers can
    // tell this from a measurement.
    if (!label) return { -1, -1 };
    const QRect at(label->mapTo(window, QPoint(0, 0)), label->size());
    // A label can be wider than its text. Only the text's width is scanned: a 200 wide label with
    // a 60 wide text gives 60 columns, so what lies to the right of the text does not count.
    const QRect drawn(at.topLeft(), QSize(std::min(at.width(), label->fontMetrics().horizontalAdvance(text)), at.height()));
    // Widget positions are in logical pixels and the image is in device pixels. At a ratio of 2,
    // position 10 is read at pixel 20.
    const qreal dpr = image.devicePixelRatio();
    // The start values are the wrong way round on purpose, so that the first pixel replaces both.
    // If nothing is scanned they stay 0 and 255, which satisfies neither the light nor the dark
    // check below.
    int lightest = 0, darkest = 255;
    for (int y = drawn.top(); y <= drawn.bottom(); ++y)
        for (int x = drawn.left(); x <= drawn.right(); ++x) {
            const int l = image.pixelColor(int(x * dpr), int(y * dpr)).lightness();
            lightest = std::max(lightest, l);
            darkest = std::min(darkest, l);
        }
    return { lightest, darkest };
}

TEST_F(SidebarTest, SelectedRowsDrawTheirTextsLightOnTheAccent)
{
    open();
    window->resize(1280, 800);
    pump();
    // On the accent at 80 % (lightness about 100) light text reaches near
    // white and nothing is drawn darker than the accent; dark text (the
    // default colour, lightness about 40) shows as pixels far darker.
    // Each waits until the row has been laid out and drawn anew.
    auto expectLight = [&](SidebarRow* r, const QString& text) {
        // Kept outside the condition so that a failure can print the last values measured.
        std::pair<int, int> seen;
        const bool light = waitUntil([&] {
            seen = lightnessRange(window, r, text);
            // Both halves are needed: above 200 proves that light text was drawn, and above 75
            // that no dark text was. The accent at about 100 passes the second half, default text
            // at about 40 does not.
            return seen.first > 200 && seen.second > 75;
        }, 10000);
        EXPECT_TRUE(light) << qPrintable(text) << ": lightest " << seen.first << ", darkest " << seen.second;
    };
    auto expectDark = [&](SidebarRow* r, const QString& text) {
        int darkest = 255;
        const bool dark = waitUntil([&] {
            darkest = lightnessRange(window, r, text).second;
            // The lower bound rejects the -1 of a missing label, which would otherwise pass as
            // very dark.
            return darkest >= 0 && darkest < 60;
        }, 10000);
        EXPECT_TRUE(dark) << qPrintable(text) << ": darkest " << darkest;
    };
    SidebarRow* portfolio = row(QStringLiteral("Portfolio"));
    ASSERT_TRUE(portfolio->isSelected());
    expectLight(portfolio, QStringLiteral("Portfolio"));
    expectLight(portfolio, QStringLiteral("3 events"));

    root->selection().setSelectedEvent(store.ces->id());
    pump();
    SidebarRow* ces = row(QStringLiteral("CES Las Vegas"));
    ASSERT_TRUE(ces->isSelected());
    // The date and count line light; the name keeps the default text colour.
    expectLight(ces, ces->content().detail);
    expectLight(ces, QStringLiteral("1 contact"));
    expectDark(ces, QStringLiteral("CES Las Vegas"));
    // Not selected, the portfolio row draws its title dark again.
    expectDark(row(QStringLiteral("Portfolio")), QStringLiteral("Portfolio"));
}

TEST_F(SidebarTest, ArchivingTheSelectedEventMovesToTheNextActiveOne)
{
    open();
    root->selection().setSelectedEvent(store.summit->id());
    // Web Summit is the first event in the list, so the selection moves on to CES, the one after
    // it.
    sidebar()->archive(store.summit->id());
    EXPECT_TRUE(store.summit->isArchived());
    EXPECT_EQ(root->selection().selectedEvent(), store.ces->id());
    sidebar()->archive(store.meetup->id()); // not selected: selection stays
    EXPECT_EQ(root->selection().selectedEvent(), store.ces->id());
    // Unarchiving brings the event back but does not take the selection back to it.
    sidebar()->unarchive(store.summit->id());
    EXPECT_FALSE(store.summit->isArchived());
    EXPECT_EQ(root->selection().selectedEvent(), store.ces->id());
}

TEST_F(SidebarTest, ContextMenusOfferArchiveOrUnarchiveAndDelete)
{
    open();
    auto texts = [&](Event* e) {
        // The menu has no parent, so the unique pointer owns it and its actions; the texts are
        // copied out before it goes.
        auto menu = std::make_unique<QMenu>();
        sidebar()->fillContextMenu(e->id(), menu.get());
        QStringList out;
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) {
                // An EXPECT rather than an ASSERT, because a fatal assertion returns void and
                // cannot stand in a lambda that returns a list.
                EXPECT_FALSE(a->icon().isNull()) << qPrintable(a->text());
                out << a->text();
            }
        return out;
    };
    EXPECT_EQ(texts(store.summit), (QStringList{ QStringLiteral("Archive Event"), QStringLiteral("Delete from Mac") }));
    EXPECT_EQ(texts(store.oldExpo), (QStringList{ QStringLiteral("Unarchive"), QStringLiteral("Delete from Mac") }));
}

// While the events cannot be read (another program has their table away),
// Delete asks about no name it could not read: it says the store could not
// be read, and nothing is deleted.
TEST_F(SidebarTest, DeleteAsksNothingWhileTheEventCannotBeRead)
{
    open();
    // The reply would be yes, so a question asked by mistake would go on to delete the event and
    // the checks below would show it.
    answer(true);
    QString reported;
    QObject::connect(sidebar(), &EventSidebar::deleteFailed, [&](const QString& e) { reported = e; });
    store.ctx->dropUnusedValues();
    store.ctx->dropUnusedValues();
    const QString table = Event::entity().name;
    // Renames the table through a second connection, for example "Event" to "EventAway", since one
    // arg() fills both places. Reads of the old name then fail with SQLite's own "no such table",
    // which the report must contain.
    ASSERT_TRUE(qm::test::execOnAnotherConnection(
        store.storePath(), QStringLiteral("ALTER TABLE \"%1\" RENAME TO \"%1Away\"").arg(table).toUtf8()));

    // The refusal is immediate: the request returns false. A deletion that fails only when it is
    // saved returns true first and is reported later, as
    // AFailedSaveKeepsTheMediaFolderAndIsReported shows.
    EXPECT_FALSE(sidebar()->requestDelete(store.summit->id()));
    EXPECT_TRUE(confirmations.isEmpty()) << qPrintable(confirmations.join(u'|'));
    EXPECT_TRUE(reported.contains(QLatin1String("could not be read"))) << qPrintable(reported);
    EXPECT_TRUE(reported.contains(QLatin1String("no such table"))) << qPrintable(reported);

    // The table must be back under its name before the event is looked at again. The pump then
    // gives any deletion queued by mistake the chance to run and be noticed.
    ASSERT_TRUE(qm::test::execOnAnotherConnection(
        store.storePath(), QStringLiteral("ALTER TABLE \"%1Away\" RENAME TO \"%1\"").arg(table).toUtf8()));
    pump();
    EXPECT_FALSE(store.summit->isDeleted());
}

TEST_F(SidebarTest, CancelledDeleteChangesNothing)
{
    open();
    root->selection().setSelectedEvent(store.summit->id());
    root->selection().setListMode(ListMode::Contacts);
    root->selection().setSelectedContact(store.ann->id());
    answer(false);
    EXPECT_FALSE(sidebar()->requestDelete(store.summit->id()));
    pump();
    // Compares the whole list, so the question must have been asked exactly once and must name the
    // event.
    EXPECT_EQ(confirmations, QStringList{ QStringLiteral("Delete \"Web Summit 2026\" from this Mac?") });
    EXPECT_FALSE(store.summit->isDeleted());
    // An accepted deletion clears the selected contact, so this shows that the clearing waits for
    // the answer.
    EXPECT_EQ(root->selection().selectedContact(), store.ann->id());
}

TEST_F(SidebarTest, DeletingTheSelectedEventRemovesItThenItsMediaAndSelectsTheNext)
{
    open();
    QStringList removed;
    // Stands in for the removal of media folders and records each id. The list grows through the
    // whole test, so its size of 1, 2 and then 3 marks the end of each deletion.
    sidebar()->setMediaRemover([&](const QUuid& id) {
        removed << id.toString();
        EXPECT_TRUE(store.summit->isDeleted()); // only after the store has let go
    });
    root->selection().setSelectedEvent(store.summit->id());
    root->selection().setListMode(ListMode::Contacts);
    root->selection().setSelectedContact(store.ann->id());
    answer(true);
    // True means that the deletion was accepted, not that it is finished; the media remover is
    // called later, hence the wait.
    ASSERT_TRUE(sidebar()->requestDelete(store.summit->id()));
    // Checked before any waiting, so the selection must already be cleared when the request
    // returns.
    EXPECT_FALSE(root->selection().selectedContact()); // cleared before the deletion
    ASSERT_TRUE(waitUntil([&] { return !removed.isEmpty(); }));
    pump();
    EXPECT_TRUE(store.ann->isDeleted()); // cascade
    EXPECT_EQ(root->selection().selectedEvent(), store.ces->id());
    EXPECT_FALSE(titles().contains(QStringLiteral("Web Summit 2026")));

    // Deleting while the portfolio is shown selects the first remaining event.
    root->selection().setSelectedEvent(std::nullopt);
    // CES and Founders Meetup are left at this point; deleting the latter leaves CES as the first
    // active event.
    ASSERT_TRUE(sidebar()->requestDelete(store.meetup->id()));
    ASSERT_TRUE(waitUntil([&] { return removed.size() == 2; }));
    pump();
    EXPECT_EQ(root->selection().selectedEvent(), store.ces->id());

    // Deleting another event keeps the selection.
    ASSERT_TRUE(sidebar()->requestDelete(store.oldExpo->id()));
    ASSERT_TRUE(waitUntil([&] { return removed.size() == 3; }));
    pump();
    EXPECT_EQ(root->selection().selectedEvent(), store.ces->id());
}

TEST_F(SidebarTest, AFailedSaveKeepsTheMediaFolderAndIsReported)
{
    // A store that refuses to delete events: the save fails.
    sqlite3* db = nullptr;
    // The trigger is put into the file before the window opens. It aborts each delete from the
    // event table, and its word "refused" is what the reported error must contain later.
    ASSERT_EQ(sqlite3_open(store.storePath().toUtf8().constData(), &db), SQLITE_OK);
    char* err = nullptr;
    const int rc = sqlite3_exec(db,
                                "CREATE TRIGGER refuse BEFORE DELETE ON \"Event\" BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                                nullptr, nullptr, &err);
    ASSERT_EQ(rc, SQLITE_OK) << (err ? err : "");
    sqlite3_close(db);
    open();
    bool mediaRemoved = false;
    QString reported;
    sidebar()->setMediaRemover([&](const QUuid&) { mediaRemoved = true; });
    QObject::connect(sidebar(), &EventSidebar::deleteFailed, [&](const QString& e) { reported = e; });
    root->selection().setSelectedEvent(store.ces->id());
    // An edit still waiting for the automatic save is kept, whatever happens to the deletion.
    store.summit->setLocation(QStringLiteral("Porto"));
    // value(0) gives null for an empty list instead of failing on the index, so the assertion
    // below can report it.
    Contact* carl = store.ces->contacts().value(0);
    ASSERT_TRUE(carl);
    answer(true);
    // The request is accepted although the save will fail; the failure arrives through
    // deleteFailed.
    ASSERT_TRUE(sidebar()->requestDelete(store.ces->id()));
    ASSERT_TRUE(waitUntil([&] { return !reported.isEmpty(); }));
    EXPECT_FALSE(mediaRemoved);
    EXPECT_TRUE(reported.contains(QStringLiteral("refused")));

    // The deletion is taken back: the event is in the sidebar again, selected,
    // with its contact, and nothing is left pending for a later save.
    pump();
    // The same objects must be alive again, with the relation restored from both sides: the event
    // lists its contact and the contact points to its event.
    EXPECT_FALSE(store.ces->isDeleted());
    EXPECT_FALSE(carl->isDeleted());
    EXPECT_EQ(store.ces->contacts(), QList<Contact*>{ carl });
    EXPECT_EQ(carl->event(), store.ces);
    EXPECT_TRUE(titles().contains(QStringLiteral("CES Las Vegas")));
    EXPECT_EQ(root->selection().selectedEvent(), store.ces->id());
    EXPECT_FALSE(store.context()->hasChanges());
    carl->setTitle(QStringLiteral("CTO")); // later edits save as usual
    QString error;
    EXPECT_TRUE(store.context()->save(&error)) << qPrintable(error);

    // Lets go of the app before the file is opened again, so that the checks below read what was
    // saved and not objects in memory.
    app.reset();
    auto reopened = makeContainer(store.storePath(), &error);
    ASSERT_TRUE(reopened) << qPrintable(error);
    QStringList names;
    // Name and location are joined into one text, so a single lookup proves that both belong to
    // the same event; a missing location reads as empty.
    for (Event* e : reopened->mainContext()->fetch<Event>()) names << e->name() + u'|' + e->location().value_or(QString());
    EXPECT_TRUE(names.contains(QStringLiteral("CES Las Vegas|Lisbon")));
    EXPECT_TRUE(names.contains(QStringLiteral("Web Summit 2026|Porto")));
    QStringList titlesByName;
    for (Contact* c : reopened->mainContext()->fetch<Contact>()) titlesByName << c->fullName() + u'|' + c->title().value_or(QString());
    EXPECT_TRUE(titlesByName.contains(QStringLiteral("Carl Diaz|CTO")));
}

// An import of no events leaves the selection alone, one event is selected, and several show the
// portfolio, for which the selected event is empty.
TEST_F(SidebarTest, ImportReportsChooseTheSelection)
{
    open();
    root->selection().setSelectedEvent(store.ces->id());
    sidebar()->importCompleted({});
    EXPECT_EQ(root->selection().selectedEvent(), store.ces->id());
    sidebar()->importCompleted({ store.summit->id() });
    EXPECT_EQ(root->selection().selectedEvent(), store.summit->id());
    sidebar()->importCompleted({ store.summit->id(), store.ces->id(), store.meetup->id() });
    EXPECT_FALSE(root->selection().selectedEvent());
}

TEST_F(SidebarTest, FirstEventArrivingIsSelected)
{
    // Old Expo is archived already, so archiving these three leaves no active event to select when
    // the window opens.
    for (Event* e : { store.summit, store.ces, store.meetup }) e->setIsArchived(true);
    store.context()->save();
    open();
    EXPECT_FALSE(root->selection().selectedEvent());
    int importRequests = 0;
    QObject::connect(sidebar(), &EventSidebar::importRequested, [&] { ++importRequests; });
    pairing->setState(LinkState::Connecting);
    pairing->setState(LinkState::Paired); // no active event: the import sheet opens shortly
    ASSERT_TRUE(waitUntil([&] { return importRequests == 1; }));

    // An unarchived event counts as arriving too: it becomes the only active one and is selected
    // without a click.
    store.ces->setIsArchived(false);
    ASSERT_TRUE(waitUntil([&] { return root->selection().selectedEvent() == store.ces->id(); }));
}

// A store change updates the sidebar in place: the row of each event still
// shown stays the same widget (a changed count shown on it), a new event
// gets the one new row, at its place, and the selection, the focus and the
// scroll position stay where the user left them.
TEST_F(SidebarTest, AStoreChangeUpdatesTheRowsInPlace)
{
    // Forty one-day steps from 1 January to 9 February 2024 make the list longer than the window,
    // so that it can scroll.
    for (int i = 0; i < 40; ++i)
        store.addEvent(QStringLiteral("Fair %1").arg(i), StoreFixture::day(2024, 1, 1).addDays(i));
    ASSERT_TRUE(store.context()->save());
    open();
    window->resize(1280, 800);
    root->selection().setSelectedEvent(store.ces->id());
    pump();
    auto* scroll = sidebar()->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    // A scroll bar limits its value to its maximum, so setting 300 before the layout has grown
    // past that would leave a smaller position.
    ASSERT_TRUE(waitUntil([&] { return scroll->verticalScrollBar()->maximum() > 300; }));
    scroll->verticalScrollBar()->setValue(300);
    // A QPointer turns null when its widget is destroyed, so a new row that happens to get the
    // same address cannot pass for the old one.
    QPointer<SidebarRow> ces = row(QStringLiteral("CES Las Vegas"));
    QPointer<SidebarRow> summit = row(QStringLiteral("Web Summit 2026"));
    ASSERT_TRUE(ces && summit);
    ASSERT_TRUE(ces->isSelected());
    ces->setFocus();
    ASSERT_TRUE(waitUntil([&] { return ces->hasFocus(); }));
    QList<QPointer<SidebarRow>> before;
    for (SidebarRow* r : sidebar()->rows()) before.append(r);

    store.addEvent(QStringLiteral("Spring Fair"), StoreFixture::day(2027, 3, 1)); // the latest start: first
    store.addContact(store.summit, QStringLiteral("Dan"), QStringLiteral("Ito"), QStringLiteral("Delta"));
    ASSERT_TRUE(store.context()->save());
    ASSERT_TRUE(waitUntil([&] { return row(QStringLiteral("Spring Fair")) != nullptr; }));
    pump();

    const QList<SidebarRow*> after = sidebar()->rows();
    const QSet<SidebarRow*> shown(after.begin(), after.end());
    qsizetype kept = 0;
    // Adds 1 for each old row that is still alive and still shown; the sum must equal the number
    // of rows before.
    for (const QPointer<SidebarRow>& r : before) kept += r && shown.contains(r);
    EXPECT_EQ(kept, before.size());
    EXPECT_EQ(after.size(), before.size() + 1);
    // The portfolio holds place 0, so the event with the latest start stands at place 1.
    EXPECT_EQ(titles().value(1), QStringLiteral("Spring Fair"));
    SidebarRow* const summitNow = row(QStringLiteral("Web Summit 2026"));
    SidebarRow* const cesNow = row(QStringLiteral("CES Las Vegas"));
    ASSERT_TRUE(summitNow && cesNow);
    EXPECT_EQ(summitNow, summit.data());
    // The fixture's 3 contacts and the one added above, shown on the row that was there before.
    EXPECT_EQ(summitNow->content().count, QStringLiteral("4 contacts"));
    EXPECT_EQ(cesNow, ces.data());
    EXPECT_TRUE(cesNow->isSelected());
    EXPECT_TRUE(cesNow->hasFocus());
    // The new row went in above the visible part, yet the scroll value must not move.
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 300);
}

// The sync dot's tooltip says when its event was last synced: the texts
// kept from one refresh to the next follow a new sync time.
TEST_F(SidebarTest, TheSyncDotSaysTheLatestSyncTime)
{
    WindowSelection selection;
    StoreWindowData data(store.context());
    StandalonePairingControl pairingControl;
    FakeSyncControl sync;
    const QDateTime first = QDateTime(QDate(2026, 3, 2), QTime(9, 15), Qt::UTC);
    sync.timestamps.insert(store.summit->id(), first);
    sync.timestamps.insert(store.ces->id(), first);
    // Declared after the objects it is given, so it is destroyed before them.
    EventSidebar bar(selection, data, pairingControl, sync, *settings);
    const auto tooltipOf = [&](const QUuid& id) {
        // The portfolio and archived rows have other kinds, so only the event's own active row is
        // read. A missing row gives a text of its own below, which a failure then shows.
        for (SidebarRow* r : bar.rows())
            if (r->content().eventID == id && r->content().kind == SidebarRow::Kind::Active) return r->content().syncTooltip;
        return QStringLiteral("(no row)");
    };
    EXPECT_EQ(tooltipOf(store.summit->id()), SidebarRules::syncTooltip(first));
    EXPECT_EQ(tooltipOf(store.ces->id()), SidebarRules::syncTooltip(first));

    // From 2 March 2026, 09:15, to 18 September 2026, 14:15 UTC, so that both the day and the time
    // differ.
    const QDateTime later = first.addDays(200).addSecs(3600 * 5);
    sync.timestamps.insert(store.summit->id(), later);
    // Inserting into the fake's map tells nobody; the signal is what makes the sidebar read the
    // times again.
    Q_EMIT sync.eventSyncTimestampsChanged();
    ASSERT_TRUE(waitUntil([&] { return tooltipOf(store.summit->id()) == SidebarRules::syncTooltip(later); }));
    // If both times gave the same text, the wait above would have passed without any refresh.
    EXPECT_NE(SidebarRules::syncTooltip(later), SidebarRules::syncTooltip(first));
    EXPECT_EQ(tooltipOf(store.ces->id()), SidebarRules::syncTooltip(first));
}

TEST_F(SidebarTest, FooterFollowsStateAndBond)
{
    settings->setOrganizationName(QStringLiteral("Acme Corp"));
    open();
    PairingFooter* footer = sidebar()->footer();
    EXPECT_EQ(footer->actionButton()->text(), QStringLiteral("Pair iPhone"));
    // Asks whether the button would show if the footer did, so the result does not depend on the
    // window being on screen.
    EXPECT_FALSE(footer->unpairButton()->isVisibleTo(footer));
    EXPECT_EQ(footer->organizationLabel()->text(), QStringLiteral("Acme Corp"));
    EXPECT_TRUE(footer->organizationLabel()->isVisibleTo(footer));
    settings->setDisplayName(QStringLiteral("Ann Lee"));
    EXPECT_EQ(footer->nameLabel()->text(), QStringLiteral("Ann Lee"));

    // With a stored bond, a failed link offers to reconnect and to forget the pairing, where the
    // unpaired footer above offers only to pair.
    storeBond();
    pairing->setState(LinkState::Error);
    EXPECT_EQ(footer->actionButton()->text(), QStringLiteral("Reconnect iPhone"));
    EXPECT_TRUE(footer->actionButton()->isEnabled());
    EXPECT_TRUE(footer->unpairButton()->isVisibleTo(footer));
    EXPECT_TRUE(footer->unpairButton()->toolTip().contains(QStringLiteral("Forget pairing with iPhone")));

    pairing->setState(LinkState::Paired);
    EXPECT_EQ(footer->actionButton()->text(), QStringLiteral("Import Events"));
    EXPECT_EQ(footer->dotColor(), QColor(0x2D, 0x5F, 0x3F));

    QStringList asked;
    // Records the question's title and its last text, and agrees, so the click below goes through
    // without a dialog.
    footer->setConfirm([&](QWidget*, const QString& title, const QString&, const QString& label) {
        asked << title << label;
        return true;
    });
    footer->unpairButton()->click();
    EXPECT_EQ(asked, (QStringList{ QStringLiteral("Forget pairing with iPhone?"), QStringLiteral("Forget & Unpair") }));
    // Forgetting the pairing takes the footer from its paired state back to the one it opened
    // with: the pair action, the other dot colour and no unpair button.
    EXPECT_EQ(footer->actionButton()->text(), QStringLiteral("Pair iPhone"));
    EXPECT_EQ(footer->dotColor(), QColor(0x8B, 0x86, 0x80));
    EXPECT_FALSE(footer->unpairButton()->isVisibleTo(footer));
}

} // namespace
