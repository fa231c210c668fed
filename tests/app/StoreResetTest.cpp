/*
 * Runs the start-up store reset against a temporary folder and checks its outcome, the files left
 * behind and the storeResetV1 flag. The fixture supplies the folder, a settings file inside it and
 * writers for different kinds of store file, while the reset judges the store through a function
 * passed to it. The tests go from no store and a readable one to stores moved aside, stores that
 * cannot be judged, a flag already set and no folder given. Tests with several cases share one
 * folder and one settings object, so each round first clears the flag and the earlier files.
 */
#include "app/StoreReset.h"
#include "platform/store/StoreCheck.h"
#include "platform/store/StoreFile.h"
#include "support/DamagedStore.h"
#include "support/StoreStates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace qm;

namespace {

StoreCheck::Verdict judgeStore(const QString& path) { return StoreCheck::inspect(path).verdict; }

struct ResetFixture : ::testing::Test {
    // Declared before the settings, whose path is built from it; members are destroyed in reverse
    // order, so the folder also outlives the settings object.
    QTemporaryDir dir;
    QSettings settings{ QDir(dir.path()).filePath(QStringLiteral("settings.ini")), QSettings::IniFormat };
    QString store() const { return QDir(dir.path()).filePath(QStringLiteral("QuillmereMac.store")); }

    // Replaces the content of a file that already exists. A failed assertion here returns from
    // this helper only, not from the test that called it.
    void touch(const QString& name, const QByteArray& bytes = "x")
    {
        QFile f(QDir(dir.path()).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    void writeCurrentStore()
    {
        QString err;
        ASSERT_TRUE(StoreFile::open(store(), {}, &err)) << qPrintable(err);
    }
    // A sound SQLite database with a table of its own, so the reset has to tell another format
    // from damage.
    void writeForeignDatabase()
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(store().toUtf8().constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE ZEVENT (Z_PK INTEGER PRIMARY KEY, ZNAME TEXT)", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    StoreReset::Outcome run(const QString& folder)
    {
        // Leaves out the kept path; tests that check where a store went call StoreReset::run
        // themselves.
        return StoreReset::run(settings, folder, judgeStore);
    }
    bool exists(const QString& name) const { return QFile::exists(QDir(dir.path()).filePath(name)); }
};

TEST_F(ResetFixture, FirstLaunchWithoutFilesSetsTheFlag)
{
    // With no store at all the outcome is the same as for a readable one.
    EXPECT_EQ(run(dir.path()), StoreReset::Outcome::KeptReadableStore);
    EXPECT_TRUE(settings.value(QStringLiteral("storeResetV1")).toBool());
}

TEST_F(ResetFixture, AReadableStoreSurvivesALostSettingsFile)
{
    writeCurrentStore();
    // Added after the store is written, to show that a companion file stays in place along with a
    // readable store.
    touch(QStringLiteral("QuillmereMac.store-wal"));
    EXPECT_EQ(run(dir.path()), StoreReset::Outcome::KeptReadableStore);
    EXPECT_TRUE(exists(QStringLiteral("QuillmereMac.store")));
    EXPECT_TRUE(exists(QStringLiteral("QuillmereMac.store-wal")));
    EXPECT_TRUE(settings.value(QStringLiteral("storeResetV1")).toBool());
}

TEST_F(ResetFixture, AnUnreadableStoreIsMovedAsideOnceAndNothingIsDeleted)
{
    struct Case {
        const char* name;
        std::function<void()> write;
        const char* keptAs;
    };
    const Case cases[] = {
        { "an earlier format", [&] { writeForeignDatabase(); }, "QuillmereMac.other-format-" },
        { "not a database", [&] { touch(QStringLiteral("QuillmereMac.store"), "not sqlite"); }, "QuillmereMac.damaged-" },
        { "a store of 500 contacts cut to half its size", [&] {
             ASSERT_EQ(test::writeStoreWithContacts(store(), 500), QString());
             ASSERT_TRUE(test::truncateToHalf(store()));
         }, "QuillmereMac.damaged-" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A flag left by the previous case would end the next run as AlreadyDone.
        settings.remove(QStringLiteral("storeResetV1"));
        // The pattern also matches the dated files that the previous case moved aside.
        for (const QString& file : QDir(dir.path()).entryList({ QStringLiteral("QuillmereMac*") }, QDir::Files))
            QFile::remove(dir.filePath(file));
        c.write();
        touch(QStringLiteral("QuillmereMac.store-shm"), "shm");
        // Taken before the run, because afterwards nothing is left at this path to compare with.
        const QByteArray bytes = test::fileHash(store());
        QString kept;
        EXPECT_EQ(StoreReset::run(settings, dir.path(), judgeStore, &kept), StoreReset::Outcome::MovedAside);
        for (const QString& file : StoreReset::storeFileNames()) EXPECT_FALSE(exists(file)) << qPrintable(file);
        // The store's bytes and its companions are beside it, under the dated
        // name, which says "damaged" for damage alone.
        EXPECT_EQ(QFileInfo(kept).absolutePath(), QFileInfo(store()).absolutePath());
        EXPECT_TRUE(QFileInfo(kept).fileName().startsWith(QLatin1String(c.keptAs))) << qPrintable(kept);
        EXPECT_EQ(test::fileHash(kept), bytes);
        // The suffix follows the whole new name, so SQLite's pairing of a store with its companion
        // still holds: a kept "X.store" has "X.store-shm" beside it.
        EXPECT_TRUE(QFileInfo::exists(kept + QStringLiteral("-shm")));
        EXPECT_TRUE(settings.value(QStringLiteral("storeResetV1")).toBool());
    }
}

// A store that may be sound but cannot be judged now stays where it is: the
// store's opening puts it to the user.
TEST_F(ResetFixture, AStoreInUseOrUnreadableIsNeverMovedAside)
{
    test::StoreHolder holder;
    struct Case {
        const char* name;
        std::function<bool()> make;
        // Root can read a file of mode 0000, so that case has to run without this privilege to be
        // unreadable at all.
        bool withoutRootOverride;
    };
    const Case cases[] = {
        { "held by another process",
          [&] { return test::StoreHolder::available() && (writeCurrentStore(), true) && holder.hold(store()); }, false },
        { "unreadable for this user (mode 0000)",
          [&] { return (writeCurrentStore(), true) && QFile::setPermissions(store(), {}); }, true },
        { "a folder in the store's place", [&] { return QDir().mkpath(store()); }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.remove(QStringLiteral("storeResetV1"));
        holder.release();
        QFile::setPermissions(store(), QFile::ReadOwner | QFile::WriteOwner);
        // The file listing below leaves folders out, so one standing in the store's place needs
        // its own removal.
        QDir(store()).removeRecursively();
        for (const QString& file : QDir(dir.path()).entryList({ QStringLiteral("QuillmereMac*") }, QDir::Files))
            QFile::remove(dir.filePath(file));
        // Goes on to the next case, where GTEST_SKIP would return and drop the remaining ones.
        if (!c.make()) {
            std::printf("[  SKIPPED ] %s: this machine cannot make it\n", c.name);
            continue;
        }
        // Begins only after the case is made and ends with this round, before the next round's
        // cleanup.
        std::optional<test::WithoutRootOverride> asUser;
        if (c.withoutRootOverride) asUser.emplace();
        // Folders are listed too, so the case with a folder in the store's place is compared as
        // well.
        const QStringList before = QDir(dir.path()).entryList({ QStringLiteral("QuillmereMac*") }, QDir::AllEntries | QDir::System);
        QString kept;
        EXPECT_EQ(StoreReset::run(settings, dir.path(), judgeStore, &kept), StoreReset::Outcome::KeptUnavailableStore);
        EXPECT_TRUE(kept.isEmpty());
        EXPECT_TRUE(QFileInfo::exists(store()));
        EXPECT_EQ(QDir(dir.path()).entryList({ QStringLiteral("QuillmereMac*") }, QDir::AllEntries | QDir::System), before);
    }
    holder.release();
    QFile::setPermissions(store(), QFile::ReadOwner | QFile::WriteOwner);
}

TEST_F(ResetFixture, FlagAlreadySetLeavesEverythingAlone)
{
    // Content that is moved aside as damaged when the flag is unset, so only the flag keeps it
    // here.
    touch(QStringLiteral("QuillmereMac.store"), "not sqlite");
    settings.setValue(QStringLiteral("storeResetV1"), true);
    EXPECT_EQ(run(dir.path()), StoreReset::Outcome::AlreadyDone);
    EXPECT_TRUE(exists(QStringLiteral("QuillmereMac.store")));
}

TEST_F(ResetFixture, NoFolderDeletesNothingAndLeavesTheFlagUnset)
{
    EXPECT_EQ(run(QString()), StoreReset::Outcome::NoFolder);
    // An unset flag lets a later run with a folder still do its work.
    EXPECT_FALSE(settings.contains(QStringLiteral("storeResetV1")));
}

} // namespace
