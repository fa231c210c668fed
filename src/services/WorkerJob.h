// A job run on a worker thread while the window stays usable: one run at a
// time, its progress (items done of the total) reported a few times a second
// on the thread that started it, a cancel the work asks for between items,
// and its end reported once, after the worker is joined. Destroying the job
// cancels a run that is still going and waits for its worker.
#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>
#include <thread>

namespace qm {

// How far a running job is: items written of the items it writes.
struct JobProgress {
    std::atomic<qint64> written{ 0 };
    std::atomic<qint64> total{ 0 };
};

class WorkerJob : public QObject {
    Q_OBJECT
public:
    // Runs on the worker; stop() says whether the job was cancelled.
    using Work = std::function<void(JobProgress& progress, const std::function<bool()>& stop)>;

    explicit WorkerJob(QObject* parent = nullptr);
    ~WorkerJob() override;

    // Starts work on a worker; false (and nothing started) while a run goes on.
    bool start(Work work);
    void cancel();
    bool isRunning() const { return worker_.joinable(); }

    qint64 written() const { return progress_.written; }
    qint64 total() const { return progress_.total; }

Q_SIGNALS:
    void progressChanged(qint64 written, qint64 total);
    // Once per run, after the worker is joined: what the work left behind
    // may be read.
    void ended();

private:
    void report();
    void finish();

    std::thread worker_;
    std::atomic<bool> cancel_{ false };
    JobProgress progress_;
    QTimer ticker_;
    qint64 reported_ = -1;
};

} // namespace qm
