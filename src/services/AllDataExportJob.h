// An all-data export running on a worker thread while the window stays
// usable: one export at a time, its progress (records written of the total)
// reported a few times a second on the thread that started it, a cancel that
// leaves no file behind, and its end reported once. Destroying the job
// cancels an export that still runs and waits for its worker.
#pragma once

#include "services/AllDataExport.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <thread>

namespace qm {

class AllDataExportJob : public QObject {
    Q_OBJECT
public:
    explicit AllDataExportJob(QObject* parent = nullptr);
    ~AllDataExportJob() override;

    // Starts exporting the store file at storePath to path; false (and
    // nothing started) while another export runs.
    bool start(const QString& storePath, const QString& path, const QDateTime& exportedAt);
    void cancel();
    bool isRunning() const { return worker_.joinable(); }

    qint64 written() const { return progress_.written; }
    qint64 total() const { return progress_.total; }

Q_SIGNALS:
    void progressChanged(qint64 written, qint64 total);
    // Once per export; error says why when it failed.
    void finished(qm::AllDataExport::Outcome outcome, const QString& error);

private:
    void report();
    void finish();

    std::thread worker_;
    std::atomic<bool> cancel_{ false };
    AllDataExport::Progress progress_;
    AllDataExport::Outcome outcome_ = AllDataExport::Outcome::Written;
    QString error_;
    QTimer ticker_;
    qint64 reported_ = -1;
};

} // namespace qm
