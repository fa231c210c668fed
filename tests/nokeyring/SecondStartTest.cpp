// Start-up of the application's own executable, each run on a home of its
// own (HOME and the XDG folders in a temporary folder, the offscreen
// platform, this private D-Bus session without a keyring): one instance per
// data folder, a killed instance's lock taken over, and a store that cannot
// be read kept aside on a first start and put to the user on a returning
// one. Then the same start-up in process, the user's answer given by the test.
#include "app/MainWindow.h"
#include "app/QuillmereMacApp.h"
#include "app/SingleInstance.h"
#include "app/StoreReset.h"
#include "model/Contact.h"
#include "platform/AppSettings.h"
#include "support/DamagedPage.h"
#include "support/DamagedStore.h"
#include "support/StoreStates.h"
#include "McpTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qm;
using qm::test::spinUntil;

namespace {

// One home for the application: its data folder, its settings, and the
// processes started on it.
struct AppHome {
    QTemporaryDir root;
    std::vector<std::unique_ptr<QProcess>> processes;

    ~AppHome()
    {
        for (auto& p : processes) {
            if (p->state() == QProcess::NotRunning) continue;
            p->kill();
            p->waitForFinished(10'000);
        }
    }

    QString dataFolder() const { return root.filePath(QStringLiteral("data/Quillmere/com.quillmere.mac")); }
    QString store() const { return QDir(dataFolder()).filePath(QStringLiteral("QuillmereMac.store")); }
    QStringList keptFiles() const
    {
        return QDir(dataFolder()).entryList({ QStringLiteral("QuillmereMac.damaged-*.store") }, QDir::Files);
    }

    // The settings of a returning user: the one-time reset done.
    void markResetDone() const
    {
        QDir().mkpath(root.filePath(QStringLiteral("config/Quillmere")));
        QFile f(root.filePath(QStringLiteral("config/Quillmere/com.quillmere.mac.conf")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[General]\nstoreResetV1=true\n");
    }

    QProcess& start()
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : { "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME" }) {
            const QString folder = root.filePath(QString::fromLatin1(name).toLower());
            QDir().mkpath(folder);
            env.insert(QString::fromLatin1(name), folder);
        }
        env.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.quillmere.mac.data.info=true"));
        p->setProcessEnvironment(env);
        p->setProgram(QStringLiteral(QM_APP_PATH));
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start();
        EXPECT_TRUE(p->waitForStarted(10'000));
        processes.push_back(std::move(p));
        return *processes.back();
    }

    // The running instance's answer to a request to come forward.
    std::optional<QByteArray> ask() const
    {
        return SingleInstance::askToComeForward(SingleInstance::serverName(dataFolder()), std::chrono::milliseconds(2000));
    }
    // Asks until the answer is the one expected (the instance is up, and
    // has got that far).
    bool waitForAnswer(const QByteArray& expected, QProcess& process) const
    {
        return test::spinUntil(
            [&] {
                if (process.state() == QProcess::NotRunning) return true;
                const std::optional<QByteArray> answer = ask();
                if (answer == expected) return true;
                QThread::msleep(100);
                return false;
            },
            60'000)
               && process.state() == QProcess::Running;
    }
};

// What the process wrote (its log included) since last asked.
QByteArray allOutput(QProcess& p) { return p.readAll(); }

// Reads what the process writes into seen until it has written text.
bool waitForOutput(QProcess& p, QByteArray& seen, const char* text)
{
    return test::spinUntil(
        [&] {
            p.waitForReadyRead(100);
            seen += allOutput(p);
            return seen.contains(text);
        },
        10'000);
}

TEST(SecondStart, BringsTheRunningWindowForwardAndEndsHavingOpenedNothing)
{
    AppHome home;
    QProcess& first = home.start();
    ASSERT_TRUE(home.waitForAnswer("shown", first)) << allOutput(first).toStdString();
    // The first start opened its store and asked the keyring.
    QByteArray firstSaid;
    EXPECT_TRUE(QFileInfo::exists(home.store()));
    EXPECT_TRUE(waitForOutput(first, firstSaid, "Pairing unavailable")) << firstSaid.toStdString();

    QProcess& second = home.start();
    ASSERT_TRUE(second.waitForFinished(60'000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    const QByteArray said = allOutput(second);
    // It reached the running instance, whose main window came forward ...
    EXPECT_TRUE(said.contains("Quillmere already runs on")) << said.toStdString();
    EXPECT_TRUE(said.contains("(shown)")) << said.toStdString();
    // (The test's own request that found it up was the first.)
    EXPECT_TRUE(test::spinUntil(
        [&] {
            first.waitForReadyRead(100);
            firstSaid += allOutput(first);
            return firstSaid.count("asked this instance to come forward (shown)") == 2;
        },
        10'000))
        << firstSaid.toStdString();
    // ... and touched neither the keyring nor the pairing service.
    EXPECT_FALSE(said.contains("Pairing")) << said.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);

    // Another data folder runs an instance of its own.
    AppHome other;
    QProcess& elsewhere = other.start();
    EXPECT_TRUE(other.waitForAnswer("shown", elsewhere)) << allOutput(elsewhere).toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
}

TEST(SecondStart, TakesOverTheLockOfAKilledInstance)
{
    AppHome home;
    QProcess& first = home.start();
    ASSERT_TRUE(home.waitForAnswer("shown", first)) << allOutput(first).toStdString();
    first.kill(); // SIGKILL: the lock file stays behind
    ASSERT_TRUE(first.waitForFinished(10'000));
    const QString lockFile = QDir(home.dataFolder()).filePath(QLatin1String(SingleInstance::lockFileName));
    ASSERT_TRUE(QFileInfo::exists(lockFile));

    QProcess& next = home.start();
    ASSERT_TRUE(home.waitForAnswer("shown", next)) << allOutput(next).toStdString();
    QFile lock(lockFile);
    ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
    EXPECT_EQ(lock.readLine().trimmed().toLongLong(), next.processId());
}

TEST(SecondStart, AnUnreadableStoreIsKeptOnAFirstStartAndPutToTheUserOnAReturningOne)
{
    // First start (the one-time reset not done): the store is moved aside
    // under a dated name, and the application starts on a new one.
    {
        AppHome home;
        QDir().mkpath(home.dataFolder());
        ASSERT_EQ(test::writeStoreWithContacts(home.store(), 500), QString());
        ASSERT_TRUE(test::truncateToHalf(home.store()));
        const QByteArray damaged = test::fileHash(home.store());
        QProcess& app = home.start();
        ASSERT_TRUE(home.waitForAnswer("shown", app)) << allOutput(app).toStdString();
        ASSERT_EQ(home.keptFiles().size(), 1) << home.keptFiles().join(' ').toStdString();
        EXPECT_EQ(test::fileHash(QDir(home.dataFolder()).filePath(home.keptFiles().first())), damaged);
    }
    // Returning start: the application asks the user and, until answered,
    // leaves the store as it was.
    {
        AppHome home;
        home.markResetDone();
        QDir().mkpath(home.dataFolder());
        ASSERT_EQ(test::writeStoreWithContacts(home.store(), 500), QString());
        ASSERT_TRUE(test::truncateToHalf(home.store()));
        const QByteArray damaged = test::fileHash(home.store());
        QProcess& app = home.start();
        ASSERT_TRUE(home.waitForAnswer("asking", app)) << allOutput(app).toStdString();
        EXPECT_EQ(test::fileHash(home.store()), damaged);
        EXPECT_TRUE(home.keptFiles().isEmpty());
        app.terminate();
        ASSERT_TRUE(app.waitForFinished(30'000));
        EXPECT_EQ(test::fileHash(home.store()), damaged);
    }
}

// A returning start on a store that another program holds: the question
// waits with its buttons while the start tries again by itself, and once
// the other program lets go the window opens with nobody pressing anything.
// A quit signal while the question waits ends the start at once, in order
// (status 0), the store as it was.
TEST(SecondStart, AStoreHeldElsewhereOpensByItselfOnceLetGoAndAQuitSignalEndsTheWait)
{
    if (!test::StoreHolder::available()) GTEST_SKIP() << "no sqlite3 shell to hold the store";
    for (const bool letGo : { true, false }) {
        SCOPED_TRACE(letGo ? "let go" : "a quit signal");
        AppHome home;
        home.markResetDone();
        QDir().mkpath(home.dataFolder());
        ASSERT_EQ(test::writeStoreWithContacts(home.store(), 500), QString());
        const QByteArray bytes = test::fileHash(home.store());
        test::StoreHolder holder;
        ASSERT_TRUE(holder.hold(home.store()));
        QProcess& app = home.start();
        ASSERT_TRUE(home.waitForAnswer("asking", app)) << allOutput(app).toStdString();
        if (letGo) {
            holder.release();
            ASSERT_TRUE(home.waitForAnswer("shown", app)) << allOutput(app).toStdString();
            EXPECT_TRUE(home.keptFiles().isEmpty());
        }
        app.terminate();
        ASSERT_TRUE(app.waitForFinished(30'000));
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0) << allOutput(app).toStdString();
        if (!letGo) {
            holder.release();
            EXPECT_EQ(test::fileHash(home.store()), bytes);
            EXPECT_TRUE(home.keptFiles().isEmpty());
        }
    }
}

// Damage found while the program runs, in a data folder that refuses the
// note beside the store (a folder holds its name, as a folder that cannot
// be written or a disk remounted read-only refuses it): the note is kept
// with the settings, and after Quit the next start reads it there and
// walks the store before opening it, so that the user is asked before
// anything is written to the file.
TEST(SecondStart, DamageNotedWithTheSettingsIsPutToTheUserAtTheNextStartBeforeTheStoreOpens)
{
    AppHome home;
    home.markResetDone();
    QDir().mkpath(home.dataFolder());
    ASSERT_EQ(test::writeStoreWithContacts(home.store(), 2000), QString());
    // A page nothing reads at start: the walk after the window shows finds it.
    ASSERT_GT(test::damageMiddleLeafPage(home.store(), test::DamagedTree::Index), 2);
    ASSERT_TRUE(QDir().mkpath(home.store() + QStringLiteral("-damaged/kept")));
    const auto waitFor = [](QProcess& p, QByteArray& seen, const char* text) {
        return test::spinUntil(
            [&] {
                p.waitForReadyRead(100);
                seen += allOutput(p);
                return seen.contains(text) || p.state() == QProcess::NotRunning;
            },
            60'000)
               && seen.contains(text);
    };

    QProcess& first = home.start();
    QByteArray firstSaid;
    // Found, and the note beside the store refused.
    ASSERT_TRUE(waitFor(first, firstSaid, "The store's damage could not be noted beside it")) << firstSaid.toStdString();
    // A request to end answers the question with Quit.
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(30'000));
    const QByteArray files = test::fileHash(home.store()) + test::fileHash(home.store() + QStringLiteral("-wal"));

    QProcess& next = home.start();
    QByteArray nextSaid;
    ASSERT_TRUE(waitFor(next, nextSaid, "cannot be opened: The file is damaged")) << nextSaid.toStdString();
    EXPECT_TRUE(nextSaid.contains("every page of it is checked")) << nextSaid.toStdString();
    EXPECT_EQ(test::fileHash(home.store()) + test::fileHash(home.store() + QStringLiteral("-wal")), files);
    next.terminate();
    ASSERT_TRUE(next.waitForFinished(30'000));
    EXPECT_EQ(test::fileHash(home.store()) + test::fileHash(home.store() + QStringLiteral("-wal")), files);
}

// The same start-up in process: the real create() on this process's own
// folders, the user's answer given by the test.
class StartupOnADamagedStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        ASSERT_FALSE(folder.isEmpty());
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        store = QDir(folder).filePath(QStringLiteral("QuillmereMac.store"));
        AppSettings::shared().store().setValue(QLatin1String(StoreReset::flagKey), true);
        ASSERT_EQ(test::writeStoreWithContacts(store, 500), QString());
        ASSERT_TRUE(test::overwriteSchemaPage(store));
        damaged = test::fileHash(store);
    }
    void TearDown() override
    {
        app.reset();
        QDir(folder).removeRecursively();
    }

    QString folder, store;
    QByteArray damaged;
    std::unique_ptr<QuillmereMacApp> app;
};

TEST_F(StartupOnADamagedStore, QuitLeavesTheFileAsItWas)
{
    std::optional<StoreRecovery::Problem> asked;
    app = QuillmereMacApp::create([&](const StoreRecovery::Problem& p) {
        asked = p;
        return StoreRecovery::Choice::Quit;
    });
    EXPECT_EQ(app, nullptr);
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->storePath, store);
    EXPECT_TRUE(asked->reason.contains(QLatin1String("malformed"))) << asked->reason.toStdString();
    EXPECT_EQ(test::fileHash(store), damaged);
}

TEST_F(StartupOnADamagedStore, AnEmptyStoreKeepsTheFileAndTheWindowComesForwardWhenAsked)
{
    QString kept;
    app = QuillmereMacApp::create([&](const StoreRecovery::Problem& p) {
        kept = p.keptPath;
        return StoreRecovery::Choice::StartEmpty;
    });
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(test::fileHash(kept), damaged);
    EXPECT_TRUE(app->container().mainContext()->fetch<Contact>().empty());

    // What a later start's request does to a window out of sight.
    MainWindow* window = app->showMainWindow();
    window->showMinimized();
    ASSERT_TRUE(test::spinUntil([&] { return window->isMinimized(); }));
    EXPECT_EQ(app->bringMainWindowForward(), window);
    EXPECT_TRUE(test::spinUntil([&] { return !window->isMinimized() && window->isVisible() && window->isActiveWindow(); }));
}

// The same start-up on a sound store that another program holds, on a first
// start (the one-time reset not done) and a returning one: nothing is moved
// aside, the user is offered to try again or quit, and trying again once
// the other program lets go opens the store as it was.
TEST(StartupOnAStoreInUse, OffersTryAgainAndNeverSetsTheStoreAside)
{
    if (!test::StoreHolder::available()) GTEST_SKIP() << "no sqlite3 shell to hold the store";
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    ASSERT_FALSE(folder.isEmpty());
    const QString store = QDir(folder).filePath(QStringLiteral("QuillmereMac.store"));
    for (const bool firstStart : { true, false }) {
        SCOPED_TRACE(firstStart ? "first start" : "returning start");
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        if (firstStart) AppSettings::shared().store().remove(QLatin1String(StoreReset::flagKey));
        else AppSettings::shared().store().setValue(QLatin1String(StoreReset::flagKey), true);
        ASSERT_EQ(test::writeStoreWithContacts(store, 500), QString());
        test::StoreHolder holder;
        ASSERT_TRUE(holder.hold(store));
        QList<StoreRecovery::Problem> asked;
        std::unique_ptr<QuillmereMacApp> app = QuillmereMacApp::create([&](const StoreRecovery::Problem& p) {
            asked << p;
            // Nothing is set aside while the user is asked.
            EXPECT_EQ(QDir(folder).entryList({ QStringLiteral("QuillmereMac.*-*.store") }, QDir::Files), QStringList());
            holder.release();
            return StoreRecovery::Choice::TryAgain;
        });
        ASSERT_NE(app, nullptr);
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked.first().verdict, StoreCheck::Verdict::Unavailable);
        EXPECT_TRUE(asked.first().reason.contains(QLatin1String("database is locked"))) << asked.first().reason.toStdString();
        EXPECT_TRUE(asked.first().canTryAgain);
        EXPECT_FALSE(asked.first().canStartEmpty);
        EXPECT_EQ(app->container().mainContext()->fetch<Contact>().size(), 500);
        EXPECT_TRUE(AppSettings::shared().store().value(QLatin1String(StoreReset::flagKey)).toBool());
        app.reset();
        EXPECT_EQ(QDir(folder).entryList({ QStringLiteral("QuillmereMac.*-*.store") }, QDir::Files), QStringList());
    }
    QDir(folder).removeRecursively();
}

} // namespace
