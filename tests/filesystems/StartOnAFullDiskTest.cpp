// A full disk, on a real file system that refuses writes for want of room
// (a small file system of the test's own, see SmallFileSystem). At start it
// is named as
// such (never as another copy running, nor as a disk I/O error), whether the
// lock file of a run that was killed is still there, none is, or the lock was
// taken before the disk filled: the folder's lock needs no room, and the
// store itself cannot grow its log; the start comes back by
// itself once there is room. While running, a change refused and an
// automatic save that failed say that the disk is full, and the save goes
// through by itself once there is room.
#include "StoreDamageFixture.h"
#include "StoreQuestionWatch.h"
#include "app/QuillmereMacApp.h"
#include "app/SingleInstance.h"
#include "app/StoreOpeningQuestion.h"
#include "app/StoreProblemDialog.h"
#include "app/StoreRecovery.h"
#include "model/Event.h"
#include "model/Schema.h"
#include "platform/store/ModelContext.h"
#include "platform/store/StoredChange.h"
#include "support/DamagedStore.h"
#include "support/LoopWait.h"
#include "support/SmallFileSystem.h"
#include "views/main/StoreNotice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace qm;
using namespace std::chrono_literals;

namespace {

// A disk of 2 MB under the test's folder.
struct FullDisk : test::AppOverAStore {
    QTemporaryDir diskFolder;
    test::SmallFileSystem disk{ diskFolder.filePath(QStringLiteral("disk")), 2 * 1024 * 1024 };
    void SetUp() override
    {
        ASSERT_TRUE(disk.isMounted()) << disk.error().toStdString();
        test::AppOverAStore::SetUp();
    }
    void TearDown() override
    {
        disk.free();
        test::AppOverAStore::TearDown();
    }
};

// A lock as a run leaves it when it is killed: its process is gone.
bool leaveLockOfAKilledRun(const QString& folder)
{
    qint64 pid = 0;
    if (!QProcess::startDetached(QStringLiteral("true"), {}, QString(), &pid)) return false;
    // Gone once it has run (a detached process is no child of this one).
    if (!test::waitUntil([pid] { return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH; }, 10'000)) return false;
    QFile lock(QDir(folder).filePath(QLatin1String(SingleInstance::lockFileName)));
    return lock.open(QIODevice::WriteOnly)
           && lock.write(QByteArray::number(pid) + '\n'
                         + QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + '\n'
                         + QSysInfo::machineHostName().toUtf8() + '\n')
                  > 0;
}

// kill -9 (its lock file left behind), no lock file (an orderly quit
// before), or the lock taken before the disk filled: the lock is held, the
// question says the disk is full, and once there is room the store opens by
// itself.
TEST_F(FullDisk, AtStartTheQuestionSaysTheDiskIsFullAndTheStartComesBackOnceThereIsRoom)
{
    const struct {
        const char* name;
        bool lockLeft;       // a killed run's lock file is there
        bool lockTakenFirst; // the lock was taken before the disk filled
    } cases[] = {
        { "after a run was killed", true, false },
        { "after an orderly quit", false, false },
        { "the lock taken before the disk filled", false, true },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = QDir(disk.folder()).filePath(QStringLiteral("data-%1").arg(++n));
        const QString store = QDir(folder).filePath(QStringLiteral("QuillmereMac.store"));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(test::writeStoreWithContacts(store, 50), QString());
        const QByteArray bytes = test::fileHash(store);
        if (c.lockLeft) {
            ASSERT_TRUE(leaveLockOfAKilledRun(folder));
        }

        SingleInstance instance(folder);
        std::optional<SingleInstance::Role> role;
        if (c.lockTakenFirst) role = instance.start(1s);
        ASSERT_TRUE(disk.fill());
        if (!c.lockTakenFirst) role = instance.start(1s);
        EXPECT_EQ(role, SingleInstance::Role::First);
        EXPECT_TRUE(instance.holdsLock());

        StoreOpeningQuestion question({ 5, 20 });
        QList<StoreRecovery::Problem> asked;
        test::QuestionWatch watch;
        // Room once asked a second time, after a try by itself.
        watch.act = [&](StoreProblemDialog*) {
            if (asked.size() >= 2) disk.free();
        };
        std::unique_ptr<ModelContainer> container = test::openAsking(store, question, asked, &settings->store());
        watch.timer.stop();
        EXPECT_FALSE(watch.gaveUp);
        ASSERT_TRUE(container);
        EXPECT_TRUE(instance.holdsLock());
        EXPECT_EQ(int(container->mainContext()->fetch<Event>().size()), 1);
        EXPECT_EQ(asked.size(), 2);
        for (const StoreRecovery::Problem& p : asked) {
            const QString said = StoreProblemDialog::describe(p, StoreProblemDialog::Occasion::Opening);
            EXPECT_TRUE(said.contains(QLatin1String("The store cannot be written: the disk is full"))) << said.toStdString();
            EXPECT_FALSE(said.contains(QLatin1String("already runs"))) << said.toStdString();
            EXPECT_FALSE(said.contains(QLatin1String("I/O error"))) << said.toStdString();
            EXPECT_TRUE(p.triesAgainBySelf);
            EXPECT_FALSE(p.canStartEmpty);
        }
        container.reset();
        EXPECT_EQ(test::fileHash(store), bytes);
    }
}

// While the store is open: a change refused and an automatic save that
// failed say that the disk is full, and that nothing was saved (the notice:
// that the edit waits); once there is room the automatic save stores it.
TEST_F(FullDisk, WhileRunningAChangeAndTheAutomaticSaveSayTheDiskIsFull)
{
    const QString store = QDir(disk.folder()).filePath(QStringLiteral("QuillmereMac.store"));
    QString error;
    std::unique_ptr<ModelContainer> container = makeContainer(store, &error);
    ASSERT_TRUE(container) << error.toStdString();
    ModelContext& context = *container->mainContext();
    context.setAutosaveInterval(0);
    auto* fair = new Event(QUuid::createUuid(), QStringLiteral("Spring Fair"), {}, {}, {}, {},
                           QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc());
    context.insert(fair);
    ASSERT_TRUE(context.save(&error)) << error.toStdString();
    ASSERT_TRUE(disk.fill());

    // A change made for the user: refused whole, for a condition that passes.
    const QString longName = QStringLiteral("Harbour Expo ").repeated(2000);
    const ChangeOutcome refused = storeChangeNow(context, [&](QString*) {
        context.insert(new Event(QUuid::createUuid(), longName, {}, {}, {}, {}, QDateTime::currentDateTimeUtc(),
                                 QDateTime::currentDateTimeUtc()));
        return true;
    });
    EXPECT_FALSE(refused.stored());
    EXPECT_TRUE(refused.passing());
    EXPECT_EQ(refused.code & 0xff, SQLITE_FULL);
    EXPECT_TRUE(refused.error.contains(QLatin1String("the disk is full"))) << refused.error.toStdString();
    EXPECT_TRUE(refused.error.endsWith(QLatin1String("nothing was saved"))) << refused.error.toStdString();
    EXPECT_FALSE(refused.error.contains(QLatin1String("I/O error"))) << refused.error.toStdString();

    // An edit typed: the automatic save fails, and the notice says why.
    QStringList failures;
    QObject::connect(&context, &ModelContext::autosaveFailed, [&](const QString& why) { failures << why; });
    context.setAutosaveInterval(1);
    fair->setName(longName);
    ASSERT_TRUE(test::waitUntil([&] { return !failures.isEmpty(); }, 10'000));
    StoreTrouble trouble;
    trouble.failedAutosave = failures.first();
    EXPECT_TRUE(trouble.text().contains(QLatin1String("could not be saved (the disk is full)")))
        << trouble.text().toStdString();
    EXPECT_FALSE(trouble.text().contains(QLatin1String("I/O error"))) << trouble.text().toStdString();

    // Room again: the save tries by itself and stores the edit.
    disk.free();
    EXPECT_TRUE(test::waitUntil([&] { return !context.hasChanges(); }, 20'000));
    container.reset();
    container = makeContainer(store, &error);
    ASSERT_TRUE(container) << error.toStdString();
    QStringList names;
    for (Event* e : container->mainContext()->fetch<Event>()) names << e->name();
    EXPECT_EQ(names, QStringList{ longName });
}

} // namespace
