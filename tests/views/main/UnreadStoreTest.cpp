// The main window while part of its store cannot be read (another program
// has renamed a table away) and once it can again: the sidebar and its
// counts, the event dashboard and the portfolio dashboard say what they could
// not read, never a zero, an empty list or "all caught up" as data; they read
// again by themselves once the store answers, and the notice goes.
#include "views/dashboards/ActionRow.h"
#include "views/dashboards/EventDashboardView.h"
#include "views/dashboards/PortfolioDashboardView.h"
#include "views/dashboards/StatTile.h"
#include "views/main/EventSidebar.h"
#include "views/main/ListPane.h"
#include "views/main/SidebarRow.h"
#include "views/main/StoreNotice.h"
#include "services/GlobalSearchEngine.h"
#include "views/search/GlobalSearchOverlay.h"
#include "views/search/SearchResultRow.h"
#include "../WindowFixture.h"

#include <QLabel>
#include <sqlite3.h>

using namespace qm;
using namespace qmtest;

namespace {

// SQL run on the open store by another program; false when it failed.
bool runBesideTheWindow(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    const bool ok = sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK && sqlite3_busy_timeout(db, 10000) == SQLITE_OK
        && sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// A table of the store renamed away for a while: every read of it fails
// ("no such table") until it is brought back.
class WindowTableAway {
public:
    WindowTableAway(QString path, QString table) : path_(std::move(path)), table_(std::move(table))
    {
        away_ = runBesideTheWindow(path_, QStringLiteral("ALTER TABLE \"%1\" RENAME TO \"%1Away\"").arg(table_));
    }
    ~WindowTableAway() { bringBack(); }
    bool isAway() const { return away_; }
    bool bringBack()
    {
        if (away_) away_ = !runBesideTheWindow(path_, QStringLiteral("ALTER TABLE \"%1Away\" RENAME TO \"%1\"").arg(table_));
        return !away_;
    }

private:
    QString path_;
    QString table_;
    bool away_ = false;
};

struct UnreadStoreWindow : WindowFixture {
    QString path;

    void openWindow()
    {
        path = store.storePath();
        open();
        // Tried again soon, so that the test waits little once the table is back.
        store.ctx->setRetryIntervals(10, 40);
    }
    EventSidebar* sidebar() const { return root->sidebar(); }
    StoreNotice* notice() const { return window->storeNotice(); }
    SidebarRow* row(const QString& title) const
    {
        for (SidebarRow* r : sidebar()->rows())
            if (r->content().title == title) return r;
        return nullptr;
    }
    // "title: count" of every row, top to bottom.
    QStringList rowCounts() const
    {
        QStringList out;
        for (SidebarRow* r : sidebar()->rows()) out << r->content().title + QStringLiteral(": ") + r->content().count;
        return out;
    }
    template <class View> View* shownView() const { return qobject_cast<View*>(root->listPane()->contentWidget()); }
    static QStringList tileTexts(const QList<StatTile*>& tiles)
    {
        QStringList out;
        for (StatTile* t : tiles) out << t->label() + QStringLiteral(": ") + t->valueText();
        return out;
    }
    bool noticeSaysUnread() const
    {
        return !notice()->isHidden() && notice()->text().contains(QLatin1String("could not be read"));
    }
};

std::string tracedList(const QStringList& list) { return list.join(QStringLiteral(" | ")).toStdString(); }

// Counts and the event dashboard's figures are read in SQL over the
// contacts: with their table away each says it could not read them, an
// event archived meanwhile moves with its count unread, and all of it shows
// the stored figures again by itself once the table is back.
TEST_F(UnreadStoreWindow, SidebarCountsAndEventDashboardSayTheyCouldNotReadThenReadAgain)
{
    openWindow();
    const QStringList stored = rowCounts();
    ASSERT_EQ(stored, (QStringList{ QStringLiteral("Portfolio: 3 events"), QStringLiteral("Web Summit 2026: 3 contacts"),
                                    QStringLiteral("CES Las Vegas: 1 contact"), QStringLiteral("Founders Meetup: 0 contacts") }))
        << tracedList(stored);

    row(QStringLiteral("Web Summit 2026"))->click();
    ASSERT_TRUE(shownView<EventDashboardView>());
    const QStringList storedTiles = tileTexts(shownView<EventDashboardView>()->visibleTiles());
    ASSERT_EQ(storedTiles.mid(0, 3), (QStringList{ QStringLiteral("Contacts: 3"), QStringLiteral("Met: 3"),
                                                   QStringLiteral("Targets: 0") }))
        << tracedList(storedTiles);
    row(QStringLiteral("Portfolio"))->click();

    WindowTableAway contacts(path, Contact::entity().name);
    ASSERT_TRUE(contacts.isAway());
    // The user opens an event and archives another while the contacts cannot be read.
    row(QStringLiteral("Web Summit 2026"))->click();
    sidebar()->archive(store.ces->id());
    ASSERT_TRUE(waitUntil([&] { return noticeSaysUnread(); }));
    // The count below the event's contacts says it could not be read.
    root->selection().setListMode(ListMode::Contacts);
    EXPECT_EQ(root->listPane()->countText(), QStringLiteral("Could not be read"));
    root->selection().setListMode(ListMode::Dashboard);
    auto* dashboard = shownView<EventDashboardView>();
    ASSERT_TRUE(dashboard);

    // Every event is listed; no count reads as zero.
    sidebar()->setShowArchived(true);
    const QString dash = QStringLiteral("\u2014");
    EXPECT_EQ(rowCounts(), (QStringList{ QStringLiteral("Portfolio: 2 events"), QStringLiteral("Web Summit 2026: ") + dash,
                                         QStringLiteral("Founders Meetup: ") + dash,
                                         QStringLiteral("CES Las Vegas: ") + dash, QStringLiteral("Old Expo: ") + dash }))
        << tracedList(rowCounts());
    EXPECT_TRUE(row(QStringLiteral("Web Summit 2026"))->accessibleDescription().contains(QLatin1String("could not be read")))
        << row(QStringLiteral("Web Summit 2026"))->accessibleDescription().toStdString();
    EXPECT_TRUE(sidebar()->showsUnread());
    // The dashboard shows dashes, not zeros, and does not say all is done.
    EXPECT_TRUE(dashboard->showsUnread());
    EXPECT_EQ(tileTexts(dashboard->visibleTiles()),
              (QStringList{ QStringLiteral("Contacts: ") + dash, QStringLiteral("Met: ") + dash,
                            QStringLiteral("Targets: ") + dash, QStringLiteral("Pipeline: ") + dash }))
        << tracedList(tileTexts(dashboard->visibleTiles()));
    EXPECT_FALSE(dashboard->allCaughtUpShown());
    EXPECT_TRUE(dashboard->unreadActionsLine()->isVisibleTo(dashboard));
    for (ActionRow* r : dashboard->nextActionRows()) EXPECT_FALSE(r->isVisibleTo(dashboard));

    // The table comes back: nothing else happens, and all shows what is stored.
    ASSERT_TRUE(contacts.bringBack());
    ASSERT_TRUE(waitUntil([&] { return !sidebar()->showsUnread() && !dashboard->showsUnread() && notice()->isHidden(); }))
        << tracedList(rowCounts()) << " / " << notice()->text().toStdString();
    EXPECT_EQ(rowCounts(), (QStringList{ QStringLiteral("Portfolio: 2 events"), QStringLiteral("Web Summit 2026: 3 contacts"),
                                         QStringLiteral("Founders Meetup: 0 contacts"),
                                         QStringLiteral("CES Las Vegas: 1 contact"), QStringLiteral("Old Expo: 0 contacts") }))
        << tracedList(rowCounts());
    EXPECT_EQ(shownView<EventDashboardView>(), dashboard);
    EXPECT_EQ(tileTexts(dashboard->visibleTiles()), storedTiles) << tracedList(tileTexts(dashboard->visibleTiles()));
    EXPECT_FALSE(dashboard->unreadActionsLine()->isVisibleTo(dashboard));
    EXPECT_EQ(dashboard->priorityNames(), (QStringList{ QStringLiteral("Ann Lee"), QStringLiteral("bob Stone"),
                                                        QStringLiteral("Zoe Young") }));
    root->selection().setListMode(ListMode::Contacts);
    EXPECT_EQ(root->listPane()->countText(), QStringLiteral("3 contacts"));

    // Stored as shown: the archiving made while the contacts could not be read included.
    ASSERT_TRUE(waitUntil([&] { return !store.ctx->hasChanges(); }));
    app.reset();
    QString error;
    auto reopened = makeContainer(path, &error);
    ASSERT_TRUE(reopened) << error.toStdString();
    QStringList events;
    for (Event* e : reopened->mainContext()->fetch<Event>())
        events << QStringLiteral("%1%2: %3").arg(e->name(), e->isArchived() ? QStringLiteral(" (archived)") : QString())
                      .arg(e->contacts().size());
    events.sort();
    EXPECT_EQ(events, (QStringList{ QStringLiteral("CES Las Vegas (archived): 1"), QStringLiteral("Founders Meetup: 0"),
                                    QStringLiteral("Old Expo (archived): 0"), QStringLiteral("Web Summit 2026: 3") }))
        << tracedList(events);
}

// With the events' table away the sidebar keeps the events as last read
// under a line that says so, and the portfolio says its figures could not be
// read; an event archived meanwhile is refused whole, and the window says so.
// Once the table is back both show what is stored, by themselves, the event
// refused still active; archived again, it is stored at once.
TEST_F(UnreadStoreWindow, SidebarListAndPortfolioSayTheyCouldNotReadThenReadAgain)
{
    openWindow();
    auto* portfolio = shownView<PortfolioDashboardView>();
    ASSERT_TRUE(portfolio);
    const QStringList storedTiles = tileTexts(portfolio->visibleTiles());
    const QStringList storedEventRows = portfolio->eventRowNames();
    ASSERT_EQ(storedTiles.mid(0, 3), (QStringList{ QStringLiteral("Events: 3"), QStringLiteral("Contacts: 4"),
                                                   QStringLiteral("Met: 4") }))
        << tracedList(storedTiles);
    ASSERT_EQ(storedEventRows.size(), 3);
    row(QStringLiteral("CES Las Vegas"))->click();

    WindowTableAway events(path, Event::entity().name);
    ASSERT_TRUE(events.isAway());
    // The user archives an event and goes back to the portfolio while the
    // events cannot be read.
    sidebar()->archive(store.meetup->id());
    row(QStringLiteral("Portfolio"))->click();
    ASSERT_TRUE(waitUntil([&] { return noticeSaysUnread(); }));

    const QString dash = QStringLiteral("\u2014");
    EXPECT_EQ(rowCounts(), (QStringList{ QStringLiteral("Portfolio: ") + dash, QStringLiteral("Web Summit 2026: 3 contacts"),
                                         QStringLiteral("CES Las Vegas: 1 contact"),
                                         QStringLiteral("Founders Meetup: 0 contacts") }))
        << tracedList(rowCounts());
    EXPECT_FALSE(store.meetup->isArchived());
    EXPECT_FALSE(store.ctx->hasChanges());
    EXPECT_TRUE(row(QStringLiteral("Portfolio"))->accessibleDescription().contains(QLatin1String("could not be read")));
    ASSERT_TRUE(sidebar()->unreadLine());
    // Rows made again show from the event loop.
    EXPECT_TRUE(waitUntil([&] { return sidebar()->unreadLine()->isVisibleTo(sidebar()); }));
    EXPECT_TRUE(sidebar()->unreadLine()->text().contains(QLatin1String("Could not be read")))
        << sidebar()->unreadLine()->text().toStdString();
    portfolio = shownView<PortfolioDashboardView>();
    ASSERT_TRUE(portfolio);
    EXPECT_TRUE(portfolio->showsUnread());
    EXPECT_EQ(tileTexts(portfolio->visibleTiles()),
              (QStringList{ QStringLiteral("Events: ") + dash, QStringLiteral("Contacts: ") + dash,
                            QStringLiteral("Met: ") + dash, QStringLiteral("Pipeline: ") + dash }))
        << tracedList(tileTexts(portfolio->visibleTiles()));
    EXPECT_FALSE(portfolio->allCaughtUpShown());
    EXPECT_TRUE(portfolio->unreadAttentionLine()->isVisibleTo(portfolio));
    for (ActionRow* r : portfolio->attentionRows()) EXPECT_FALSE(r->isVisibleTo(portfolio));
    EXPECT_TRUE(portfolio->unreadLine()->isVisibleTo(portfolio));

    ASSERT_TRUE(events.bringBack());
    // The refusal is told until a later command is stored.
    ASSERT_TRUE(waitUntil([&] { return !sidebar()->showsUnread() && !portfolio->showsUnread(); }))
        << tracedList(rowCounts()) << " / " << notice()->text().toStdString();
    EXPECT_TRUE(notice()->text().contains(QStringLiteral("\u201CArchive Event\u201D was not done")))
        << notice()->text().toStdString();
    EXPECT_EQ(rowCounts(), (QStringList{ QStringLiteral("Portfolio: 3 events"), QStringLiteral("Web Summit 2026: 3 contacts"),
                                         QStringLiteral("CES Las Vegas: 1 contact"),
                                         QStringLiteral("Founders Meetup: 0 contacts") }))
        << tracedList(rowCounts());
    sidebar()->archive(store.meetup->id());
    ASSERT_TRUE(waitUntil([&] { return notice()->isHidden(); })) << notice()->text().toStdString();
    EXPECT_FALSE(store.ctx->hasChanges());
    EXPECT_EQ(shownView<PortfolioDashboardView>(), portfolio);
    EXPECT_EQ(rowCounts(), (QStringList{ QStringLiteral("Portfolio: 2 events"), QStringLiteral("Web Summit 2026: 3 contacts"),
                                         QStringLiteral("CES Las Vegas: 1 contact") }))
        << tracedList(rowCounts());
    EXPECT_FALSE(sidebar()->unreadLine());
    EXPECT_FALSE(portfolio->unreadLine()->isVisibleTo(portfolio));
    EXPECT_FALSE(portfolio->unreadAttentionLine()->isVisibleTo(portfolio));
    EXPECT_EQ(tileTexts(portfolio->visibleTiles()).mid(0, 3),
              (QStringList{ QStringLiteral("Events: 2"), QStringLiteral("Contacts: 4"), QStringLiteral("Met: 4") }))
        << tracedList(tileTexts(portfolio->visibleTiles()));
    EXPECT_EQ(portfolio->eventRowNames(), storedEventRows.mid(0, 2));

    ASSERT_TRUE(waitUntil([&] { return !store.ctx->hasChanges(); }));
    app.reset();
    QString error;
    auto reopened = makeContainer(path, &error);
    ASSERT_TRUE(reopened) << error.toStdString();
    QStringList archived;
    for (Event* e : reopened->mainContext()->fetch<Event>())
        if (e->isArchived()) archived << e->name();
    archived.sort();
    EXPECT_EQ(archived, (QStringList{ QStringLiteral("Founders Meetup"), QStringLiteral("Old Expo") })) << tracedList(archived);
    EXPECT_EQ(reopened->mainContext()->fetchCount<Contact>(), 4);
}

// Opened while the events cannot be read, the window says so rather than
// that there are none (no empty state that asks for a first event), and
// shows them once they can be read.
TEST_F(UnreadStoreWindow, OpenedWhileTheEventsCannotBeReadItSaysSoThenShowsThem)
{
    path = store.storePath();
    WindowTableAway events(path, Event::entity().name);
    ASSERT_TRUE(events.isAway());
    openWindow();
    ASSERT_TRUE(waitUntil([&] { return noticeSaysUnread(); }));
    const QString dash = QStringLiteral("\u2014");
    EXPECT_EQ(rowCounts(), QStringList{ QStringLiteral("Portfolio: ") + dash }) << tracedList(rowCounts());
    ASSERT_TRUE(sidebar()->unreadLine());
    EXPECT_EQ(sidebar()->unreadLine()->text(), QStringLiteral("Could not be read"));
    EXPECT_EQ(root->listPane()->content(), ListPaneRules::Content::PortfolioDashboard);
    auto* portfolio = shownView<PortfolioDashboardView>();
    ASSERT_TRUE(portfolio);
    EXPECT_TRUE(portfolio->showsUnread());
    EXPECT_TRUE(portfolio->eventRowNames().isEmpty());
    EXPECT_FALSE(portfolio->allCaughtUpShown());

    ASSERT_TRUE(events.bringBack());
    ASSERT_TRUE(waitUntil([&] { return !sidebar()->showsUnread() && !portfolio->showsUnread() && notice()->isHidden(); }))
        << tracedList(rowCounts()) << " / " << notice()->text().toStdString();
    EXPECT_EQ(rowCounts(), (QStringList{ QStringLiteral("Portfolio: 3 events"), QStringLiteral("Web Summit 2026: 3 contacts"),
                                         QStringLiteral("CES Las Vegas: 1 contact"), QStringLiteral("Founders Meetup: 0 contacts") }))
        << tracedList(rowCounts());
    EXPECT_EQ(shownView<PortfolioDashboardView>(), portfolio);
    EXPECT_EQ(portfolio->eventRowNames(), (QStringList{ QStringLiteral("Web Summit 2026"), QStringLiteral("CES Las Vegas"),
                                                        QStringLiteral("Founders Meetup") }));
}

// The attention item for contacts without a tier opens the event with the
// most of them, counted when it is clicked: counted while the contacts
// cannot be read it opens none, and the portfolio says it could not read
// them; once they can, the same click opens the event.
TEST_F(UnreadStoreWindow, AnAttentionItemClickedWhileTheContactsCannotBeReadOpensNoEvent)
{
    for (Contact* c : { store.ann, store.bob, store.zoe }) c->setTier(std::nullopt);
    QString error;
    ASSERT_TRUE(store.ctx->save(&error)) << error.toStdString();
    openWindow();
    auto* portfolio = shownView<PortfolioDashboardView>();
    ASSERT_TRUE(portfolio);
    ActionRow* untiered = portfolio->attentionRows()[int(AttentionItem::Kind::untiered)];
    ASSERT_TRUE(untiered->isVisibleTo(portfolio));

    WindowTableAway contacts(path, Contact::entity().name);
    ASSERT_TRUE(contacts.isAway());
    untiered->click();
    EXPECT_TRUE(portfolio->showsUnread());
    EXPECT_TRUE(portfolio->unreadAttentionLine()->isVisibleTo(portfolio));
    EXPECT_FALSE(root->selection().selectedEvent());

    ASSERT_TRUE(contacts.bringBack());
    ASSERT_TRUE(waitUntil([&] { return !portfolio->showsUnread() && untiered->isVisibleTo(portfolio); }));
    untiered->click();
    EXPECT_EQ(root->selection().selectedEvent(), store.summit->id());
}

// A search typed while what it runs over cannot be read (the events, or the
// contacts whose texts it searches) says so, never "no results", and runs
// again by itself once they can: the user's text stays, and the results come.
struct UnreadSearch : UnreadStoreWindow, ::testing::WithParamInterface<const char*> {};

TEST_P(UnreadSearch, TheSearchSaysItCouldNotReadThenRunsAgain)
{
    const QString table = QString::fromLatin1(GetParam());
    path = store.storePath();
    WindowTableAway away(path, table);
    ASSERT_TRUE(away.isAway());
    openWindow();
    root->selection().setShowGlobalSearch(true);
    GlobalSearchOverlay* overlay = root->searchOverlay();
    pump();
    overlay->field()->setText(QStringLiteral("acme"));
    Q_EMIT overlay->field()->textEdited(QStringLiteral("acme"));
    ASSERT_TRUE(waitUntil([&] {
        return !overlay->noResultsNotice()->parentWidget()->isHidden()
            && overlay->noResultsNotice()->text().contains(QLatin1String("could not read the store"));
    })) << overlay->noResultsNotice()->text().toStdString();
    EXPECT_TRUE(overlay->noResultsNotice()->text().contains(QLatin1String("no such table")));
    EXPECT_TRUE(overlay->rows().isEmpty());

    ASSERT_TRUE(away.bringBack());
    ASSERT_TRUE(waitUntil([&] { return !overlay->rows().isEmpty() && !root->searchEngine().isSearching(); }));
    EXPECT_TRUE(overlay->noResultsNotice()->parentWidget()->isHidden());
    EXPECT_EQ(overlay->field()->text(), QStringLiteral("acme"));
    EXPECT_EQ(overlay->rows().first()->result().primaryText, QStringLiteral("Ann Lee"));
}

INSTANTIATE_TEST_SUITE_P(Tables, UnreadSearch, ::testing::Values("Event", "Contact"));

} // namespace
