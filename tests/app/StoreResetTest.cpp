#include "app/StoreReset.h"
#include "platform/store/StoreFile.h"

#include <QDir>
#include <QFile>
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

TEST_F(ResetFixture, AStoreOfAnEarlierFormatIsRemovedOnce)
{
    for (const auto& write : { std::function<void()>([&] { writeForeignDatabase(); }),
                               std::function<void()>([&] { touch(QStringLiteral("QuillmereMac.store"), "not sqlite"); }) }) {
        settings.remove(QStringLiteral("storeResetV1"));
        QFile::remove(store());
        write();
        touch(QStringLiteral("QuillmereMac.store-shm"));
        EXPECT_EQ(run(dir.path()), StoreReset::Outcome::Deleted);
        for (const QString& name : StoreReset::storeFileNames()) EXPECT_FALSE(exists(name)) << qPrintable(name);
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
