// An all-data export running on a worker thread while the window stays
// usable (see WorkerJob): one export at a time, its progress in records
// written of the total, a cancel that leaves no file behind, and its end
// reported once with its outcome.
#pragma once

#include "services/AllDataExport.h"
#include "services/WorkerJob.h"

namespace qm {

class AllDataExportJob : public WorkerJob {
    Q_OBJECT
public:
    explicit AllDataExportJob(QObject* parent = nullptr);

    // Starts exporting the store file at storePath to path; false (and
    // nothing started) while another export runs.
    bool start(const QString& storePath, const QString& path, const QDateTime& exportedAt);

Q_SIGNALS:
    // Once per export; error says why when it failed.
    void finished(qm::AllDataExport::Outcome outcome, const QString& error);
};

} // namespace qm
