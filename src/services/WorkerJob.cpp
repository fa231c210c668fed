#include "services/WorkerJob.h"

#include <QPointer>

namespace qm {

WorkerJob::WorkerJob(QObject* parent) : QObject(parent)
{
    ticker_.setInterval(100);
    connect(&ticker_, &QTimer::timeout, this, &WorkerJob::report);
}

WorkerJob::~WorkerJob()
{
    if (!worker_.joinable()) return;
    run_->cancel = true;
    worker_.join();
    // The end the worker posted goes with this object, and the result with deliver_.
}

bool WorkerJob::launch(Body body, std::function<void()> deliver)
{
    if (isRunning()) return false;
    run_ = std::make_shared<Run>();
    deliver_ = std::move(deliver);
    reported_ = -1;
    // The worker holds the run's state and its body; of the job it only posts
    // the end to it, which it does before the job can have finished joining it.
    worker_ = std::thread([this, run = run_, body = std::move(body)] {
        body(run->progress, [cancel = &run->cancel] { return cancel->load(); });
        QMetaObject::invokeMethod(this, &WorkerJob::finish, Qt::QueuedConnection);
    });
    ticker_.start();
    report();
    return true;
}

void WorkerJob::cancel()
{
    if (isRunning()) run_->cancel = true;
}

void WorkerJob::report()
{
    const qint64 written = this->written();
    if (written == reported_) return;
    reported_ = written;
    Q_EMIT progressChanged(written, total());
}

void WorkerJob::finish()
{
    if (!worker_.joinable()) return;
    worker_.join();
    ticker_.stop();
    // Taken before anything that may delete the job (the slots of its last
    // progress, done, ended's) or start its next run (done): after each of
    // them only alive is asked, never a member.
    std::function<void()> deliver = std::exchange(deliver_, {});
    const QPointer<WorkerJob> alive(this);
    report();
    // Deleted from its last progress: the result goes unread, as with a job
    // deleted while it runs.
    if (!alive) return;
    if (deliver) deliver();
    if (alive) Q_EMIT ended();
}

} // namespace qm
