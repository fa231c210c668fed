#include "services/AllDataExportJob.h"

namespace qm {

AllDataExportJob::AllDataExportJob(QObject* parent) : WorkerJob(parent)
{
    connect(this, &WorkerJob::ended, this, [this] { Q_EMIT finished(outcome_, error_); });
}

bool AllDataExportJob::start(const QString& storePath, const QString& path, const QDateTime& exportedAt)
{
    return WorkerJob::start([this, storePath, path, exportedAt](JobProgress& progress, const std::function<bool()>& stop) {
        QString error;
        // Read on this object's thread only after the worker is joined.
        outcome_ = AllDataExport::write(storePath, path, exportedAt, &progress, stop, &error);
        error_ = error;
    });
}

} // namespace qm
