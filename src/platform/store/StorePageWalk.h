// The walk over every page of the store file: SQLite's quick_check, run to
// its end on a read-only connection of its own, on a thread of its own, while
// the program works. It finds a damaged page anywhere in the file, where the
// look at start (StoreCheck) reads only the pages opening needs. It has no
// time budget: a walk stopped before its end (the store closes, or it is
// interrupted) or one that could not run counts as not done, and passes
// nothing, whatever quick_check answered when stopped.
//
// Its result goes into the store's health (StoreHealth), which outlives the
// walk's thread: a finding marks the store damaged, as a damaged page met by
// any query does. A finding is what was read and found wrong, whatever else
// could not be read: the check's rows that pages whose read failed (a stale
// network handle, a failing disk, whatever code SQLite gave for it) explain
// find nothing (UnreadPages says which those are); damage in the pages that
// were read is found all the same, and its finding says how many pages could
// not be read. A walk that found nothing but could not read some of the
// store passes nothing: the walk on the store's worker runs again a while
// later (after 2 s, then at growing intervals up to a minute), until it
// passes, finds damage, or is stopped.
//
// How far it has read is the count of pages read from the file against the
// file's page count: each page is read once, so the count rises to about
// the page count (pages in the log are not counted), and a walk that
// passes reports the whole file at its end. A stop is taken up between two
// pages read, as well as between SQLite's steps.
//
// The walk reads one snapshot of the store in one read transaction: while
// it runs (seconds at 200,000 contacts on a cold file cache), checkpoints
// cannot reset the log, so the -wal file grows with what is saved meanwhile,
// and is copied and restarted once the walk ends.
#pragma once

#include "platform/store/StoreCheck.h"
#include "platform/store/StoreHealth.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

struct sqlite3;

namespace qm {

class StorePageWalk {
public:
    enum class Outcome {
        Passed,  // walked to its end, nothing found
        Damaged, // finding says what (and how many pages could not be read, when some could not)
        NotDone, // stopped before its end, or could not run (finding says why)
        Unreadable, // a read of the file failed, and nothing read was found wrong: no verdict (finding says
                    // which read and why)
    };
    struct Result {
        Outcome outcome = Outcome::NotDone;
        QString finding;
    };

    // Starts the walk over the store at path, which this process has open,
    // on a thread of its own; its result goes into health. It reads with
    // the store's locks and log, and does not run (not done) on a store that
    // keeps no write-ahead log.
    StorePageWalk(const QString& path, std::shared_ptr<StoreHealth> health);
    // Interrupts the walk and waits for its thread: after it, the walk's
    // connection is closed.
    ~StorePageWalk();

    // Stops the walk as soon as it can (any thread); it then counts as not done.
    void interrupt();
    bool isFinished() const;

    // Told how far the walk has read: pages read so far of the file's page
    // count, rising, on the walk's thread.
    using Progress = std::function<void(qint64 pagesRead, qint64 pageCount)>;

    // The walk on the calling thread. stop is asked now and then while it
    // runs (every few hundred of SQLite's steps, and between pages where
    // SQLite asks); true stops it, and the walk is then not done. progress,
    // when given, is told as the count of pages read rises, and of the
    // whole file when the walk passes. writers: StoreIsOpen once this
    // process has the store open.
    static Result run(const QString& path, const std::function<bool()>& stop = {}, const Progress& progress = {},
                      StoreCheck::Writers writers = StoreCheck::Writers::Unknown);

    // How long the walk on the store's worker waits before it runs again
    // after the n-th walk (from 1) that could not read the store.
    static std::chrono::milliseconds retryDelay(int n);

private:
    struct Job;
    static Result runJob(const QString& path, Job& job);

    std::shared_ptr<Job> job_;
    std::thread thread_;
};

} // namespace qm
