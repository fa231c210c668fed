#include "services/WorkerJob.h"

namespace qm {

WorkerJob::WorkerJob(QObject* parent) : QObject(parent)
{
    ticker_.setInterval(100);
    connect(&ticker_, &QTimer::timeout, this, &WorkerJob::report);
}

WorkerJob::~WorkerJob()
{
    if (!worker_.joinable()) return;
    cancel_ = true;
    worker_.join();
}

bool WorkerJob::start(Work work)
{
    if (isRunning()) return false;
    cancel_ = false;
    progress_.written = 0;
    progress_.total = 0;
    reported_ = -1;
    worker_ = std::thread([this, work = std::move(work)] {
        work(progress_, [this] { return cancel_.load(); });
        QMetaObject::invokeMethod(this, &WorkerJob::finish, Qt::QueuedConnection);
    });
    ticker_.start();
    report();
    return true;
}

void WorkerJob::cancel() { cancel_ = true; }

void WorkerJob::report()
{
    const qint64 written = progress_.written;
    if (written == reported_) return;
    reported_ = written;
    Q_EMIT progressChanged(written, progress_.total);
}

void WorkerJob::finish()
{
    if (!worker_.joinable()) return;
    worker_.join();
    ticker_.stop();
    report();
    Q_EMIT ended();
}

} // namespace qm
