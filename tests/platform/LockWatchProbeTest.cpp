// The lock watch's probe takes the store's write lock for a moment, on a
// thread and connection of its own, and the store's own connection takes it
// at once too, with no busy time: the two never ask at the same moment, so
// that a save made while the watch probes never meets the probe's lock and
// takes it for another program's ("Another program holds the store
// (database is locked); nothing was saved"). The main thread still waits
// for no lock: SQLite's busy handler never sleeps on it.
#include "model/Event.h"
#include "model/Schema.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/StoreFile.h"
#include "platform/store/StoredChange.h"
#include "support/FaultyVfs.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

using namespace qm;
using namespace qm::test;

namespace {

// Spins on this thread, its event loop idle, until condition holds; false
// past the deadline.
bool spinUntil(const std::function<bool()>& condition, int msec = 10'000)
{
    const QDeadlineTimer deadline(msec);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(LockWatchProbe, SavesMadeWhileTheWatchProbesOverAndOverAreNeverRefusedAsHeldElsewhere)
{
    QTemporaryDir dir;
    FaultyVfs vfs; // before the store opens: counts the busy handler's sleeps on this thread
    const QString path = dir.filePath(QStringLiteral("QuillmereMac.store"));
    QString error;
    std::unique_ptr<StoreFile> opened = openStoreFile(path, &error);
    ASSERT_TRUE(opened) << error.toStdString();
    StoreFile* file = opened.get();
    std::unique_ptr<ModelContainer> container = makeContainer(std::move(opened));
    ModelContext& context = *container->mainContext();
    context.setAutosaveInterval(0);
    auto* fair = new Event(QUuid::createUuid(), QStringLiteral("Fair"), {}, {}, {}, {}, QDateTime::currentDateTimeUtc(),
                           QDateTime::currentDateTimeUtc());
    context.insert(fair);
    ASSERT_TRUE(context.save(&error)) << error.toStdString();

    // The watch, each time it finds the lock free (it took it and let it
    // go), is asked to watch again: it probes back to back until stopped.
    std::atomic<bool> probing{ true };
    std::atomic<bool> stopped{ false };
    std::atomic<int> probes{ 0 };
    std::function<void()> again = [&] {
        ++probes;
        if (probing) file->watchWriteLock(again);
        else stopped = true;
    };
    file->watchWriteLock(again);

    // Each save begins as the next probe is under way.
    constexpr int saves = 500;
    int stored = 0;
    QString refusal;
    for (int i = 0; i < saves && refusal.isEmpty(); ++i) {
        const int before = probes.load();
        ASSERT_TRUE(spinUntil([&] { return probes.load() > before; })) << "the watch stopped probing";
        const ChangeOutcome outcome = storeChangeNow(context, [&](QString*) {
            fair->setName(QStringLiteral("Fair %1").arg(i));
            return true;
        });
        if (outcome.stored()) ++stored;
        else refusal = outcome.error;
    }
    // The chain ends before the store closes. (A refused save gave the
    // watch a wait of the context's own, which may have ended it already.)
    probing = false;
    spinUntil([&] { return stopped.load(); }, refusal.isEmpty() ? 10'000 : 500);

    EXPECT_EQ(refusal, QString()) << "after " << stored << " saves";
    EXPECT_EQ(stored, saves);
    EXPECT_GT(probes.load(), saves);
    EXPECT_EQ(vfs.sleepsOnItsThread(), 0);
    EXPECT_FALSE(context.isWriteLockHeldElsewhere());
}

} // namespace
