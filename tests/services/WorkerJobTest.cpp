// A worker job hands what its work returned to the run's done on the job's
// thread, once the worker is joined; a job destroyed while its work runs
// cancels it, waits for it and drops the result without calling done.
#include "services/WorkerJob.h"

#include "support/LoopWait.h"

#include <QPointer>
#include <QThread>

#include <gtest/gtest.h>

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

} // namespace
