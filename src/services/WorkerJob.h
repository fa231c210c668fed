// A job run on a worker thread while the window stays usable: one run at a
// time, its progress (items done of the total) reported a few times a second
// on the thread that started it, a cancel the work asks for between items,
// and its end reported once, after the worker is joined.
//
// The work reaches nothing of the job. It is given its progress and its stop,
// and it returns what it produced; that value waits in a state the run's
// worker and the job share, and is handed to the run's done on the job's
// thread once the worker is joined. Destroying the job cancels a run that is
// still going, waits for its worker and drops the value unread: done is never
// called on a job that is going. A job that derives from this one therefore
// keeps no result in a member for its worker to write, which its own
// destructor would have destroyed before this one joins the worker. A slot of
// any of its signals, and a run's done, may delete the job; a job deleted from
// the progress of its run's end drops that run's result unread too.
#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace qm {

// How far a running job is: items written of the items it writes.
struct JobProgress {
    std::atomic<qint64> written{ 0 };
    std::atomic<qint64> total{ 0 };
};

class WorkerJob : public QObject {
    Q_OBJECT
public:
    // Says, on the worker, whether the run was cancelled.
    using Stop = std::function<bool()>;

    explicit WorkerJob(QObject* parent = nullptr);
    ~WorkerJob() override;

    // Starts work(progress, stop) on a worker and later, on this object's
    // thread and after the join, calls done with what it returned; false (and
    // nothing started) while a run goes on. The work returns its result: a
    // work that returns nothing does not compile.
    template <typename Work, typename Done>
    bool start(Work work, Done done);
    void cancel();
    bool isRunning() const { return worker_.joinable(); }

    // The latest run's progress.
    qint64 written() const { return run_ ? run_->progress.written.load() : 0; }
    qint64 total() const { return run_ ? run_->progress.total.load() : 0; }

Q_SIGNALS:
    void progressChanged(qint64 written, qint64 total);
    // Once per run, after its done was called.
    void ended();

private:
    // What the worker of a run shares with the job.
    struct Run {
        JobProgress progress;
        std::atomic<bool> cancel{ false };
    };
    using Body = std::function<void(JobProgress& progress, const Stop& stop)>;

    bool launch(Body body, std::function<void()> deliver);
    void report();
    void finish();

    std::thread worker_;
    std::shared_ptr<Run> run_;
    // Hands the run's result to its done; only ever touched on this object's thread.
    std::function<void()> deliver_;
    QTimer ticker_;
    qint64 reported_ = -1;
};

template <typename Work, typename Done>
bool WorkerJob::start(Work work, Done done)
{
    using Result = std::decay_t<std::invoke_result_t<Work&, JobProgress&, const Stop&>>;
    static_assert(!std::is_void_v<Result>, "the work returns what it produced; done receives it");
    static_assert(std::is_invocable_v<Done&, Result&&>, "done takes what the work returns");
    // Shared by the worker, which fills it, and the job, which reads it after the join.
    auto result = std::make_shared<std::optional<Result>>();
    return launch(
        [work = std::move(work), result](JobProgress& progress, const Stop& stop) mutable {
            result->emplace(work(progress, stop));
        },
        [done = std::move(done), result]() mutable {
            if (*result) done(std::move(**result));
        });
}

} // namespace qm
