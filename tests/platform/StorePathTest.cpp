// A store reached through a symbolic link (to the file, or to a folder on its
// way) is read as a plain one is: SQLite keeps its log and the log's index
// beside the link's target, and every look at the store finds them there. A
// store that may be written is never read as one file without its locks and
// log, which would see a checkpoint half done and call a sound store damaged.
#include "FailedReadStores.h"
#include "model/Contact.h"
#include "model/Schema.h"
#include "platform/store/StoreCheck.h"
#include "platform/store/StoreFile.h"
#include "platform/store/StoreHealth.h"
#include "platform/store/StorePageWalk.h"
#include "support/DamagedPage.h"
#include "support/DamagedStore.h"
#include "support/LoopWait.h"
#include "support/StorePlaces.h"
#include "support/StoreStates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace qm;

namespace {

// The log files beside path, where SQLite keeps them (beside the real file).
QStringList logFilesBeside(const QString& path)
{
    QStringList found;
    for (const char* suffix : { "-wal", "-shm" })
        if (QFileInfo::exists(path + QLatin1String(suffix))) found << path + QLatin1String(suffix);
    return found;
}

// A raw connection that copies the store's log into its file on request, as
// the store's checkpointer does.
struct Checkpoints {
    sqlite3* db = nullptr;
    explicit Checkpoints(const QString& path) { sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr); }
    ~Checkpoints() { sqlite3_close(db); }
    int run() { return sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr); }
};

TEST(StorePaths, WalksOverAStoreWhileItIsSavedAndCheckpointedNeverCallItDamaged)
{
    // Enough rows that a walk reads for a while; each save changes pages all
    // over the table and makes the file grow, and the checkpoint after it
    // rewrites them in the file while a walk may be reading it.
    constexpr int contactCount = 4000;
    constexpr int rounds = 12;
    constexpr int savesPerRoundAtMost = 2000;
    constexpr int contactsPerSave = 30;
    for (const test::StorePlace& place : test::storePlaces) {
        SCOPED_TRACE(place.name);
        QTemporaryDir dir;
        QString real;
        const QString path = place.make(QDir(dir.path()), &real);
        ASSERT_FALSE(path.isEmpty());
        ASSERT_EQ(test::writeStoreWithContacts(path, contactCount), QString());

        QString error;
        std::unique_ptr<ModelContainer> container = makeContainer(path, &error);
        ASSERT_TRUE(container) << error.toStdString();
        ModelContext* context = container->mainContext();
        context->setAutosaveInterval(0);
        const std::shared_ptr<StoreHealth> health = context->storeHealth();
        const QList<Contact*> contacts = context->fetch<Contact>({}, &error);
        ASSERT_EQ(contacts.size(), contactCount) << error.toStdString();
        Checkpoints checkpoints(path);
        ASSERT_TRUE(checkpoints.db);

        int saves = 0, passed = 0;
        for (int round = 0; round < rounds; ++round) {
            SCOPED_TRACE(round);
            // The store's own walk (its finding goes into the store's
            // health), and one on the calling thread that knows only the path.
            std::atomic<bool> lookDone{ false };
            StorePageWalk::Result look;
            std::thread looker([&] {
                look = StorePageWalk::run(path);
                lookDone = true;
            });
            // Joined on a failed assertion too.
            const auto joinLooker = qScopeGuard([&] {
                if (looker.joinable()) looker.join();
            });
            auto walk = std::make_unique<StorePageWalk>(path, health);
            int roundSaves = 0;
            while ((!walk->isFinished() || !lookDone) && roundSaves < savesPerRoundAtMost) {
                // Notes grow on contacts all over the table (splitting its
                // pages), and new contacts make the file grow.
                for (int i = 0; i < contactsPerSave; ++i) {
                    Contact* c = contacts[(saves * 7 + i * (contactCount / contactsPerSave)) % contactCount];
                    c->setAiSummary(c->aiSummary().value_or(QString()) + QStringLiteral(" Asked again (%1).").arg(saves));
                    Contact::Fields f;
                    f.id = QUuid::createUuid();
                    f.syncID = QUuid::createUuid();
                    f.firstName = QStringLiteral("Added %1.%2").arg(saves).arg(i);
                    f.aiSummary = QStringLiteral("Added by the assistant while the walk reads. ").repeated(20);
                    context->insert(new Contact(f));
                }
                ASSERT_TRUE(context->save(&error)) << error.toStdString();
                const int rc = checkpoints.run();
                ASSERT_TRUE(rc == SQLITE_OK || rc == SQLITE_BUSY) << sqlite3_errmsg(checkpoints.db);
                ++saves;
                ++roundSaves;
            }
            looker.join();
            ASSERT_TRUE(walk->isFinished()) << "the walks did not end within " << savesPerRoundAtMost << " saves";
            walk.reset();
            EXPECT_NE(look.outcome, StorePageWalk::Outcome::Damaged) << look.finding.toStdString();
            EXPECT_NE(health->walk(), StoreHealth::Walk::Damaged);
            ASSERT_FALSE(health->isDamaged()) << health->damage().toStdString();
            if (health->walk() == StoreHealth::Walk::Passed) ++passed;
        }
        EXPECT_GT(passed, 0);
        // Every save went through, and the last is in the store.
        EXPECT_FALSE(context->hasChanges());
        container.reset();
        EXPECT_EQ(StorePageWalk::run(path).outcome, StorePageWalk::Outcome::Passed);
    }
}

TEST(StorePaths, TheLookAtStartReadsTheLogWhereSQLiteKeepsIt)
{
    enum class LastRun { Closed, StoppedMidCheckpoint };
    for (const test::StorePlace& place : test::storePlaces) {
        for (const LastRun lastRun : { LastRun::Closed, LastRun::StoppedMidCheckpoint }) {
            SCOPED_TRACE(place.name);
            SCOPED_TRACE(lastRun == LastRun::Closed ? "closed" : "stopped in the middle of a checkpoint");
            QTemporaryDir dir;
            QString real;
            const QString path = place.make(QDir(dir.path()), &real);
            ASSERT_FALSE(path.isEmpty());
            ASSERT_EQ(test::writeStoreWithContacts(path, 200), QString());
            ASSERT_TRUE(QFileInfo::exists(real));
            ASSERT_EQ(logFilesBeside(real), QStringList());

            if (lastRun == LastRun::StoppedMidCheckpoint) {
                // The last run changed the schema (its first page is in the
                // log) and stopped while copying that page into the file: the
                // file's copy is torn, the log's is whole.
                sqlite3* db = nullptr;
                ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
                sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
                ASSERT_EQ(sqlite3_exec(db, "PRAGMA wal_autocheckpoint=0; CREATE TABLE Z_LASTRUN (note TEXT);"
                                           "INSERT INTO Z_LASTRUN VALUES ('only in the log')",
                                       nullptr, nullptr, nullptr),
                          SQLITE_OK)
                    << sqlite3_errmsg(db);
                sqlite3_close(db);
                ASSERT_GT(QFileInfo(real + QStringLiteral("-wal")).size(), 0);
                ASSERT_TRUE(test::overwriteSchemaPage(real));
            }
            const QByteArray fileBefore = test::fileHash(real);
            const QByteArray logBefore = test::fileHash(real + QStringLiteral("-wal"));

            const StoreCheck check = StoreCheck::inspect(path);
            EXPECT_EQ(check.verdict, StoreCheck::Verdict::Readable) << check.reason.toStdString();
            // Looking changed nothing: the log is not copied into the file,
            // and a closed store gets no log files.
            EXPECT_EQ(test::fileHash(real), fileBefore);
            EXPECT_EQ(test::fileHash(real + QStringLiteral("-wal")), logBefore);
            if (lastRun == LastRun::Closed) {
                EXPECT_EQ(logFilesBeside(real), QStringList());
                EXPECT_EQ(logFilesBeside(path), QStringList());
            }

            // The walk over every page reads the log too, and the store opens
            // with the rows that were only in the log.
            const StorePageWalk::Result walked = StorePageWalk::run(path);
            EXPECT_EQ(walked.outcome, StorePageWalk::Outcome::Passed) << walked.finding.toStdString();
            QString error;
            std::unique_ptr<StoreFile> store = StoreFile::open(path, modelTypes(), &error);
            ASSERT_TRUE(store) << error.toStdString();
            int notes = -1;
            ASSERT_TRUE(store->query(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'Z_LASTRUN'"), {},
                                     [&](sqlite3_stmt* st) { notes = sqlite3_column_int(st, 0); }, &error))
                << error.toStdString();
            EXPECT_EQ(notes, lastRun == LastRun::Closed ? 0 : 1);
        }
    }
}

// Whether another process would be refused the read lock on SQLite's
// pending byte of the file at path, which every connection takes before it
// reads or writes (locks of this process never refuse its own).
// Whether another process would be refused a lock of the type over len
// bytes from start of the file at path (locks of this process never refuse
// its own).
bool lockRefusedToAnotherProcess(const QString& path, short type, off_t start, off_t len)
{
    const QByteArray file = QFile::encodeName(path);
    const pid_t child = ::fork();
    if (child == 0) {
        // Only calls that are safe after fork() in a process with threads.
        const int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC);
        struct flock lock {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        lock.l_start = start;
        lock.l_len = len;
        const bool held = fd >= 0 && ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
        ::_exit(held ? 1 : 0);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

bool heldFromAnotherProcess(const QString& path) { return lockRefusedToAnotherProcess(path, F_RDLCK, 0x40000000, 1); }

// A closed store of 20 contacts at place in dir, in log mode with no log
// beside it; empty (and told) when it could not be made.
QString closedStoreAt(const test::StorePlace& place, const QTemporaryDir& dir, QString* real)
{
    const QString path = place.make(QDir(dir.path()), real);
    if (path.isEmpty()) {
        ADD_FAILURE() << "the store's place could not be made";
        return {};
    }
    if (const QString error = test::writeStoreWithContacts(path, 20); !error.isEmpty()) {
        ADD_FAILURE() << error.toStdString();
        return {};
    }
    if (!logFilesBeside(*real).isEmpty()) {
        ADD_FAILURE() << "a log is left beside " << real->toStdString();
        return {};
    }
    return path;
}

TEST(StorePaths, AClosedStoreReadAsOneFileIsHeldFromEveryOtherConnectionUntilTheLookCloses)
{
    // Another program that opens the store while the look at start reads it
    // as one file, through the link or the real file, would write what the
    // look then reads half old, half new: it is held off until the look ends.
    for (const test::StorePlace& place : test::storePlaces) {
        SCOPED_TRACE(place.name);
        QTemporaryDir dir;
        QString real;
        const QString path = closedStoreAt(place, dir, &real);
        ASSERT_FALSE(path.isEmpty());

        auto count = [](sqlite3* db) {
            sqlite3_stmt* st = nullptr;
            int n = -1;
            if (sqlite3_prepare_v2(db, "SELECT count(*) FROM \"Contact\"", -1, &st, nullptr) == SQLITE_OK
                && sqlite3_step(st) == SQLITE_ROW)
                n = sqlite3_column_int(st, 0);
            sqlite3_finalize(st);
            return n;
        };
        sqlite3* look = nullptr;
        ASSERT_EQ(StoreCheck::openToLook(path, &look), SQLITE_OK);
        auto closeLook = qScopeGuard([&] { sqlite3_close(look); });
        ASSERT_EQ(count(look), 20);

        for (const QString& other : { path, real }) EXPECT_TRUE(heldFromAnotherProcess(other)) << other.toStdString();
        EXPECT_EQ(count(look), 20);

        closeLook.dismiss();
        sqlite3_close(look);
        for (const QString& other : { path, real }) EXPECT_FALSE(heldFromAnotherProcess(other)) << other.toStdString();
        ASSERT_TRUE(test::execOnAnotherConnection(path, "DELETE FROM \"Contact\""));
        EXPECT_EQ(StoreCheck::inspect(path).verdict, StoreCheck::Verdict::Readable);
    }
}

TEST(StorePaths, WhileALookHoldsAClosedStoreThisProcessOpensNothingOfItBesideTheLook)
{
    // Any descriptor of the file that this process closed would drop the
    // look's hold on it, and a connection opened on it here would share the
    // hold and lose its own locks as the look closed: a second look, a check
    // and the store's opening, by any path, answer that a check is at work,
    // and the others stay held off.
    for (const test::StorePlace& place : test::storePlaces) {
        SCOPED_TRACE(place.name);
        QTemporaryDir dir;
        QString real;
        const QString path = closedStoreAt(place, dir, &real);
        ASSERT_FALSE(path.isEmpty());

        sqlite3* look = nullptr;
        ASSERT_EQ(StoreCheck::openToLook(path, &look), SQLITE_OK);
        auto closeLook = qScopeGuard([&] { sqlite3_close(look); });
        ASSERT_TRUE(heldFromAnotherProcess(real));
        for (const QString& given : { path, real }) {
            SCOPED_TRACE(given.toStdString());
            EXPECT_TRUE(StoreCheck::isHeldByALook(given));
            sqlite3* second = nullptr;
            EXPECT_EQ(StoreCheck::openToLook(given, &second), SQLITE_BUSY);
            sqlite3_close(second);
            const StoreCheck check = StoreCheck::inspect(given);
            EXPECT_EQ(check.verdict, StoreCheck::Verdict::Unavailable);
            EXPECT_EQ(check.reason, StoreCheck::lookAtWork());
            QString error;
            int code = 0;
            EXPECT_FALSE(StoreFile::open(given, modelTypes(), &error, &code));
            EXPECT_EQ(code, SQLITE_BUSY) << error.toStdString();
            EXPECT_TRUE(heldFromAnotherProcess(real)) << "the look's hold is kept";
        }

        closeLook.dismiss();
        sqlite3_close(look);
        EXPECT_FALSE(StoreCheck::isHeldByALook(path));
        EXPECT_FALSE(heldFromAnotherProcess(real));
        QString error;
        EXPECT_TRUE(StoreFile::open(path, modelTypes(), &error)) << error.toStdString();
    }
}

// Whether another process would be refused the write lock on the range of
// the file at path that readers share: a connection that has read the store
// in its log mode holds a read lock there for as long as it is open.
bool readLockHeldOn(const QString& path) { return lockRefusedToAnotherProcess(path, F_WRLCK, 0x40000000 + 2, 510); }

TEST(StorePaths, ALookAtAStoreThisProcessHasOpenKeepsItsLocks)
{
    // Closing any descriptor of the file drops every lock this process holds
    // on it, SQLite's included: another program could then take the store
    // and remove its log under the open store. A look at it, by any path,
    // asks SQLite only.
    for (const test::StorePlace& place : test::storePlaces) {
        SCOPED_TRACE(place.name);
        QTemporaryDir dir;
        QString real;
        const QString path = place.make(QDir(dir.path()), &real);
        ASSERT_FALSE(path.isEmpty());
        ASSERT_EQ(test::writeStoreWithContacts(path, 20), QString());
        ASSERT_TRUE(QFile::remove(real + QStringLiteral("-wal")) || !QFileInfo::exists(real + QStringLiteral("-wal")));

        QString error;
        std::unique_ptr<StoreFile> store = StoreFile::open(path, modelTypes(), &error);
        ASSERT_TRUE(store) << error.toStdString();
        ASSERT_TRUE(readLockHeldOn(real));
        for (const QString& given : { path, real }) {
            SCOPED_TRACE(given.toStdString());
            EXPECT_EQ(StoreCheck::inspect(given).verdict, StoreCheck::Verdict::Readable);
            sqlite3* look = nullptr;
            ASSERT_EQ(StoreCheck::openToLook(given, &look), SQLITE_OK);
            sqlite3_close(look);
            EXPECT_TRUE(readLockHeldOn(real)) << "the open store's locks are kept";
        }
    }
}

// Whether another process would find the shared lock an open connection
// holds on its log's index (the byte SQLite's connections share while open).
bool logIndexLockHeldOn(const QString& shm) { return lockRefusedToAnotherProcess(shm, F_WRLCK, 128, 1); }

TEST(StorePaths, ALookWhereTheFileOfAnOpenStoreWasRemovedKeepsTheLocksOfItsLog)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QuillmereMac.store"));
    QString error;
    std::unique_ptr<StoreFile> store = StoreFile::open(path, modelTypes(), &error);
    ASSERT_TRUE(store) << error.toStdString();
    const QString shm = path + QStringLiteral("-shm");
    ASSERT_TRUE(logIndexLockHeldOn(shm));
    ASSERT_TRUE(QFile::remove(path));
    StoreCheck::inspect(path);
    EXPECT_TRUE(logIndexLockHeldOn(shm)) << "the open store's locks are kept";
}

TEST(StorePaths, DamageMetWhileOpeningMakesAnIndexIsCalledDamage)
{
    // A store made before one of its indexes was asked for: opening makes
    // the index, reading every row of the contacts' table, one leaf of which
    // is overwritten.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QuillmereMac.store"));
    ASSERT_EQ(test::writeStoreWithContacts(path, 2000), QString());
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        const int rc = sqlite3_exec(db, "DROP INDEX \"Contact_figures\"", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        ASSERT_EQ(rc, SQLITE_OK);
    }
    ASSERT_GT(test::damageMiddleLeafPage(path), 2);

    QString error;
    int code = 0;
    EXPECT_FALSE(StoreFile::open(path, modelTypes(), &error, &code));
    EXPECT_TRUE(error.contains(QLatin1String("malformed"))) << error.toStdString();
    EXPECT_EQ(StoreCheck::verdictOf(code), StoreCheck::Verdict::Damaged) << code;
}

TEST(StorePaths, AStoreWhereNoWriteAheadLogCanBeKeptOpensButIsNotWalked)
{
    // SQLite's VFS without locks offers no shared memory for a log's index:
    // the store stays in its rollback journal mode, as on a file system that
    // allows no write-ahead log.
    sqlite3_vfs* plain = sqlite3_vfs_find(nullptr);
    sqlite3_vfs* noSharedMemory = sqlite3_vfs_find("unix-none");
    ASSERT_TRUE(plain && noSharedMemory);
    ASSERT_EQ(sqlite3_vfs_register(noSharedMemory, 1), SQLITE_OK);
    const auto restore = qScopeGuard([&] { sqlite3_vfs_register(plain, 1); });

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QuillmereMac.store"));
    QString error;
    std::unique_ptr<ModelContainer> container = makeContainer(path, &error);
    ASSERT_TRUE(container) << error.toStdString();
    ModelContext* context = container->mainContext();
    context->setAutosaveInterval(0);
    Contact::Fields f;
    f.id = QUuid::createUuid();
    f.syncID = QUuid::createUuid();
    f.firstName = QStringLiteral("Ines");
    context->insert(new Contact(f));
    ASSERT_TRUE(context->save(&error)) << error.toStdString();
    EXPECT_FALSE(StoreCheck::keepsWriteAheadLog(QFile::encodeName(path)));

    // The walk would hold saves off while it reads: it does not run.
    const std::shared_ptr<StoreHealth> health = context->storeHealth();
    context->startPageWalk();
    ASSERT_TRUE(test::waitUntil([&] { return health->walk() != StoreHealth::Walk::Running; }, 20'000));
    EXPECT_EQ(health->walk(), StoreHealth::Walk::NotDone);
    EXPECT_FALSE(health->isDamaged());
}

} // namespace
