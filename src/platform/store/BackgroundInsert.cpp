#include "platform/store/BackgroundInsert.h"

#include "platform/store/ModelContext.h"
#include "platform/store/StoreFile.h"

#include <QHash>
#include <QLoggingCategory>
#include <algorithm>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <sqlite3.h>

namespace qm {

namespace {
Q_LOGGING_CATEGORY(lcWrite, "com.quillmere.mac.data")

// The worker looks for a cancel this often while inserting.
constexpr size_t cancelCheckEvery = 256;
// From this many rows the worker writes the copy's pages to the log itself.
constexpr size_t flushFrom = 1000;
} // namespace

// Records of one type that repeat a unique value become the first of them,
// as the context's save merges an insert into the record that holds its
// unique value: the later ones' attribute values and to-one ends are set on
// the first in order, and every to-one end that pointed at a later one points
// at the first. The later ones leave records for merged.
void BackgroundInsert::mergeRepeatedUniqueValues(std::vector<Record*>& records, std::vector<Record*>& merged)
{
    QHash<const EntityDescription*, QHash<QString, Record*>> firstOf;
    QHash<Record*, Record*> into;
    for (Record* r : records) {
        const EntityDescription& e = *r->entity_;
        if (e.uniqueIndex < 0) continue;
        const QVariant value = StoreFile::sqlValue(e.properties[size_t(e.uniqueIndex)].kind, r->data_.values[size_t(e.uniqueIndex)]);
        if (value.isNull()) continue;
        const QString key = value.typeId() == QMetaType::QByteArray ? QString::fromLatin1(value.toByteArray().toHex())
                                                                    : value.toString();
        Record*& first = firstOf[&e][key];
        if (!first) first = r;
        else into.insert(r, first);
    }
    if (into.isEmpty()) return;
    auto survivor = [&](Record* r) { return into.value(r, r); };
    for (Record* r : records) {
        Record* holder = into.value(r, nullptr);
        if (!holder) continue;
        const EntityDescription& e = *r->entity_;
        for (const PropertyDescription& p : e.properties) {
            if (p.kind == Kind::ToOne)
                holder->data_.relations[size_t(p.relationSlot)].one = r->data_.relations[size_t(p.relationSlot)].one;
            else if (!p.isRelationship() && p.index != e.uniqueIndex)
                holder->data_.values.set(p.index, r->data_.values[size_t(p.index)]);
        }
    }
    std::vector<Record*> kept;
    kept.reserve(records.size() - size_t(into.size()));
    for (Record* r : records) {
        if (into.contains(r)) {
            merged.push_back(r);
            continue;
        }
        for (const PropertyDescription& p : r->entity_->properties) {
            if (p.kind != Kind::ToOne) continue;
            Record*& one = r->data_.relations[size_t(p.relationSlot)].one;
            if (one) one = survivor(one);
        }
        kept.push_back(r);
    }
    records = std::move(kept);
}

namespace {
std::mutex stepsMutex;
BackgroundInsert::Steps currentSteps;
} // namespace

BackgroundInsert::Steps BackgroundInsert::setSteps(Steps steps)
{
    std::lock_guard lock(stepsMutex);
    return std::exchange(currentSteps, steps);
}

BackgroundInsert::Steps BackgroundInsert::steps()
{
    std::lock_guard lock(stepsMutex);
    return currentSteps;
}

struct BackgroundInsert::Job {
    QString path;
    std::vector<const EntityDescription*> types;
    std::vector<Record*> records; // owned, written; destroyed by the worker
    std::vector<Record*> merged;  // owned, merged into one of records; destroyed by the worker
    QString refusal; // set before the worker starts: nothing is written
    // The records reached from the root first: a step ends only before one
    // of them, so that each comes with all it holds.
    QSet<const Record*> rootChildren;
    const EntityDescription* rootEntity = nullptr;
    qint64 rootKey = 0;
    Steps steps;
    // Asks the owner's thread for the store's write lock (see grantLock()).
    std::function<void()> askForLock;
    // Asks the owner's thread to commit the step written (see commitStep()).
    std::function<void()> askForCommit;

    std::atomic<bool> cancelled{ false };
    std::atomic<bool> done{ false };
    // finish() waits: what is left is copied in one step.
    std::atomic<bool> whole{ false };
    std::mutex mutex;
    std::condition_variable wake;
    bool held = false;
    bool granted = false;
    // A step is written and waits for its commit; its rows.
    bool stepWritten = false;
    std::vector<AddedRows> stepRows;

    // The worker's answer, read after it is joined.
    std::unique_ptr<StoreFile> file; // its transaction open when written
    bool ok = false;
    bool conflict = false;
    QString error;
    int errorCode = 0;
    std::vector<AddedRows> lastRows; // the last step's rows, committed by finish()

    void run();
    // Waits until the owner's thread lets the worker take the store's write
    // lock; false when cancelled meanwhile.
    bool waitForLock();
    // Hands the step written over to be committed on the owner's thread and
    // waits for it; false when it was not committed (error says why) or the
    // write was cancelled.
    bool waitForCommit(std::vector<AddedRows> rows);
};

bool BackgroundInsert::Job::waitForLock()
{
    bool asked = false;
    {
        std::lock_guard lock(mutex);
        asked = !granted;
    }
    if (asked) askForLock();
    std::unique_lock lock(mutex);
    wake.wait(lock, [&] { return granted || cancelled.load(); });
    return !cancelled;
}

bool BackgroundInsert::Job::waitForCommit(std::vector<AddedRows> rows)
{
    {
        std::lock_guard lock(mutex);
        stepWritten = true;
        stepRows = std::move(rows);
    }
    wake.notify_all(); // a finish() waiting on its thread commits it
    askForCommit();
    std::unique_lock lock(mutex);
    wake.wait(lock, [&] { return !stepWritten || cancelled.load(); });
    return !cancelled && error.isEmpty();
}

void BackgroundInsert::Job::run()
{
    {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return !held || cancelled.load(); });
    }
    auto write = [&]() -> bool {
        if (!refusal.isEmpty()) {
            error = refusal;
            return false;
        }
        if (cancelled) return false;
        mergeRepeatedUniqueValues(records, merged);
        std::vector<const EntityDescription*> written;
        for (const Record* r : records)
            if (std::find(written.begin(), written.end(), r->entity_) == written.end()) written.push_back(r->entity_);
        // A plain connection: the commit happens on the caller's thread, and
        // never copies the log into the database there.
        file = StoreFile::openWriter(path, types, &error);
        if (!file) {
            errorCode = SQLITE_CANTOPEN;
            return false;
        }
        auto failed = [&] {
            errorCode = file->lastErrorCode();
            return false;
        };
        // The rows are made apart from the store, holding none of its locks
        // (every other change is stored meanwhile)...
        if (!file->stageRows(written, &error)) return failed();
        // Each record's place among the staged rows of its type.
        std::vector<qint64> place(records.size());
        QHash<const EntityDescription*, qint64> count;
        for (size_t i = 0; i < records.size(); ++i) {
            if (i % cancelCheckEvery == 0 && cancelled) return false;
            if (!file->insertRow(*records[i], &error)) return failed();
            place[i] = ++count[records[i]->entity_];
        }
        // ...then copied in, holding the store's write lock (saves are put
        // off from when the owner's thread lets it be taken). A large write
        // is copied in steps of about steps.budget each, a transaction each,
        // so that a save waits for one step and not for the whole write.
        // The first and last of e's records from a to b (past the end); a
        // type's keys and places grow in this order.
        const auto runOf = [&](const EntityDescription* e, size_t a, size_t b) -> std::optional<std::pair<size_t, size_t>> {
            std::optional<std::pair<size_t, size_t>> run;
            for (size_t i = a; i < b; ++i)
                if (records[i]->entity_ == e) run = std::pair(run ? run->first : i, i);
            return run;
        };
        const bool stepped = records.size() >= steps.from;
        const size_t slice = std::max<size_t>(steps.slice, 1);
        size_t next = 0;
        for (;;) {
            if (!waitForLock()) return false;
            if (!file->begin(&error)) return failed();
            // A step after the first one goes on only while the root is
            // stored: its record deleted meanwhile takes what is left with it.
            if (next > 0) {
                const std::optional<bool> rootStored = file->hasRow(*rootEntity, rootKey, &error);
                if (!rootStored) return failed();
                if (!*rootStored) {
                    error = QStringLiteral("its %1 was deleted while its rows were written; the rest of them is not stored")
                                .arg(rootEntity->name);
                    return false;
                }
            }
            const size_t first = next;
            const auto began = std::chrono::steady_clock::now();
            do {
                size_t end = stepped ? std::min(next + slice, records.size()) : records.size();
                while (end < records.size() && !rootChildren.contains(records[end])) ++end;
                // Each type's records lie in one run among its staged rows.
                for (const EntityDescription* e : written) {
                    const auto run = runOf(e, next, end);
                    if (run && !file->copyStagedRows(*e, place[run->first], place[run->second], &error)) {
                        // The rows made apart repeat no unique value among
                        // themselves (see above): one that a stored row holds
                        // is met by the copy.
                        conflict = file->lastErrorCode() == SQLITE_CONSTRAINT_UNIQUE;
                        return conflict ? false : failed();
                    }
                }
                next = end;
            } while (next < records.size()
                     && (whole || std::chrono::steady_clock::now() - began < steps.budget));
            // The pages of many rows are written to the log here rather than
            // by the commit on the caller's thread; a few the commit writes.
            if (next - first >= flushFrom) file->writeChangedPages();
            std::vector<AddedRows> rows;
            for (const EntityDescription* e : written)
                if (const auto run = runOf(e, first, next))
                    rows.push_back({ e, records[run->first]->data_.key, records[run->second]->data_.key });
            if (next == records.size()) {
                lastRows = std::move(rows);
                return true;
            }
            if (!waitForCommit(std::move(rows))) return false;
        }
    };
    ok = write();
    if (!ok && file) {
        file->rollback();
        file.reset();
    }
    if (cancelled && error.isEmpty()) error = QStringLiteral("the write was cancelled");
    for (Record* r : records) delete r;
    for (Record* r : merged) delete r;
    records.clear();
    merged.clear();
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    wake.notify_all(); // a finish() waiting on its thread goes on
}

BackgroundInsert::BackgroundInsert(ModelContext* context, Record* root, Start start, QObject* parent)
    : QObject(parent), context_(context), job_(std::make_shared<Job>()), rootEntity_(&root->entityDescription()),
      description_(QStringLiteral("new %1 rows").arg(root->entityDescription().name))
{
    Job& job = *job_;
    job.held = start == Start::Held;
    job.path = context->storePath();
    job.types = context->types_;
    // A held writer counts as writing from the start, as one holding the
    // store's write lock (what the tests that hold it stand for).
    if (job.held) grantLock();
    job.askForLock = [this] { QMetaObject::invokeMethod(this, [this] { grantLock(); }, Qt::QueuedConnection); };
    job.askForCommit = [this] { QMetaObject::invokeMethod(this, [this] { commitStep(); }, Qt::QueuedConnection); };
    job.rootEntity = rootEntity_;
    job.steps = steps();

    // Every record reached from root, in the order in which insert() would
    // reach them (so keys, and with them lists, keep it). They are all apart
    // from any context: a record related to a stored one joins its context.
    QSet<Record*> seen;
    std::function<void(Record*, int)> take = [&](Record* r, int depth) {
        seen.insert(r);
        if (depth == 1) job.rootChildren.insert(r);
        if (r->context_) job.refusal = QStringLiteral("a %1 to be written apart is in a context already").arg(r->entity_->name);
        job.records.push_back(r);
        for (const PropertyDescription& p : r->entity_->properties) {
            if (!p.isRelationship()) continue;
            const RelationSlot& s = r->data_.relations[size_t(p.relationSlot)];
            if (p.kind == Kind::ToOne) {
                if (s.one && !seen.contains(s.one)) take(s.one, depth + 1);
                continue;
            }
            const QList<Record*> children = s.many;
            for (Record* c : children)
                if (!seen.contains(c) && r->holdsInList(p.index, c)) take(c, depth + 1);
        }
    };
    take(root, 0);
    if (!job.refusal.isEmpty()) job.records.clear(); // none of them is the writer's to destroy
    else tookRecords_ = true;

    // Keys from the context, one run per type; the records in key order.
    // When a type's largest stored key cannot be read, no key is handed out
    // and the write fails with the read's error (the records are still the
    // writer's, destroyed on the worker).
    QHash<const EntityDescription*, qint64> perType;
    for (Record* r : job.records) ++perType[r->entity_];
    QHash<const EntityDescription*, qint64> next;
    for (auto it = perType.cbegin(); it != perType.cend(); ++it) {
        QString err;
        int code = 0;
        const std::optional<qint64> first = context->reserveKeys(*it.key(), it.value(), &err, &code);
        if (!first) {
            job.refusal = QStringLiteral("the largest %1 key could not be read (%2)").arg(it.key()->name, err);
            job.errorCode = code;
            break;
        }
        next.insert(it.key(), *first);
    }
    if (job.refusal.isEmpty()) {
        // Repeated unique values are merged on the worker: the keys of the
        // records merged away stay unused.
        for (Record* r : job.records) r->data_.key = next[r->entity_]++;
        rootKey_ = root->data_.key;
        job.rootKey = rootKey_;
    }
    context->openInserts_.push_back(this);
    // A save asked meanwhile runs once this is written, after the slots that
    // finish it.
    connect(this, &BackgroundInsert::written, context, &ModelContext::runPutOffSave, Qt::QueuedConnection);

    std::shared_ptr<Job> shared = job_;
    worker_ = std::thread([this, shared] {
        shared->run();
        QMetaObject::invokeMethod(this, [this] { Q_EMIT written(); }, Qt::QueuedConnection);
    });
}

BackgroundInsert::~BackgroundInsert()
{
    if (context_ && std::erase(context_->openInserts_, this))
        QMetaObject::invokeMethod(context_, &ModelContext::runPutOffSave, Qt::QueuedConnection);
    {
        std::lock_guard lock(job_->mutex);
        job_->cancelled = true;
        job_->held = false;
    }
    job_->wake.notify_all();
    if (worker_.joinable()) worker_.join();
    if (job_->file) job_->file->rollback();
}

bool BackgroundInsert::isWritten() const { return outcome_ != Outcome::Pending || job_->done; }

bool BackgroundInsert::isWriting() const { return lockGranted_ && !isWritten(); }

void BackgroundInsert::grantLock()
{
    if (lockGranted_) return;
    // On this thread, between two of its turns: no save of the context is
    // under way, and every save from now on is put off until this is written.
    lockGranted_ = true;
    {
        std::lock_guard lock(job_->mutex);
        job_->granted = true;
    }
    job_->wake.notify_all();
}

void BackgroundInsert::release()
{
    {
        std::lock_guard lock(job_->mutex);
        job_->held = false;
    }
    job_->wake.notify_all();
}

BackgroundInsert::Outcome BackgroundInsert::finish(QString* error)
{
    if (outcome_ == Outcome::Pending) {
        Job& job = *job_;
        // What is left is copied in one step; a step written meanwhile is
        // committed here.
        job.whole = true;
        release();
        for (;;) {
            grantLock();
            {
                std::unique_lock lock(job.mutex);
                job.wake.wait(lock, [&] { return job.stepWritten || job.done.load(); });
                if (!job.stepWritten) break;
            }
            commitStep();
        }
        if (worker_.joinable()) worker_.join();
        if (context_) std::erase(context_->openInserts_, this);
        if (!context_) {
            error_ = QStringLiteral("the store was closed");
            outcome_ = Outcome::Failed;
        } else if (job.conflict) {
            outcome_ = Outcome::Conflict;
        } else if (!job.ok) {
            error_ = job.error;
            errorCode_ = job.errorCode;
            outcome_ = Outcome::Failed;
        } else if (QString err; !job.file->commit(&err)) {
            errorCode_ = job.file->lastErrorCode();
            job.file->rollback();
            error_ = err;
            outcome_ = Outcome::Failed;
        } else {
            outcome_ = Outcome::Stored;
            takeIn();
        }
        if (outcome_ == Outcome::Failed) {
            qCWarning(lcWrite, "Writing %s failed: %s", qPrintable(description_), qPrintable(error_));
            // Another program held the write lock past the writer's busy
            // time: whoever waits for the store is told once it is let go.
            if (const int held = errorCode_ & 0xff; context_ && (held == SQLITE_BUSY || held == SQLITE_LOCKED))
                context_->watchWriteLock();
        }
        // The writer's connection closes here, before finish() returns, so
        // that the store's own connection is always the last to close (and
        // removes the log files). Closing it copies nothing: the other
        // connections are open. The written log is copied into the database
        // off this thread, by the context's checkpointer.
        job.file.reset();
        if (outcome_ == Outcome::Stored) context_->file_->requestCheckpoint();
    }
    if (error && outcome_ == Outcome::Failed) *error = error_;
    return outcome_;
}

void BackgroundInsert::takeIn() { context_->takeInRows(job_->lastRows); }

void BackgroundInsert::commitStep()
{
    Job& job = *job_;
    std::vector<AddedRows> rows;
    {
        std::lock_guard lock(job.mutex);
        if (!job.stepWritten) return;
        rows = std::move(job.stepRows);
    }
    QString err;
    int code = 0;
    bool committed = false;
    if (!context_) {
        err = QStringLiteral("the store was closed");
    } else if (job.file->commit(&err)) {
        committed = true;
        ++stepsStored_;
    } else {
        code = job.file->lastErrorCode();
        job.file->rollback();
    }
    // The lock is let go: saves are stored again until the next step...
    lockGranted_ = false;
    {
        std::lock_guard lock(job.mutex);
        job.granted = false;
        job.stepWritten = false;
        if (!committed) {
            job.error = err;
            job.errorCode = code;
        }
    }
    job.wake.notify_all();
    // ...which asks for it on this thread: it waits at least until the
    // context has been told of the rows (and a save made then is stored).
    if (committed) context_->takeInRows(rows);
    // What was put off meanwhile is saved before the next step is let take
    // the lock (asked for after this).
    if (context_) QMetaObject::invokeMethod(context_, &ModelContext::runPutOffSave, Qt::QueuedConnection);
}

} // namespace qm
