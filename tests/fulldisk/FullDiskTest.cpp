// A full disk, on a real file system that refuses writes for want of room:
// a small tmpfs that tests/support/with-small-disk.sh mounts, in a mount
// namespace of its own, at $QM_TEST_SMALL_DISK. While running, a change
// refused and an automatic save that failed say that the disk is full
// (never a disk I/O error), and the save goes through by itself once there
// is room.
#include "model/Event.h"
#include "model/Schema.h"
#include "platform/store/ModelContext.h"
#include "platform/store/StoredChange.h"
#include "support/LoopWait.h"
#include "views/main/StoreNotice.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

using namespace qm;

namespace {

// The small disk, and a file that fills it up to the last byte.
struct SmallDisk {
    QString root = qEnvironmentVariable("QM_TEST_SMALL_DISK");
    QString filler() const { return QDir(root).filePath(QStringLiteral("filler")); }

    // Writes the filler until the disk refuses for want of room.
    bool fill() const
    {
        const int fd = ::open(QFile::encodeName(filler()).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        const QByteArray block(4096, 'x');
        // A short write takes the last room; the write after it fails.
        while (::write(fd, block.constData(), size_t(block.size())) >= 0) {}
        const int failure = errno;
        ::close(fd);
        return failure == ENOSPC;
    }
    void makeRoom() const { QFile::remove(filler()); }
};

struct FullDisk : ::testing::Test {
    SmallDisk disk;
    void SetUp() override
    {
        if (disk.root.isEmpty()) GTEST_SKIP() << "no small disk: run under tests/support/with-small-disk.sh";
    }
    void TearDown() override { disk.makeRoom(); }
};

// While the store is open: a change refused and an automatic save that
// failed say that the disk is full, and that nothing was saved (the notice:
// that the edit waits); once there is room the automatic save stores it.
TEST_F(FullDisk, WhileRunningAChangeAndTheAutomaticSaveSayTheDiskIsFull)
{
    const QString store = QDir(disk.root).filePath(QStringLiteral("QuillmereMac.store"));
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
    disk.makeRoom();
    EXPECT_TRUE(test::waitUntil([&] { return !context.hasChanges(); }, 20'000));
    container.reset();
    container = makeContainer(store, &error);
    ASSERT_TRUE(container) << error.toStdString();
    QStringList names;
    for (Event* e : container->mainContext()->fetch<Event>()) names << e->name();
    EXPECT_EQ(names, QStringList{ longName });
}

} // namespace
