/*
 * Runs the export on the worker, which hands back its outcome and error text together for the
 * second callback to emit as finished.
 */
#include "services/AllDataExportJob.h"

namespace qm {

AllDataExportJob::AllDataExportJob(QObject* parent) : WorkerJob(parent) {}

bool AllDataExportJob::start(const QString& storePath, const QString& path, const QDateTime& exportedAt)
{
    struct Ended {
        AllDataExport::Outcome outcome;
        QString error;
    };
    // Captured by value, since the caller's strings may be gone before the worker reads them.
    return WorkerJob::start(
        [storePath, path, exportedAt](JobProgress& progress, const Stop& stop) {
            Ended ended;
            ended.outcome = AllDataExport::write(storePath, path, exportedAt, &progress, stop, &ended.error);
            return ended;
        },
        [this](Ended ended) { Q_EMIT finished(ended.outcome, ended.error); });
}

} // namespace qm
