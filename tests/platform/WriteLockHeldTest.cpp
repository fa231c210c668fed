// The store held by another program: a second connection in an exclusive
// transaction. Nothing on the main thread waits for its lock: a change meets
// it at once and is refused whole, in words that say so, and is never stored
// later; an edit stays pending, and the automatic save stores it as soon as
// the lock is let go, brought back by the lock watch and no timer. Where
// the main thread would wait is where SQLite waits: the sleeps its busy
// handler asks of the VFS, counted on the main thread.
#include "model/Contact.h"
#include "model/Event.h"
#include "model/Schema.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/StoredChange.h"
#include "support/FaultyVfs.h"
#include "support/HeldStore.h"
#include "support/LoopWait.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace qm;
using namespace qm::test;

namespace {

// A store of one event, Expo, with one contact, Anna, opened through the
// counting VFS, and another connection that holds it.
class WriteLockHeld : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        container = makeContainer(path(), &error);
        ASSERT_TRUE(container) << error.toStdString();
        context = container->mainContext();
        context->setAutosaveInterval(0);
        auto* event = new Event(QUuid::createUuid(), QStringLiteral("Expo"), {}, {}, {}, {},
                                QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc());
        context->insert(event);
        anna = new Contact(Contact::Fields{ .id = QUuid::createUuid(), .event = event, .syncID = QUuid::createUuid(),
                                            .firstName = QStringLiteral("Anna") });
        context->insert(anna);
        ASSERT_TRUE(context->save(&error)) << error.toStdString();
        ASSERT_TRUE(holder.hold(path(), vfs.wrappedName()));
    }
    void letGo() { holder.letGo(); }
    QString path() const { return dir.filePath(QStringLiteral("QuillmereMac.store")); }
    // One value as another connection reads it (the holder does not keep readers out).
    QString stored(const char* sql) const
    {
        sqlite3* db = nullptr;
        sqlite3_stmt* st = nullptr;
        QString value = QStringLiteral("<unread>");
        if (sqlite3_open_v2(path().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, vfs.wrappedName()) == SQLITE_OK
            && sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        sqlite3_close(db);
        return value;
    }

    QTemporaryDir dir;
    FaultyVfs vfs; // before the store opens: its connections go through it
    std::unique_ptr<ModelContainer> container;
    ModelContext* context = nullptr;
    Contact* anna = nullptr;
    HeldStore holder;
};

TEST_F(WriteLockHeld, AChangeIsRefusedAtOnceInWordsThatSaySoAndIsNeverStoredLater)
{
    Event* event = anna->event();
    const ChangeOutcome outcome = storeChangeNow(*context, [&](QString*) {
        event->setName(QStringLiteral("Fair"));
        return true;
    });
    EXPECT_EQ(outcome.ended, ChangeOutcome::Ended::NotSaved);
    EXPECT_TRUE(outcome.passing());
    EXPECT_EQ(outcome.error, QStringLiteral("Another program holds the store (database is locked); nothing was saved"));
    EXPECT_EQ(vfs.sleepsOnItsThread(), 0);
    EXPECT_TRUE(context->isWriteLockHeldElsewhere());
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(event->name(), QStringLiteral("Expo"));

    letGo();
    ASSERT_TRUE(waitUntil([&] { return !context->isWriteLockHeldElsewhere(); }));
    // The next change is stored alone: nothing of the refused one with it.
    const ChangeOutcome next = storeChangeNow(*context, [&](QString*) {
        anna->setTitle(QStringLiteral("CTO"));
        return true;
    });
    ASSERT_TRUE(next.stored()) << next.error.toStdString();
    EXPECT_EQ(stored("SELECT name FROM Event"), QStringLiteral("Expo"));
    EXPECT_EQ(stored("SELECT title FROM Contact"), QStringLiteral("CTO"));
}

TEST_F(WriteLockHeld, AnEditWaitsAndTheAutomaticSaveStoresItOnceTheLockIsLetGo)
{
    // No round of the retries comes by itself while the test runs.
    context->setRetryIntervals(3'600'000, 3'600'000);
    context->setAutosaveInterval(1);
    QStringList failed;
    int freed = 0;
    QObject::connect(context, &ModelContext::autosaveFailed, context, [&](const QString& why) { failed << why; });
    QObject::connect(context, &ModelContext::writeLockFreed, context, [&] { ++freed; });
    anna->setTitle(QStringLiteral("CTO"));
    ASSERT_TRUE(waitUntil([&] { return !failed.isEmpty(); }));
    EXPECT_TRUE(failed[0].contains(QLatin1String("database is locked"))) << failed[0].toStdString();
    EXPECT_EQ(vfs.sleepsOnItsThread(), 0);
    EXPECT_TRUE(context->hasChanges());
    EXPECT_EQ(freed, 0);

    letGo();
    ASSERT_TRUE(waitUntil([&] { return !context->hasChanges(); }));
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(failed.size(), 1);
    EXPECT_EQ(stored("SELECT title FROM Contact"), QStringLiteral("CTO"));
}

} // namespace
