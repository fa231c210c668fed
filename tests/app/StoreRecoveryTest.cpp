// A store that cannot be opened at start: judged without writing to it, put
// to the user (through an injected chooser here, and the dialog that asks),
// and never deleted: quitting leaves it as it was, starting with an empty
// store keeps its bytes under the dated name the user was shown.
#include "app/StoreProblemDialog.h"
#include "app/StoreRecovery.h"
#include "model/Contact.h"
#include "platform/store/StoreCheck.h"
#include "support/DamagedStore.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace qm;

namespace {

struct RecoveryFixture : ::testing::Test {
    QTemporaryDir dir;
    QString store() const { return dir.filePath(QStringLiteral("QuillmereMac.store")); }
    QStringList keptFiles() const
    {
        return QDir(dir.path()).entryList({ QStringLiteral("QuillmereMac.damaged-*") }, QDir::Files, QDir::Name);
    }
};

void writeDamagedStore(const QString& path)
{
    ASSERT_EQ(test::writeStoreWithContacts(path, 500), QString());
    ASSERT_TRUE(test::overwriteMiddle(path, 64 * 1024));
}

void writeNotADatabase(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(8192, 'x'));
}

void writeForeignDatabase(const QString& path)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE ZEVENT (Z_PK INTEGER PRIMARY KEY, ZNAME TEXT)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

struct UnreadableCase {
    const char* name;
    void (*write)(const QString& path);
    StoreCheck::Verdict verdict;
    const char* reason; // a part of what the user is told
};

const UnreadableCase unreadableCases[] = {
    { "64 KB overwritten in a store of 500 contacts", &writeDamagedStore, StoreCheck::Verdict::Damaged, "malformed" },
    { "not a database", &writeNotADatabase, StoreCheck::Verdict::Damaged, "not a database" },
    { "a database of another application", &writeForeignDatabase, StoreCheck::Verdict::OtherFormat,
      "not a store of this application" },
};

TEST_F(RecoveryFixture, TheCheckTellsAnUnreadableStoreWithoutWritingToIt)
{
    for (const UnreadableCase& c : unreadableCases) {
        SCOPED_TRACE(c.name);
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files)) QFile::remove(dir.filePath(name));
        c.write(store());
        const QByteArray before = test::fileHash(store());
        const StoreCheck check = StoreCheck::inspect(store());
        EXPECT_EQ(check.verdict, c.verdict);
        EXPECT_TRUE(check.reason.contains(QLatin1String(c.reason))) << check.reason.toStdString();
        EXPECT_FALSE(check.canOpen());
        // The page walk ends however short the budget.
        EXPECT_EQ(StoreCheck::inspect(store(), std::chrono::milliseconds(1)).verdict, c.verdict);
        EXPECT_EQ(test::fileHash(store()), before);
    }
    // A sound store and no store at all open.
    QFile::remove(store());
    EXPECT_EQ(StoreCheck::inspect(store()).verdict, StoreCheck::Verdict::Missing);
    ASSERT_EQ(test::writeStoreWithContacts(store(), 20), QString());
    EXPECT_EQ(StoreCheck::inspect(store()).verdict, StoreCheck::Verdict::Readable);
}

TEST_F(RecoveryFixture, QuittingLeavesTheStoreAsItWas)
{
    for (const UnreadableCase& c : unreadableCases) {
        SCOPED_TRACE(c.name);
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files)) QFile::remove(dir.filePath(name));
        c.write(store());
        const QByteArray before = test::fileHash(store());
        std::optional<StoreRecovery::Problem> asked;
        auto container = StoreRecovery::open(store(), [&](const StoreRecovery::Problem& p) {
            asked = p;
            return StoreRecovery::Choice::Quit;
        });
        EXPECT_EQ(container, nullptr);
        ASSERT_TRUE(asked);
        EXPECT_EQ(asked->storePath, store());
        EXPECT_TRUE(asked->reason.contains(QLatin1String(c.reason))) << asked->reason.toStdString();
        EXPECT_TRUE(asked->canStartEmpty);
        EXPECT_EQ(QFileInfo(asked->keptPath).absolutePath(), dir.path());
        EXPECT_EQ(test::fileHash(store()), before);
        EXPECT_TRUE(keptFiles().isEmpty());
    }
}

TEST_F(RecoveryFixture, StartingEmptyKeepsTheBytesUnderTheNameShown)
{
    for (const UnreadableCase& c : unreadableCases) {
        SCOPED_TRACE(c.name);
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files)) QFile::remove(dir.filePath(name));
        c.write(store());
        const QByteArray before = test::fileHash(store());
        QString shown;
        auto container = StoreRecovery::open(store(), [&](const StoreRecovery::Problem& p) {
            shown = p.keptPath;
            return StoreRecovery::Choice::StartEmpty;
        });
        ASSERT_NE(container, nullptr);
        EXPECT_TRUE(container->mainContext()->fetch<Contact>().empty());
        EXPECT_TRUE(QFileInfo(shown).fileName().startsWith(QLatin1String("QuillmereMac.damaged-")))
            << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QLatin1String(".store")));
        EXPECT_EQ(test::fileHash(shown), before);
        container.reset();
        // The next start opens the new store without asking.
        bool askedAgain = false;
        container = StoreRecovery::open(store(), [&](const StoreRecovery::Problem&) {
            askedAgain = true;
            return StoreRecovery::Choice::Quit;
        });
        EXPECT_NE(container, nullptr);
        EXPECT_FALSE(askedAgain);
        container.reset();
        EXPECT_EQ(test::fileHash(shown), before);
    }
}

TEST_F(RecoveryFixture, TheDatedNameSkipsNamesTakenAndMovesTheLogWithTheStore)
{
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    const QString first = dir.filePath(QStringLiteral("QuillmereMac.damaged-2026-03-04-050607.store"));
    EXPECT_EQ(StoreRecovery::keptPath(store(), when), first);
    // Taken, by the file or by its log alone.
    for (const QString& taken : { first, first + QStringLiteral("-wal") }) {
        QFile f(taken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        EXPECT_EQ(StoreRecovery::keptPath(store(), when),
                  dir.filePath(QStringLiteral("QuillmereMac.damaged-2026-03-04-050607-2.store")));
        QFile::remove(taken);
    }

    for (const QString& suffix : { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") }) {
        QFile f(store() + suffix);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(suffix.toUtf8() + "bytes");
    }
    QString error;
    ASSERT_TRUE(StoreRecovery::moveAside(store(), first, &error)) << error.toStdString();
    for (const QString& suffix : { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") }) {
        EXPECT_FALSE(QFileInfo::exists(store() + suffix));
        QFile f(first + suffix);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), suffix.toUtf8() + "bytes");
    }
}

TEST_F(RecoveryFixture, TheDialogSaysWhyAndWhereAndReturnsTheChoice)
{
    StoreRecovery::Problem problem;
    problem.storePath = dir.filePath(QStringLiteral("QuillmereMac.store"));
    problem.reason = QStringLiteral("The file is damaged (database disk image is <b>malformed</b>).");
    problem.keptPath = dir.filePath(QStringLiteral("QuillmereMac.damaged-2026-03-04-050607.store"));

    for (const bool startEmpty : { false, true }) {
        StoreProblemDialog dialog(problem);
        EXPECT_EQ(dialog.textFormat(), Qt::PlainText);
        EXPECT_TRUE(dialog.text().contains(problem.reason));
        EXPECT_TRUE(dialog.text().contains(problem.storePath));
        EXPECT_TRUE(dialog.text().contains(problem.keptPath));
        ASSERT_TRUE(dialog.quitButton());
        ASSERT_TRUE(dialog.startEmptyButton());
        EXPECT_EQ(dialog.startEmptyButton()->text(), QStringLiteral("Start with an Empty Store"));
        dialog.open();
        ASSERT_TRUE(dialog.isVisible());
        (startEmpty ? dialog.startEmptyButton() : dialog.quitButton())->click();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.choice(), startEmpty ? StoreRecovery::Choice::StartEmpty : StoreRecovery::Choice::Quit);
    }

    // Without a data folder there is nothing to start afresh: Quit alone.
    problem.canStartEmpty = false;
    StoreProblemDialog dialog(problem);
    EXPECT_EQ(dialog.startEmptyButton(), nullptr);
    EXPECT_EQ(dialog.choice(), StoreRecovery::Choice::Quit);
}

} // namespace
