// The list and detail panes keep their views, and the views keep their
// state, while the store changes under them: a write by the window itself,
// a save, and a contact merged in from the phone.
#include "views/main/DetailPane.h"
#include "views/main/EventSidebar.h"
#include "views/main/ListPane.h"
#include "views/main/StandInDetailView.h"
#include "views/main/StandInListView.h"
#include "model/MCPAccessLog.h"
#include "sync/SyncMergeEngine.h"
#include "sync/SyncModelConversion.h"

#include "../WindowFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>

using namespace qm;
using namespace qmtest;

namespace {

// Drives the real window over the fixture's store and compares what the panes hold before a store
// change with what they hold after it. The tests open the window, choose an event through
// WindowSelection and pump the event loop, and only then take widget pointers, viewsMade() counts
// or signal counters as a baseline. One test builds up search text, scroll position and a
// half-typed title, then sends three kinds of write past them. The others count what a single
// change of event sets off, and check that a record no pane shows sets off nothing.
struct LivePanesTest : WindowFixture {
    // Enough contacts that the list scrolls.
    void addCrowd(int n)
    {
        // Numbers are padded to three digits, Guest000 to Guest079 for n = 80, and the shared
        // prefix lets one search text select the whole crowd.
        for (int i = 0; i < n; ++i)
            store.addContact(store.summit, QStringLiteral("Guest%1").arg(i, 3, 10, QLatin1Char('0')),
                             QStringLiteral("Visitor"), QStringLiteral("Crowd Inc"));
        ASSERT_TRUE(store.context()->save());
    }
};

TEST_F(LivePanesTest, ViewsAndTheirStateSurviveStoreWrites)
{
    addCrowd(80);
    open();
    window->resize(1400, 900);
    window->show();
    WindowSelection& sel = root->selection();
    sel.setSelectedEvent(store.summit->id());
    sel.setListMode(ListMode::Contacts);
    pump();

    ListPane* listPane = root->listPane();
    auto* list = qobject_cast<StandInListView*>(listPane->contentWidget());
    ASSERT_TRUE(list);
    list->searchField()->setText(QStringLiteral("guest"));
    pump();
    // The lower-case search must match exactly the 80 guests and none of the fixture's own
    // contacts, since the later row count builds on it.
    const int rows = list->list()->model()->rowCount();
    ASSERT_EQ(rows, 80);
    // Halfway down, a jump to the top or to the end would both show. The check for more than 0
    // rules out a list too short to scroll, where the later comparison would prove nothing.
    list->list()->verticalScrollBar()->setValue(list->list()->verticalScrollBar()->maximum() / 2);
    const int scrolled = list->list()->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);

    sel.setSelectedContact(store.ann->id());
    pump();
    auto* detail = qobject_cast<StandInDetailView*>(root->detailPane()->detailView());
    ASSERT_TRUE(detail);
    QLineEdit* editor = detail->titleEditor();
    editor->setFocus();
    editor->setText(QStringLiteral("Head of Sales"));
    // setText leaves the cursor at the end, position 13 here; at 4, after "Head", a view that set
    // the text again would be noticed.
    editor->setCursorPosition(4);
    // setText emits textChanged but not textEdited, so the signal that stands for typing is sent
    // by hand.
    Q_EMIT editor->textEdited(editor->text());
    const int listViews = listPane->viewsMade();
    const int detailViews = root->detailPane()->viewsMade();

    // 1. A property of another contact, written and saved.
    store.bob->setIsFavorite(true);
    ASSERT_TRUE(store.context()->save());
    // Each write gets its own turn of the event loop, so the panes meet three separate changes and
    // not one combined one.
    pump();
    // 2. A contact changed through the sync merge, as a delta from the phone.
    ContactSyncModel wire = makeContactSyncModel(store.zoe);
    wire.title = QStringLiteral("CTO");
    SyncMergeEngine::mergeContact(wire, store.zoe, QStringLiteral("Phone"), store.context());
    ASSERT_TRUE(store.context()->save());
    pump();
    // 3. A new contact that the search does not match, and one it does.
    store.addContact(store.summit, QStringLiteral("Nobody"), QStringLiteral("Else"), QStringLiteral("X"));
    store.addContact(store.summit, QStringLiteral("Guest999"), QStringLiteral("Late"), QStringLiteral("X"));
    ASSERT_TRUE(store.context()->save());
    pump();

    EXPECT_EQ(listPane->contentWidget(), list);
    // A new widget may get the address of a deleted one, so the pointer check is backed by the
    // count of views made.
    EXPECT_EQ(listPane->viewsMade(), listViews);
    EXPECT_EQ(list->searchField()->text(), QStringLiteral("guest"));
    // 80 + 1 = 81: Guest999 passes the search, Nobody Else does not.
    EXPECT_EQ(list->list()->model()->rowCount(), rows + 1);
    EXPECT_EQ(list->list()->verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(root->detailPane()->detailView(), detail);
    EXPECT_EQ(root->detailPane()->viewsMade(), detailViews);
    EXPECT_EQ(detail->titleEditor(), editor);
    EXPECT_TRUE(editor->hasFocus());
    EXPECT_EQ(editor->text(), QStringLiteral("Head of Sales"));
    EXPECT_EQ(editor->cursorPosition(), 4);
    // Shows that the merge reached the model, so the panes did not stay still merely for want of a
    // change.
    EXPECT_EQ(store.zoe->title(), std::optional<QString>(QStringLiteral("CTO")));

    // Another contact of the same kind goes to the same view, which shows it.
    sel.setSelectedContact(store.zoe->id());
    pump();
    EXPECT_EQ(root->detailPane()->detailView(), detail);
    EXPECT_EQ(detail->titleLabel()->text(), QStringLiteral("Zoe Young"));
    EXPECT_EQ(root->detailPane()->viewsMade(), detailViews);

    // The edit was written through; the autosave keeps it on disk.
    ASSERT_TRUE(waitUntil([&] { return !store.context()->hasChanges(); }, 5000));
    const QString path = store.storePath();
    // The application goes before the file is opened again, and Ann is then looked up afresh in
    // the new container.
    app.reset();
    QString error;
    auto reopened = makeContainer(path, &error);
    ASSERT_TRUE(reopened) << qPrintable(error);
    const auto found = reopened->mainContext()->fetch<Contact>(
        { [](const Contact* c) { return c->firstName() == QStringLiteral("Ann"); }, {}, 1 });
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first()->title(), std::optional<QString>(QStringLiteral("Head of Sales")));
}

TEST_F(LivePanesTest, OneEventChangeLaysThePanesOutOnce)
{
    open();
    WindowSelection& sel = root->selection();
    sel.setSelectedEvent(store.summit->id());
    sel.setListMode(ListMode::Contacts);
    sel.setSelectedContact(store.ann->id());
    pump();
    int once = 0;
    QObject::connect(&sel, &WindowSelection::selectionChanged, [&] { ++once; });
    // Starts as Ann's id, so the check below passes only if the handler ran and found the contact
    // already cleared.
    std::optional<QUuid> contactSeenByPanes = store.ann->id();
    QObject::connect(&sel, &WindowSelection::selectedEventChanged,
                     [&] { contactSeenByPanes = sel.selectedContact(); });
    const int made = root->listPane()->viewsMade();
    // No pump follows: the signals and the new list view must come within this call.
    sel.setSelectedEvent(store.ces->id());
    EXPECT_EQ(once, 1);
    EXPECT_FALSE(contactSeenByPanes); // never the previous event's contact
    EXPECT_EQ(sel.listMode(), ListMode::Dashboard);
    // Contacts gives way to Dashboard in one step; a list built for a state in between would make
    // it made + 2.
    EXPECT_EQ(root->listPane()->viewsMade(), made + 1);
}

TEST_F(LivePanesTest, AnAccessLogWriteWakesNoView)
{
    open();
    WindowSelection& sel = root->selection();
    sel.setSelectedEvent(store.summit->id());
    sel.setListMode(ListMode::Contacts);
    pump();
    auto* list = qobject_cast<StandInListView*>(root->listPane()->contentWidget());
    ASSERT_TRUE(list);
    int updates = 0;
    // Counts refreshed rows; the two counts below cover a sidebar or list built anew.
    QObject::connect(list->list()->model(), &QAbstractItemModel::dataChanged, [&] { ++updates; });
    const int sidebarRebuilds = root->sidebar()->rowRebuilds();
    const int listViews = root->listPane()->viewsMade();
    auto* log = new MCPAccessLog(QUuid::createUuid(), QStringLiteral("list_events"), 3);
    store.context()->insert(log);
    ASSERT_TRUE(store.context()->save());
    // Lets any queued refresh run first; without it the zero counts could pass too early.
    pump();
    EXPECT_EQ(updates, 0);
    EXPECT_EQ(root->sidebar()->rowRebuilds(), sidebarRebuilds);
    EXPECT_EQ(root->listPane()->viewsMade(), listViews);
}

} // namespace
