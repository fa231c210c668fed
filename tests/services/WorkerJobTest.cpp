// A worker job hands what its work returned to the run's done on the job's
// thread, once the worker is joined; a job destroyed while its work runs
// cancels it, waits for it and drops the result without calling done.
#include "services/WorkerJob.h"

#include "support/LoopWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace qm;
using qm::test::waitUntil;

namespace {

TEST(WorkerJob, ADestroyedJobCancelsWaitsAndDropsTheResultUnread)
{
    // What the work returns holds a token: the count of its owners shows
    // whether the result is still kept anywhere.
    auto token = std::make_shared<int>(0);
    std::atomic<bool> started{ false };
    bool doneCalled = false;
    auto* job = new WorkerJob;
    ASSERT_TRUE(job->start(
        [token, &started](JobProgress& progress, const WorkerJob::Stop& stop) {
            progress.total = 10;
            started = true;
            while (!stop()) QThread::yieldCurrentThread(); // runs until the job goes
            progress.written = 1;
            return std::make_pair(token, QStringLiteral("a result of %1").arg(42));
        },
        [&doneCalled](std::pair<std::shared_ptr<int>, QString>) { doneCalled = true; }));
    ASSERT_TRUE(waitUntil([&] { return started.load(); }));
    EXPECT_TRUE(job->isRunning());
    delete job; // returns once the worker is joined
    EXPECT_EQ(token.use_count(), 1);
    qm::test::spinFor(50); // the end the worker posted goes with the job
    EXPECT_FALSE(doneCalled);
}

TEST(WorkerJob, DoneRunsOnTheJobsThreadAfterTheJoinAndMayStartAgainOrDeleteTheJob)
{
    QPointer<WorkerJob> job = new WorkerJob;
    int ended = 0;
    QObject::connect(job, &WorkerJob::ended, [&] { ++ended; });
    QStringList results;
    const auto work = [](int n) {
        return [n](JobProgress& progress, const WorkerJob::Stop&) {
            progress.total = n;
            progress.written = n;
            return QString::number(n);
        };
    };
    ASSERT_TRUE(job->start(work(1), [&](const QString& first) {
        EXPECT_EQ(QThread::currentThread(), job->thread());
        EXPECT_FALSE(job->isRunning());
        EXPECT_EQ(job->written(), 1);
        results << first;
        // The next run, started from done; its done deletes the job.
        EXPECT_TRUE(job->start(work(2), [&](QString second) {
            results << second;
            delete job.data();
        }));
    }));
    EXPECT_FALSE(job->start(work(3), [](QString) {})); // one run at a time
    ASSERT_TRUE(waitUntil([&] { return job.isNull(); }));
    EXPECT_EQ(results, (QStringList{ QStringLiteral("1"), QStringLiteral("2") }));
    EXPECT_EQ(ended, 1); // the second run's end went with the job
}

// A job deleted as its run ends, by a slot of its own or by the run's done:
// nothing of the job is read after it (AddressSanitizer tells), and what the
// job would have done next does not happen.
TEST(WorkerJob, AJobDeletedAsItsRunEndsEndsCleanly)
{
    enum class DeletedBy { lastProgress, done, ended };
    struct Case {
        const char* name;
        DeletedBy by;
        bool doneCalled;
        int ended;
    };
    const Case cases[] = {
        { "from the progress of the run's end", DeletedBy::lastProgress, false, 0 },
        { "from done", DeletedBy::done, true, 0 },
        { "from ended", DeletedBy::ended, true, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<WorkerJob> job = new WorkerJob;
        std::atomic<bool> go{ false };
        bool doneCalled = false;
        int ended = 0;
        QList<qint64> reported;
        QObject::connect(job, &WorkerJob::progressChanged, [&](qint64 written, qint64) {
            reported << written;
            if (c.by == DeletedBy::lastProgress && !job->isRunning()) delete job.data();
        });
        QObject::connect(job, &WorkerJob::ended, [&] {
            ++ended;
            if (c.by == DeletedBy::ended) delete job.data();
        });
        ASSERT_TRUE(job->start(
            [&go](JobProgress& progress, const WorkerJob::Stop&) {
                while (!go) QThread::yieldCurrentThread(); // until the start's own progress is reported
                progress.total = 1;
                progress.written = 1;
                return 7;
            },
            [&](int) {
                doneCalled = true;
                if (c.by == DeletedBy::done) delete job.data();
            }));
        go = true;
        // Only what the job posted to itself is delivered, never its ticker:
        // the progress of the run's end is then the one that first tells of
        // the written item.
        QDeadlineTimer deadline(10000);
        while (job && !deadline.hasExpired()) {
            QCoreApplication::sendPostedEvents(job, QEvent::MetaCall);
            QThread::yieldCurrentThread();
        }
        EXPECT_TRUE(job.isNull());
        delete job.data();
        EXPECT_EQ(reported, (QList<qint64>{ 0, 1 }));
        EXPECT_EQ(doneCalled, c.doneCalled);
        EXPECT_EQ(ended, c.ended);
    }
}

} // namespace
