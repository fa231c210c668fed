// The selected event is one the window has not read (another program added
// it) and its table cannot be read (renamed away by another program), while
// the other events are known: a read of the selected event fails, and what
// depends on it takes no failed read for "no such event". Deleting another
// event leaves the selection on it; a search scoped to it says it could not
// read the store rather than searching every event.
#include "services/GlobalSearchEngine.h"
#include "views/main/EventSidebar.h"
#include "views/main/StoreNotice.h"
#include "views/main/WindowSelection.h"
#include "views/search/GlobalSearchOverlay.h"
#include "../WindowFixture.h"

#include <QLineEdit>
#include <sqlite3.h>

using namespace qm;
using namespace qmtest;

namespace {

bool sqlBesideTheWindow(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    const bool ok = sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK && sqlite3_busy_timeout(db, 10000) == SQLITE_OK
        && sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

struct UnreadSelectedEvent : WindowFixture {
    QString path;
    QUuid summitID, cesID, addedID;
    bool eventsAway = false;

    void SetUp() override
    {
        WindowFixture::SetUp();
        path = store.storePath();
        summitID = store.summit->id();
        cesID = store.ces->id();
        QString error;
        ASSERT_TRUE(store.reopenFromFile(&error)) << qPrintable(error);
    }
    void TearDown() override
    {
        putEventsBack();
        WindowFixture::TearDown();
    }
    // The window open on the store as read; then another program adds an
    // event, "Partner Day", which the window has not read.
    void openAndLetAnotherProgramAddAnEvent()
    {
        open();
        store.ctx->setRetryIntervals(3'600'000, 3'600'000); // the test reads again when it chooses
        QString error;
        std::unique_ptr<ModelContainer> other = makeContainer(path, &error);
        ASSERT_TRUE(other) << qPrintable(error);
        auto* added = new Event(QUuid::createUuid(), QStringLiteral("Partner Day"), StoreFixture::day(2026, 6, 1),
                                StoreFixture::day(2026, 6, 1), StoreFixture::day(2026, 6, 1), QStringLiteral("Porto"),
                                StoreFixture::day(2026, 1, 1), StoreFixture::day(2026, 1, 1));
        other->mainContext()->insert(added);
        addedID = added->id();
        ASSERT_TRUE(other->mainContext()->save(&error)) << qPrintable(error);
    }
    void takeEventsAway()
    {
        ASSERT_TRUE(sqlBesideTheWindow(path, QStringLiteral("ALTER TABLE \"Event\" RENAME TO \"EventAway\"")));
        eventsAway = true;
    }
    void putEventsBack()
    {
        if (!std::exchange(eventsAway, false)) return;
        EXPECT_TRUE(sqlBesideTheWindow(path, QStringLiteral("ALTER TABLE \"EventAway\" RENAME TO \"Event\"")));
    }
    // The event added, selected while it cannot be read: the window holds
    // its id alone.
    void selectTheAddedEventUnread()
    {
        takeEventsAway();
        root->selection().setSelectedEvent(addedID);
        pump();
    }
    QString notice() const { return window->storeNotice()->isHidden() ? QString() : window->storeNotice()->text(); }
};

// Another event deleted while the selected one cannot be read: the list
// cannot be read as the deletion is asked (the events as last read stand
// for it), the deletion is stored, and the selected event cannot be looked
// up after it (its table is taken away again as the deleted event's media
// folder goes). A failed look-up is no deleted event: the selection stays.
TEST_F(UnreadSelectedEvent, AnotherEventDeletedLeavesTheSelectionOnTheOneThatCannotBeRead)
{
    openAndLetAnotherProgramAddAnEvent();
    selectTheAddedEventUnread();
    EventSidebar* sidebar = root->sidebar();
    sidebar->setConfirm([](QWidget*, const QString&, const QString&, const QString&) { return true; });
    QList<QUuid> removed;
    sidebar->setMediaRemover([&](const QUuid& id) {
        removed << id;
        takeEventsAway();
    });
    ASSERT_TRUE(sidebar->requestDelete(cesID));
    putEventsBack();
    ASSERT_TRUE(waitUntil([&] { return !removed.isEmpty(); }));
    pump();
    EXPECT_EQ(removed, QList<QUuid>{ cesID });
    EXPECT_EQ(root->selection().selectedEvent(), addedID);
    EXPECT_TRUE(notice().contains(QLatin1String("Part of the store could not be read"))) << notice().toStdString();

    putEventsBack();
    EXPECT_TRUE(store.ctx->find<Event>(addedID));
    EXPECT_FALSE(store.ctx->find<Event>(cesID));
    EXPECT_EQ(root->selection().selectedEvent(), addedID);
}

// A search scoped to the selected event that cannot be read answers that
// the store could not be read: no result from any other event, whose
// records are known and read.
TEST_F(UnreadSelectedEvent, ASearchScopedToItSaysItCouldNotReadTheStore)
{
    openAndLetAnotherProgramAddAnEvent();
    root->selection().setShowGlobalSearch(true);
    pump();
    GlobalSearchOverlay* overlay = root->searchOverlay();
    // Known and read: a search of every event finds the summit's contacts at Acme.
    const auto search = [&](const QString& text) {
        overlay->field()->setText(text);
        Q_EMIT overlay->field()->textEdited(text);
        return waitUntil([&] {
            return !root->searchEngine().isSearching() && !root->searchEngine().hasPendingSearch();
        });
    };
    ASSERT_TRUE(search(QStringLiteral("acme")));
    ASSERT_FALSE(root->searchEngine().results().isEmpty());

    selectTheAddedEventUnread();
    ASSERT_TRUE(search(QStringLiteral("acmes")));
    ASSERT_TRUE(search(QStringLiteral("acme")));
    const GlobalSearchEngine& engine = root->searchEngine();
    EXPECT_TRUE(engine.results().isEmpty());
    EXPECT_TRUE(engine.readError().contains(QLatin1String("no such table"))) << engine.readError().toStdString();
    EXPECT_TRUE(waitUntil([&] { return notice().contains(QLatin1String("Part of the store could not be read")); }))
        << notice().toStdString();
}

} // namespace
