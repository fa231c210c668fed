// New records written as rows on a connection of their own, on a worker
// thread, while the main thread carries on: for a large set of records made
// apart from the store (an event with thousands of contacts) whose one save
// would hold the main thread for too long.
//
// The records (a root and every unattached record it reaches through its
// relationships) take their keys from the context, so they never collide
// with the context's own inserts. Records of one type that repeat a unique
// value become one, as a save of the context merges them: the first keeps
// its place, and the later ones' values are merged into it in order. The
// worker writes them on a plain connection of its own in two steps: first
// into tables of that connection's own, in memory, holding none of the
// store's locks (the context saves meanwhile as ever); then, once the
// context's thread lets it take the store's write lock, it copies them into
// the store and leaves the transaction open. finish() commits it and closes
// it on the calling thread and tells the context that the rows exist. The
// context makes records for them only when they are asked for, as for any
// stored row it has not read yet.
//
// A write of fewer than steps().from records is copied in one transaction:
// before finish() nothing of it is seen (not by the context, not by another
// connection); after it, all of it; a crash before the commit leaves none.
// A larger one is copied in steps, in the order in which the records were
// reached from the root (each record the root holds comes in one step with
// all that it holds in turn), each step
// a transaction of its own that takes about steps().budget: the context's
// thread commits each but the last one in a turn of its own, tells the
// context of its rows, and saves what was put off meanwhile before it lets
// the next step take the lock. So a save waits for one step, never for the
// whole write. Its rows are seen step by step; a crash or a failed step
// leaves the steps committed before it, each whole, the root with the
// first. A step goes on only while the root's row is stored: deleted
// meanwhile, the write fails and stores nothing more.
//
// Ownership, one rule: when none of the records is in a context, the writer
// takes them all over at construction (tookRecords()), whatever the outcome,
// and destroys them on the worker; after finish() the rows are reached
// through the context (rootKey()). When one of them is in a context, it
// takes none: they stay their owners', as they were, and the write fails.
//
// A save of the context while the worker holds the write lock (isWriting())
// does not wait for it: it runs once the writer is written (see
// ModelContext::save()). Writers of
// one store go one at a time: a second one waits for the first one's
// finish() (at most the store's two-second busy time-out, then it fails).
// Delete a writer with deleteLater() from a slot of its own written().
#pragma once

#include "platform/store/ModelContext.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <memory>
#include <thread>

namespace qm {

class BackgroundInsert : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Pending,  // not finished yet
        Stored,   // every row is in the store
        Conflict, // a stored row holds the unique value of one of the records: nothing of its step was written
        Failed,   // no keys could be read, a write or a commit failed, or the store was closed: nothing of the
                  // step that met it was written (the steps before it are stored)
    };

    // How a large write is cut into steps: writes of from records or more
    // are; a step copies runs of about slice records (each ends before a
    // record the root holds) until budget is spent (at least one run).
    struct Steps {
        size_t from = 2000;
        size_t slice = 256;
        std::chrono::milliseconds budget{ 40 };
    };
    // The steps of the writers made from now on (process-wide); returns the
    // earlier ones.
    static Steps setSteps(Steps steps);
    static Steps steps();

    enum class Start {
        Now,
        Held, // for tests: the worker waits before it writes until release(), and counts as
              // holding the write lock (isWriting()) from the start
    };
    // Starts writing root and every record it reaches; none of them may be
    // in a context (Failed otherwise, and they are left as they are).
    BackgroundInsert(ModelContext* context, Record* root, Start start = Start::Now, QObject* parent = nullptr);
    // An unfinished write is rolled back; nothing of it is stored.
    ~BackgroundInsert() override;

    // The worker is done (written or failed): finish() returns at once.
    bool isWritten() const;
    // The worker holds, or is about to take, the store's write lock: a save
    // of the context now is put off until it is written. Before that it
    // makes the rows apart, holding none of the store's locks.
    bool isWriting() const;
    // Waits for the worker, commits, and makes the context see the rows;
    // what a stepped write had left is copied in one step. Called again,
    // returns the first answer. error says why for Failed.
    Outcome finish(QString* error = nullptr);
    Outcome outcome() const { return outcome_; }
    // For Failed: the SQLite result code of the failure, or 0 when it did not
    // come from SQLite (a record in a context, a closed store, a cancel).
    int errorCode() const { return errorCode_; }
    // How many steps of a write in steps are committed so far (the last one
    // is committed by finish()).
    int stepsStored() const { return stepsStored_; }
    // The writer owns the records (see above).
    bool tookRecords() const { return tookRecords_; }

    const EntityDescription& rootEntity() const { return *rootEntity_; }
    qint64 rootKey() const { return rootKey_; }
    // What is being written, as the log names it when its rows are not
    // stored ("new Event rows" unless the owner names it, such as an
    // imported event by its name).
    const QString& description() const { return description_; }
    void setDescription(const QString& description) { description_ = description; }

    // Lets a held worker go (finish() and the destructor do too).
    void release();

Q_SIGNALS:
    // The worker is done; emitted on the thread of this object.
    void written();

private:
    struct Job;
    void takeIn();
    // Commits a step the worker has written, other than the last one, and
    // lets the lock go (on this object's thread).
    void commitStep();
    // Lets the worker take the store's write lock (on this object's thread).
    void grantLock();
    static void mergeRepeatedUniqueValues(std::vector<Record*>& records, std::vector<Record*>& merged);

    QPointer<ModelContext> context_;
    std::shared_ptr<Job> job_;
    std::thread worker_;
    const EntityDescription* rootEntity_ = nullptr;
    qint64 rootKey_ = 0;
    Outcome outcome_ = Outcome::Pending;
    QString error_;
    QString description_;
    int errorCode_ = 0;
    bool tookRecords_ = false;
    bool lockGranted_ = false;
    int stepsStored_ = 0;
};

} // namespace qm
