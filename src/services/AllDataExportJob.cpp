#include "services/AllDataExportJob.h"

namespace qm {

AllDataExportJob::AllDataExportJob(QObject* parent) : QObject(parent)
{
    ticker_.setInterval(100);
    connect(&ticker_, &QTimer::timeout, this, &AllDataExportJob::report);
}

AllDataExportJob::~AllDataExportJob()
{
    if (!worker_.joinable()) return;
    cancel_ = true;
    worker_.join();
}

bool AllDataExportJob::start(const QString& storePath, const QString& path, const QDateTime& exportedAt)
{
    if (isRunning()) return false;
    cancel_ = false;
    progress_.written = 0;
    progress_.total = 0;
    reported_ = -1;
    worker_ = std::thread([this, storePath, path, exportedAt] {
        QString error;
        const AllDataExport::Outcome outcome = AllDataExport::write(
            storePath, path, exportedAt, &progress_, [this] { return cancel_.load(); }, &error);
        // Read on this object's thread only after the worker is joined.
        outcome_ = outcome;
        error_ = error;
        QMetaObject::invokeMethod(this, &AllDataExportJob::finish, Qt::QueuedConnection);
    });
    ticker_.start();
    report();
    return true;
}

void AllDataExportJob::cancel() { cancel_ = true; }

void AllDataExportJob::report()
{
    const qint64 written = progress_.written;
    if (written == reported_) return;
    reported_ = written;
    Q_EMIT progressChanged(written, progress_.total);
}

void AllDataExportJob::finish()
{
    if (!worker_.joinable()) return;
    worker_.join();
    ticker_.stop();
    report();
    Q_EMIT finished(outcome_, error_);
}

} // namespace qm
