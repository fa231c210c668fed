// The window's look-ups by id over a store file part of which cannot be read
// (another program has renamed a table away): navigation, the arrow keys
// and the sidebar's menu take no failed read for an answer. The selection
// stays, the store notice says what could not be read, and once the table
// is back the same steps work.
#include "views/main/EventSidebar.h"
#include "views/main/StoreNotice.h"
#include "views/main/WindowNavigator.h"
#include "../WindowFixture.h"

#include <QAction>
#include <QMenu>
#include <sqlite3.h>

using namespace qm;
using namespace qmtest;

namespace {

bool sqlBesideTheLookUps(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    const bool ok = sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK && sqlite3_busy_timeout(db, 10000) == SQLITE_OK
        && sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// The window over the store as stored: the file is opened anew, so what is
// looked up is read from it.
struct WindowLookUps : WindowFixture {
    QString path;
    QUuid summitID, annID, bobID;
    QStringList away;

    void SetUp() override
    {
        WindowFixture::SetUp();
        path = store.storePath();
        summitID = store.summit->id();
        annID = store.ann->id();
        bobID = store.bob->id();
        QString error;
        ASSERT_TRUE(store.reopenFromFile(&error)) << qPrintable(error);
    }
    void TearDown() override
    {
        putBack();
        WindowFixture::TearDown();
    }
    // What the window holds of values no one reads is dropped first, so
    // that the look-ups go to the file. The context's reads are not tried
    // again meanwhile: a round that read nothing of the table would take the
    // notice down before the test has seen it.
    void takeAway(const QString& table)
    {
        store.ctx->setRetryIntervals(3'600'000, 3'600'000);
        store.ctx->dropUnusedValues();
        store.ctx->dropUnusedValues();
        ASSERT_TRUE(sqlBesideTheLookUps(path, QStringLiteral("ALTER TABLE \"%1\" RENAME TO \"%1Away\"").arg(table)));
        away << table;
    }
    void putBack()
    {
        for (const QString& t : std::as_const(away))
            EXPECT_TRUE(sqlBesideTheLookUps(path, QStringLiteral("ALTER TABLE \"%1Away\" RENAME TO \"%1\"").arg(t)));
        away.clear();
        store.ctx->setRetryIntervals(5, 20);
    }
    QString notice() const { return window->storeNotice()->isHidden() ? QString() : window->storeNotice()->text(); }
    QStringList menuTexts(const QUuid& eventID) const
    {
        QMenu menu;
        root->sidebar()->fillContextMenu(eventID, &menu);
        QStringList out;
        for (QAction* a : menu.actions())
            if (!a->isSeparator()) out << a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
        return out;
    }
};

// With the contacts away, a search result for another contact of the
// selected event and the arrow keys leave the selected contact as it is.
TEST_F(WindowLookUps, ContactsThatCannotBeReadMoveNoSelection)
{
    open();
    WindowSelection& selection = root->selection();
    selection.setSelectedEvent(summitID);
    selection.setListMode(ListMode::Contacts);
    selection.setSelectedContact(annID);
    pump();

    takeAway(Contact::entity().name);
    root->navigator().navigateToContact(summitID, bobID);
    EXPECT_EQ(selection.selectedContact(), annID);
    EXPECT_TRUE(root->handleKeyPress({ Qt::Key_Down, {} }));
    EXPECT_EQ(selection.selectedContact(), annID);
    EXPECT_EQ(selection.listMode(), ListMode::Contacts);
    EXPECT_TRUE(waitUntil([&] { return notice().contains(QLatin1String("Part of the store could not be read")); }))
        << notice().toStdString();
    const QString said = notice();
    EXPECT_TRUE(said.contains(QLatin1String("no such table"))) << said.toStdString();

    putBack();
    ASSERT_TRUE(waitUntil([&] { return notice().isEmpty(); }, 10'000)) << notice().toStdString();
    root->navigator().navigateToContact(summitID, bobID);
    EXPECT_EQ(selection.selectedContact(), bobID);
}

// The sidebar's menu offers no archive command chosen from an event that
// could not be read; it says the event could not be read.
TEST_F(WindowLookUps, SidebarMenuOffersNothingForAnEventThatCannotBeRead)
{
    open();
    const QStringList stored = menuTexts(summitID);
    ASSERT_EQ(stored, (QStringList{ QStringLiteral("Archive Event"), QStringLiteral("Delete from Mac") }))
        << stored.join(u'|').toStdString();

    takeAway(Event::entity().name);
    const QStringList unread = menuTexts(summitID);
    EXPECT_EQ(unread, QStringList{ QStringLiteral("The event could not be read (disabled)") })
        << unread.join(u'|').toStdString();
    EXPECT_TRUE(waitUntil([&] { return notice().contains(QLatin1String("Part of the store could not be read")); }))
        << notice().toStdString();

    putBack();
    ASSERT_TRUE(waitUntil([&] { return notice().isEmpty(); }, 10'000)) << notice().toStdString();
    EXPECT_EQ(menuTexts(summitID), stored);
}

} // namespace
