#include "app/StoreReset.h"
#include "platform/store/StoreFile.h"
#include "support/DamagedStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace qm;

namespace {

struct ResetFixture : ::testing::Test {
    QTemporaryDir dir;
    QSettings settings{ QDir(dir.path()).filePath(QStringLiteral("settings.ini")), QSettings::IniFormat };
    QString store() const { return QDir(dir.path()).filePath(QStringLiteral("QuillmereMac.store")); }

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
        return StoreReset::run(settings, folder, &StoreFile::isReadableStore);
    }
    bool exists(const QString& name) const { return QFile::exists(QDir(dir.path()).filePath(name)); }
};

TEST_F(ResetFixture, FirstLaunchWithoutFilesSetsTheFlag)
{
    EXPECT_EQ(run(dir.path()), StoreReset::Outcome::KeptReadableStore);
    EXPECT_TRUE(settings.value(QStringLiteral("storeResetV1")).toBool());
}

TEST_F(ResetFixture, AReadableStoreSurvivesALostSettingsFile)
{
    writeCurrentStore();
    touch(QStringLiteral("QuillmereMac.store-wal"));
    EXPECT_EQ(run(dir.path()), StoreReset::Outcome::KeptReadableStore);
    EXPECT_TRUE(exists(QStringLiteral("QuillmereMac.store")));
    EXPECT_TRUE(exists(QStringLiteral("QuillmereMac.store-wal")));
    EXPECT_TRUE(settings.value(QStringLiteral("storeResetV1")).toBool());
}

TEST_F(ResetFixture, AnUnreadableStoreIsMovedAsideOnceAndNothingIsDeleted)
{
    const std::pair<const char*, std::function<void()>> cases[] = {
        { "an earlier format", [&] { writeForeignDatabase(); } },
        { "not a database", [&] { touch(QStringLiteral("QuillmereMac.store"), "not sqlite"); } },
        { "64 KB overwritten in a store of 500 contacts", [&] {
             ASSERT_EQ(test::writeStoreWithContacts(store(), 500), QString());
             ASSERT_TRUE(test::overwriteMiddle(store(), 64 * 1024));
         } },
    };
    for (const auto& [name, write] : cases) {
        SCOPED_TRACE(name);
        settings.remove(QStringLiteral("storeResetV1"));
        for (const QString& file : QDir(dir.path()).entryList({ QStringLiteral("QuillmereMac*") }, QDir::Files))
            QFile::remove(dir.filePath(file));
        write();
        touch(QStringLiteral("QuillmereMac.store-shm"), "shm");
        const QByteArray bytes = test::fileHash(store());
        QString kept;
        EXPECT_EQ(StoreReset::run(settings, dir.path(), &StoreFile::isReadableStore, &kept), StoreReset::Outcome::MovedAside);
        for (const QString& file : StoreReset::storeFileNames()) EXPECT_FALSE(exists(file)) << qPrintable(file);
        // The store's bytes and its companions are beside it, under the dated name.
        EXPECT_EQ(QFileInfo(kept).absolutePath(), QFileInfo(store()).absolutePath());
        EXPECT_TRUE(QFileInfo(kept).fileName().startsWith(QLatin1String("QuillmereMac.damaged-"))) << qPrintable(kept);
        EXPECT_EQ(test::fileHash(kept), bytes);
        EXPECT_TRUE(QFileInfo::exists(kept + QStringLiteral("-shm")));
        EXPECT_TRUE(settings.value(QStringLiteral("storeResetV1")).toBool());
    }
}

TEST_F(ResetFixture, FlagAlreadySetLeavesEverythingAlone)
{
    touch(QStringLiteral("QuillmereMac.store"), "not sqlite");
    settings.setValue(QStringLiteral("storeResetV1"), true);
    EXPECT_EQ(run(dir.path()), StoreReset::Outcome::AlreadyDone);
    EXPECT_TRUE(exists(QStringLiteral("QuillmereMac.store")));
}

TEST_F(ResetFixture, NoFolderDeletesNothingAndLeavesTheFlagUnset)
{
    EXPECT_EQ(run(QString()), StoreReset::Outcome::NoFolder);
    EXPECT_FALSE(settings.contains(QStringLiteral("storeResetV1")));
}

} // namespace
