/*
 * Runs the supervisor and the startup task against fakes that write to one shared log, so that the
 * order of server and batch calls can be compared as a list of lines. The fixture records a
 * batch's event and tone in a settings file in a temporary folder. A test then says what the fake
 * sync reports, which events exist and which contacts still need drafts, and calls run(). From
 * there it lets the delay pass or calls cancel(), which has the waiting look-up done at once. The
 * outcome is read from the generation calls the fake sync kept and from whether the settings keys
 * are still there.
 */
#include "app/McpServerSupervisor.h"
#include "app/StartupTask.h"
#include "support/FakeSyncControl.h"

#include "FakeWindowData.h"
#include "TestWait.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qm;
using qmtest::uid;

namespace {

struct Log {
    QStringList lines;
};

// Keeps a reference to the log, so the log has to outlive each server made over it. The number in
// each line tells one server object from the next.
struct FakeServer : McpServerHandle {
    Log& log;
    int n;
    FakeServer(Log& l, int number) : log(l), n(number) {}
    void start() override { log.lines << QStringLiteral("start %1").arg(n); }
    void stop() override { log.lines << QStringLiteral("stop %1").arg(n); }
};

struct FakeSync : qmtest::FakeSyncControl {
    QList<QUuid> started;
    QString startedTone;
    int startedCalls = 0;
    // Null until the fixture's SetUp sets it, hence the check before writing.
    Log* log = nullptr;

    std::optional<IncompleteBatch> incompleteBatch() const override
    {
        if (log) log->lines << QStringLiteral("batch looked at");
        return incomplete;
    }
    // Counted apart from the kept list, so that a start with no contacts would still show. The
    // event's id is not kept.
    void startBatchGeneration(const QList<QUuid>& ids, const QUuid&, const QString& tone) override
    {
        started = ids;
        startedTone = tone;
        ++startedCalls;
    }
};

TEST(McpServerSupervisor, FollowsTheSwitch)
{
    Log log;
    int made = 0;
    // Each call of the factory takes the next number, so "start 2" further down shows that
    // switching on again makes a new server and does not restart the first.
    McpServerSupervisor s([&] { return std::make_unique<FakeServer>(log, ++made); });
    s.startMCPServer();
    s.startMCPServer(); // a second window: the held server is neither replaced nor restarted
    EXPECT_EQ(log.lines, QStringList{ QStringLiteral("start 1") });
    s.switchChanged(false);
    EXPECT_EQ(s.server(), nullptr);
    s.switchChanged(false); // nothing held: nothing to stop
    s.switchChanged(true);
    EXPECT_EQ(log.lines, (QStringList{ QStringLiteral("start 1"), QStringLiteral("stop 1"), QStringLiteral("start 2") }));
}

struct StartupFixture : ::testing::Test {
    QTemporaryDir dir;
    // Member order matters: the folder comes first because this path is built from it, and the log
    // comes before the supervisor whose servers write to it.
    QSettings defaults{ QDir(dir.path()).filePath(QStringLiteral("d.ini")), QSettings::IniFormat };
    Log log;
    McpServerSupervisor mcp{ [this] { return std::make_unique<FakeServer>(log, 1); } };
    FakeSync sync;
    QHash<QUuid, QString> events;
    QString unreadEvents; // set: the event's look-up fails with these words
    int lookups = 0;
    // Three answers: no name with the error set means the store could not be read, no name with
    // the error untouched means the event is gone, and a name means it exists. Counted before the
    // failure is returned, so a failed look-up counts too.
    StartupTask::EventName lookup = [this](const QUuid& id, QString* error) -> std::optional<QString> {
        ++lookups;
        if (!unreadEvents.isEmpty()) {
            *error = unreadEvents;
            return std::nullopt;
        }
        if (!events.contains(id)) return std::nullopt;
        return events.value(id);
    };

    // Also called by hand at the top of the looping tests, to put back keys that an earlier pass
    // may have removed.
    void SetUp() override
    {
        sync.log = &log;
        defaults.setValue(QLatin1String(StartupTask::batchEventKey), uid(1).toString(QUuid::WithoutBraces).toUpper());
        defaults.setValue(QLatin1String(StartupTask::batchToneKey), QStringLiteral("warm"));
    }
    bool keysKept() { return defaults.contains(QLatin1String(StartupTask::batchEventKey)); }
};

TEST_F(StartupFixture, ServerStartsBeforeTheBatchIsLookedAt)
{
    StartupTask task(true, mcp, sync, defaults, lookup);
    task.run();
    EXPECT_EQ(log.lines, (QStringList{ QStringLiteral("start 1"), QStringLiteral("batch looked at") }));
    EXPECT_FALSE(task.isWaiting()); // nothing recorded: never waits
}

TEST_F(StartupFixture, SwitchOffStartsNoServer)
{
    StartupTask task(false, mcp, sync, defaults, lookup);
    task.run();
    EXPECT_EQ(mcp.server(), nullptr);
}

TEST_F(StartupFixture, ResumesAfterTheWaitWithEveryRemainingContact)
{
    events[uid(1)] = QStringLiteral("Expo");
    QList<QUuid> remaining;
    // The ids run from uid(100) to uid(124); the whole list must arrive, in this order.
    for (int i = 0; i < 25; ++i) remaining << uid(100 + i);
    sync.needing[uid(1)] = remaining;
    sync.incomplete = IncompleteBatch{ uid(1), QStringLiteral("warm") };
    StartupTask task(false, mcp, sync, defaults, lookup);
    task.run();
    EXPECT_TRUE(task.isWaiting());
    // Relies on resumeDelayMsec being longer than these 200 ms; with a shorter delay the batch
    // would already have started.
    qmtest::pump(200);
    EXPECT_EQ(sync.startedCalls, 0); // still waiting
    task.cancel();                   // the window closes: resume at once
    EXPECT_EQ(sync.startedCalls, 1);
    EXPECT_EQ(sync.started, remaining);
    EXPECT_EQ(sync.startedTone, QStringLiteral("warm"));
    // Resuming leaves the recorded batch in the settings, whereas giving up removes it.
    EXPECT_TRUE(keysKept());
}

TEST_F(StartupFixture, GivesUpWhenTheEventOrItsContactsAreGone)
{
    // The first pass has no such event; the second has the event but an empty list of contacts.
    for (bool eventExists : { false, true }) {
        // The first pass ends with the keys removed. Without setting them again, the second would
        // find them gone whatever the task did.
        SetUp();
        events.clear();
        if (eventExists) events[uid(1)] = QStringLiteral("Expo"); // but no contact needs a draft
        sync.incomplete = IncompleteBatch{ uid(1), QStringLiteral("formal") };
        StartupTask task(false, mcp, sync, defaults, lookup);
        bool done = false;
        QObject::connect(&task, &StartupTask::finished, [&] { done = true; });
        task.run();
        ASSERT_TRUE(qmtest::waitUntil([&] { return done; }, StartupTask::resumeDelayMsec + 2000));
        EXPECT_EQ(sync.startedCalls, 0);
        EXPECT_FALSE(keysKept());
        EXPECT_FALSE(defaults.contains(QLatin1String(StartupTask::batchToneKey)));
    }
}

// A look-up that could not read the store is no answer: the batch is kept,
// neither resumed nor given up, and resumed once the store reads again.
TEST_F(StartupFixture, KeepsTheBatchWhileItsLookUpCannotBeReadAndResumesItAfter)
{
    struct Case {
        const char* name;
        bool eventUnread;
    };
    for (const Case& c : { Case{ "the event", true }, Case{ "the contacts needing drafts", false } }) {
        SCOPED_TRACE(c.name);
        SetUp();
        events[uid(1)] = QStringLiteral("Expo");
        sync.needing[uid(1)] = { uid(100), uid(101) };
        sync.incomplete = IncompleteBatch{ uid(1), QStringLiteral("warm") };
        // The fake sync lives through both passes and the first ends with one start, so the count
        // begins again here.
        sync.startedCalls = 0;
        (c.eventUnread ? unreadEvents : sync.unreadNeeding) = QStringLiteral("disk I/O error");
        StartupTask task(false, mcp, sync, defaults, lookup);
        bool done = false;
        QObject::connect(&task, &StartupTask::finished, [&] { done = true; });
        // The event is looked up before the contacts, so this reaches 1 in both passes, whichever
        // of the two look-ups fails.
        lookups = 0;
        task.run();
        // The first look fails: the batch stays, and is looked at again later.
        ASSERT_TRUE(qmtest::waitUntil([&] { return lookups == 1; }, StartupTask::resumeDelayMsec + 2000));
        EXPECT_TRUE(task.isWaiting());
        EXPECT_FALSE(done);
        EXPECT_EQ(sync.startedCalls, 0);
        EXPECT_TRUE(keysKept());
        unreadEvents.clear();
        sync.unreadNeeding.clear();
        // With both errors cleared, this does the second look now instead of waiting out another
        // delay.
        task.cancel();
        EXPECT_TRUE(done);
        EXPECT_EQ(sync.startedCalls, 1);
        EXPECT_EQ(sync.started, (QList<QUuid>{ uid(100), uid(101) }));
    }
}

} // namespace
