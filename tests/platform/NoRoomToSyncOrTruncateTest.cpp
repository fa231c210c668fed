// A sync or a truncation of the store's files that the system refuses for
// want of room (ENOSPC, or a quota used up: EDQUOT) is a full disk, as a
// write refused so is, even where it is met as a transaction commits (where
// SQLite keeps no system error to tell it by); any other error (EIO) stays
// an I/O error. The calls are refused below SQLite, as its unix VFS tells a
// sync or truncation that failed (SQLITE_IOERR_FSYNC, SQLITE_IOERR_TRUNCATE,
// with errno set).
#include "model/Event.h"
#include "model/Schema.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/StoreReads.h"
#include "platform/store/StoredChange.h"
#include "support/FaultyVfs.h"

#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace qm;
using namespace qm::test;

namespace {

struct NoRoomCall {
    const char* name;
    bool truncation; // else a sync
    int systemError;
    int code; // SQLite's primary code the commit is told with
};

void PrintTo(const NoRoomCall& c, std::ostream* out) { *out << c.name; }

class NoRoomAtCommit : public ::testing::TestWithParam<NoRoomCall> {
protected:
    void TearDown() override
    {
        vfs.writesAgain();
        sqlite3_close(db);
    }
    bool exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    QTemporaryDir dir;
    FaultyVfs vfs; // under the store's own VFS, made over SQLite's default as the file opens
    sqlite3* db = nullptr;
};

// A connection to a file through the store's VFS, keeping a rollback journal
// (as a store on a file system without shared memory for a log does), whose
// commits sync the file, and truncate it when they leave it smaller.
TEST_P(NoRoomAtCommit, IsAFullDiskWhenTheSystemSaysNoRoom)
{
    const NoRoomCall& c = GetParam();
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(dir.filePath(QStringLiteral("rows.db"))).constData(), &db,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, StoreReads::vfs()),
              SQLITE_OK);
    ASSERT_TRUE(exec("PRAGMA auto_vacuum=FULL; PRAGMA journal_mode=DELETE; PRAGMA synchronous=NORMAL; CREATE TABLE t(x);"
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40)"
                     " INSERT INTO t SELECT zeroblob(3000) FROM n;"))
        << sqlite3_errmsg(db);

    if (c.truncation) vfs.refuseTruncationsWithSystemError(c.systemError);
    else vfs.refuseSyncsWithSystemError(c.systemError);
    EXPECT_FALSE(exec(c.truncation ? "DELETE FROM t" : "INSERT INTO t VALUES (1)"));
    EXPECT_EQ(StoreReads::resultCode(db) & 0xff, c.code) << sqlite3_errmsg(db);

    // Taken again once the system takes the call.
    vfs.writesAgain();
    EXPECT_TRUE(exec(c.truncation ? "DELETE FROM t" : "INSERT INTO t VALUES (1)")) << sqlite3_errmsg(db);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, NoRoomAtCommit,
    ::testing::Values(NoRoomCall{ "sync, no room", false, ENOSPC, SQLITE_FULL },
                      NoRoomCall{ "sync, quota used up", false, EDQUOT, SQLITE_FULL },
                      NoRoomCall{ "sync, I/O error", false, EIO, SQLITE_IOERR },
                      NoRoomCall{ "truncation, no room", true, ENOSPC, SQLITE_FULL },
                      NoRoomCall{ "truncation, quota used up", true, EDQUOT, SQLITE_FULL },
                      NoRoomCall{ "truncation, I/O error", true, EIO, SQLITE_IOERR }));

// The store's own save: the first commit into a fresh log syncs the log's
// header, and a change whose sync the system refuses for want of room waits
// as one on a full disk, told in the same words.
class SyncRefusedAtTheFirstSave : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        QString error;
        container = makeContainer(path(), &error);
        ASSERT_TRUE(container) << error.toStdString();
        ModelContext* context = container->mainContext();
        context->setAutosaveInterval(0);
        context->insert(new Event(QUuid::createUuid(), QStringLiteral("Spring Fair"), {}, {}, {}, {},
                                  QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc()));
        ASSERT_TRUE(context->save(&error)) << error.toStdString();
        // Opened again: its log is made anew.
        container.reset();
        ASSERT_FALSE(QFile::exists(path() + QStringLiteral("-wal")));
        container = makeContainer(path(), &error);
        ASSERT_TRUE(container) << error.toStdString();
        container->mainContext()->setAutosaveInterval(0);
    }
    void TearDown() override { vfs.writesAgain(); }
    QString path() const { return dir.filePath(QStringLiteral("QuillmereMac.store")); }
    ChangeOutcome rename(const QString& name)
    {
        ModelContext& context = *container->mainContext();
        return storeChangeNow(context, [&](QString*) {
            context.fetch<Event>().value(0)->setName(name);
            return true;
        });
    }

    QTemporaryDir dir;
    FaultyVfs vfs;
    std::unique_ptr<ModelContainer> container;
};

TEST_P(SyncRefusedAtTheFirstSave, WaitsAsOnAFullDisk)
{
    vfs.refuseSyncsWithSystemError(GetParam());
    const ChangeOutcome refused = rename(QStringLiteral("Harbour Expo"));
    EXPECT_FALSE(refused.stored());
    EXPECT_EQ(refused.condition(), StoreCondition::diskFull);
    EXPECT_EQ(refused.code & 0xff, SQLITE_FULL);
    EXPECT_TRUE(refused.error.contains(StoreReads::fullDiskWords())) << refused.error.toStdString();

    vfs.writesAgain();
    EXPECT_TRUE(rename(QStringLiteral("Harbour Expo")).stored());
    container.reset();
    QString error;
    container = makeContainer(path(), &error);
    ASSERT_TRUE(container) << error.toStdString();
    EXPECT_EQ(container->mainContext()->fetch<Event>().value(0)->name(), QStringLiteral("Harbour Expo"));
}

INSTANTIATE_TEST_SUITE_P(SystemErrors, SyncRefusedAtTheFirstSave, ::testing::Values(ENOSPC, EDQUOT));

} // namespace
