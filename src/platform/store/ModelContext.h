// The one context over the store: an identity map (one object per stored
// record), pending inserts, changes and deletions, fetches that see unsaved
// changes, and save() in one transaction. Confined to the main thread.
//
// Questions go to SQL: a fetch with a `where` predicate, a count, an
// aggregate and a projection are answered by SQLite over the stored rows that
// have no unsaved change, plus the context's unsaved inserts and changes
// tested in memory (deleted records never count). Only the records a fetch
// returns get objects; a record object holds its key, unique value and
// to-one keys until a property is read, and reading a property reads that
// property (a long text alone, any other with the record's other short
// values) for the record and its neighbours in one statement.
//
// Memory follows what is read: values that no one has read for a while are
// dropped from saved, unchanged records (dropUnusedValues(), on a timer), and
// a record handed to releaseWhenSaved() leaves memory once it is saved.
#pragma once

#include "platform/store/FetchDescriptor.h"
#include "platform/store/Projection.h"
#include "platform/store/Record.h"

#include <optional>
#include <QHash>
#include <QSet>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

namespace qm {

class BackgroundInsert;
class StoreFile;
class StoreHealth;

// Rows that another connection added to the store: keys first to last of a
// type (a key of the run may have been left unused).
struct AddedRows {
    const EntityDescription* entity = nullptr;
    qint64 first = 0;
    qint64 last = 0;
};

class ModelContext : public QObject {
    Q_OBJECT
public:
    ModelContext(std::unique_ptr<StoreFile> file, std::vector<const EntityDescription*> types,
                 QObject* parent = nullptr);
    ~ModelContext() override;

    // Adds a new record; the context takes ownership. Unattached records that
    // it refers to through relationships are inserted with it. Each takes the
    // key after the largest stored one of its type. While that cannot be read
    // (a failed read, counted and told) it takes a temporary key below zero,
    // which no stored row has, and its stored key is read by the save that
    // writes it, inside the save's transaction: a save that cannot read it
    // fails with the read's error, writing nothing and keeping every change
    // pending, so no record that points at the new one is stored without it.
    void insert(Record* record);
    template <class T> T* insertNew(std::unique_ptr<T> record)
    {
        T* r = record.release();
        insert(r);
        return r;
    }

    // Deletes a record, applying the delete rules of its relationship ends.
    // The object stays valid (isDeleted() is true) for the life of the context.
    // What the delete reaches is read first: when a list it cascades over (or
    // a record whose end it clears) cannot be read, nothing is deleted and the
    // answer is false, with the read's error.
    bool remove(Record* record, QString* error = nullptr);

    // The records of type T that match d: `where` runs in SQL, a `predicate`
    // closure is then tested on what `where` let through (every record of
    // the type when there is no `where`). Sorts are stable; equal records keep
    // the order of their keys (the order in which they were first saved).
    template <class T> QList<T*> fetch(const FetchDescriptor<T>& d = {}, QString* error = nullptr)
    {
        std::function<bool(const Record*)> pred;
        if (d.predicate) pred = [&](const Record* r) { return d.predicate(static_cast<const T*>(r)); };
        bool bySql = true;
        for (const auto& s : d.sortBy) bySql = bySql && s.property >= 0;
        QList<Record*> found;
        if (pred || !bySql) {
            std::function<int(const Record*, const Record*)> cmp;
            if (!d.sortBy.empty()) {
                cmp = [&](const Record* a, const Record* b) {
                    for (const auto& s : d.sortBy) {
                        const int c = s.compare(static_cast<const T*>(a), static_cast<const T*>(b));
                        if (c != 0) return c;
                    }
                    return 0;
                };
            }
            found = fetchRecords(T::entity(), d.where.node(), pred, cmp, d.fetchLimit, error);
        } else {
            std::vector<SortKey> keys;
            for (const auto& s : d.sortBy) keys.push_back(SortKey{ s.property, s.reverse });
            found = fetchMatching(T::entity(), d.where.node(), keys, d.fetchLimit, error);
        }
        QList<T*> out;
        out.reserve(found.size());
        for (Record* r : found) out.append(static_cast<T*>(r));
        return out;
    }

    // How many records of type T match d; with no closure predicate no
    // record is read or made.
    template <class T> int fetchCount(const FetchDescriptor<T>& d = {}, QString* error = nullptr)
    {
        if (d.predicate) return int(fetch(FetchDescriptor<T>{ d.predicate, {}, std::nullopt, d.where }, error).size());
        return int(count(T::entity(), d.where.node(), error));
    }

    // The figures asked for (counts, sums, averages, minima and maxima) over
    // the records of type T that match where: in one group (key 0), or per
    // target of a to-one end. Each figure reads through its handle.
    template <class T> AggregateResult aggregate(const Predicate<T>& where, const Aggregates<T>& figures,
                                                 QString* error = nullptr)
    {
        return aggregate(T::entity(), where.node(), -1, figures.specs(), error);
    }
    template <class T, class G>
    AggregateResult aggregate(const Predicate<T>& where, ToOneKey<T, G> groupBy, const Aggregates<T>& figures,
                              QString* error = nullptr)
    {
        return aggregate(T::entity(), where.node(), groupBy.index, figures.specs(), error);
    }

    // The columns' properties of the records of type T that match d.where,
    // one row at a time, without making record objects: in key order,
    // or in d.sortBy's order (attributes only), as far as d.fetchLimit. A
    // closure predicate is not allowed here. False (and error) when the store
    // cannot be read; the rows visited before then are not all there are.
    template <class T> bool project(const FetchDescriptor<T>& d, const Projection<T>& columns,
                                    const std::function<void(const ProjectedRow&)>& visit, QString* error = nullptr)
    {
        Q_ASSERT(!d.predicate);
        std::vector<SortKey> keys;
        for (const auto& s : d.sortBy) {
            Q_ASSERT(s.property >= 0);
            keys.push_back(SortKey{ s.property, s.reverse });
        }
        return project(T::entity(), d.where.node(), keys, d.fetchLimit, columns.properties(), visit, error);
    }
    template <class T> ProjectedRows projectRows(const FetchDescriptor<T>& d, const Projection<T>& columns,
                                                 QString* error = nullptr)
    {
        ProjectedRows rows;
        rows.setColumnCount(int(columns.properties().size()));
        // Rows read before a failure are no answer: none come back then.
        if (!project(d, columns, [&](const ProjectedRow& row) { rows.append(row); }, error)) {
            ProjectedRows none;
            none.setColumnCount(rows.columnCount());
            return none;
        }
        return rows;
    }

    // The columns' properties of the records of type T with these keys,
    // without making record objects: the stored rows in key order, then
    // the records with unsaved changes. Keys of no record (or of a deleted
    // one) are left out. False (and error) when the store cannot be read.
    template <class T> bool projectKeys(std::vector<qint64> keys, const Projection<T>& columns,
                                        const std::function<void(const ProjectedRow&)>& visit, QString* error = nullptr)
    {
        return projectKeys(T::entity(), std::move(keys), columns.properties(), visit, error);
    }
    bool projectKeys(const EntityDescription& entity, std::vector<qint64> keys, const std::vector<int>& properties,
                     const std::function<void(const ProjectedRow&)>& visit, QString* error = nullptr);

    // The record of type T with the given key (persistentID()), made when it
    // has no object yet; null when there is none or it is deleted.
    template <class T> T* record(qint64 key) { return static_cast<T*>(recordForKey(T::entity(), key)); }
    // The records with these keys, in the order of the keys; keys of no
    // record (or of deleted ones) are left out.
    template <class T> QList<T*> records(const std::vector<qint64>& keys)
    {
        QList<T*> out;
        const QList<Record*> found = recordsForKeys(T::entity(), keys);
        out.reserve(found.size());
        for (Record* r : found) out.append(static_cast<T*>(r));
        return out;
    }
    Record* recordForKey(const EntityDescription& entity, qint64 key);
    QList<Record*> recordsForKeys(const EntityDescription& entity, const std::vector<qint64>& keys);

    // Loads the to-many list `property` of each of these stored records that
    // has not loaded it yet, a few statements for them all rather than one
    // for each as each is first read; every list is what it would be loaded
    // by itself. False (and error) when the store cannot be read: the lists
    // not loaded then load when first read.
    template <class T> bool loadLists(const QList<T*>& parents, int property, QString* error = nullptr)
    {
        return loadLists(T::entity(), QList<Record*>(parents.begin(), parents.end()), property, error);
    }
    bool loadLists(const EntityDescription& entity, const QList<Record*>& parents, int property,
                   QString* error = nullptr);

    // The record of type T whose unique id is id, looked up in the unique
    // index: pending inserts and unsaved changes count, deleted records do
    // not. Null when there is none (or the store cannot be read).
    template <class T> T* find(const QUuid& id, QString* error = nullptr)
    {
        return static_cast<T*>(findUnique(T::entity(), QVariant::fromValue(id), error));
    }
    // The same by a type's unique property of any kind.
    Record* findUnique(const EntityDescription& entity, const QVariant& value, QString* error = nullptr);

    // Every record of the type (made as faults), filtered and sorted in C++.
    QList<Record*> fetchRecords(const EntityDescription& entity,
                                const std::function<bool(const Record*)>& predicate,
                                const std::function<int(const Record*, const Record*)>& compare,
                                std::optional<int> limit, QString* error = nullptr);
    // The same over the records that where lets through.
    QList<Record*> fetchRecords(const EntityDescription& entity, const PredicateRef& where,
                                const std::function<bool(const Record*)>& predicate,
                                const std::function<int(const Record*, const Record*)>& compare,
                                std::optional<int> limit, QString* error);
    // Records matching where, sorted by attributes, all in SQL plus unsaved changes.
    QList<Record*> fetchMatching(const EntityDescription& entity, const PredicateRef& where,
                                 const std::vector<SortKey>& sortBy, std::optional<int> limit, QString* error = nullptr);
    qint64 count(const EntityDescription& entity, const PredicateRef& where, QString* error = nullptr);
    AggregateResult aggregate(const EntityDescription& entity, const PredicateRef& where, int groupBy,
                              const std::vector<AggregateSpec>& specs, QString* error = nullptr);
    bool project(const EntityDescription& entity, const PredicateRef& where, const std::vector<SortKey>& sortBy,
                 std::optional<int> limit, const std::vector<int>& properties,
                 const std::function<void(const ProjectedRow&)>& visit, QString* error = nullptr);

    // What a save did.
    enum class SaveOutcome {
        Saved,  // every pending change is in the store
        PutOff, // rows are being written apart: nothing is stored yet (see below)
        Failed, // rolled back; the changes stay pending and the error says why
    };
    // Writes all pending changes in one transaction. A changed stored record
    // has only the columns written whose values differ from those it was
    // stored with (see changedColumns()), none when its writes gave it the
    // same values back. On failure the transaction is rolled back, the error
    // is returned and the changes stay pending in memory. While new rows are
    // being written on another connection (BackgroundInsert), which holds the
    // store's write lock, the save never waits for it: it is put off, with
    // the changes still pending, and runs when the writer is written; a
    // put-off save that then fails is reported through autosaveFailed(). A
    // save fails, writing nothing, when a read it needs fails: the stored
    // rows that hold the unique values of new records, or the largest stored
    // key of a type whose new records have temporary keys (see insert()).
    SaveOutcome saveOrPutOff(QString* error = nullptr);
    // The same, true only when the changes are stored: a put-off save is no
    // success (false, with error saying it is put off). Callers that act on
    // a stored change and may run while rows are written apart ask
    // saveOrPutOff() and whenSaved().
    bool save(QString* error = nullptr);
    // Runs then once the save put off now has run: stored true when every
    // change pending at that time is in the store, false with the error of
    // the put-off save that failed. At once (stored, no error) when no save
    // is put off. Not run when receiver is gone by then.
    void whenSaved(QObject* receiver, std::function<void(bool stored, const QString& error)> then);
    // Waits for every writer of rows apart and finishes it (its rows join the
    // store whole, or none of them does; a writer whose rows are not stored
    // is logged by its description()), then saves, and runs what waited for
    // the writers and the put-off save. For the end of a run only: it stops
    // the calling thread until every writer is written. The answer is that of
    // the context's own changes.
    bool saveWaitingForWriters(QString* error = nullptr);
    // The SQLite result code of the last save that failed (0 when the last
    // one succeeded or the failure did not come from SQLite).
    int lastSaveErrorCode() const { return saveErrorCode_; }
    // Whether another connection holds the store's write lock, as far as
    // the saves know: from a save that met it (a save never waits for it,
    // see StoreFile's Locks) until the lock watch finds it free, which
    // writeLockFreed() tells, or a save succeeds.
    bool isWriteLockHeldElsewhere() const { return writeLockHeld_; }
    // Runs then once the write lock held elsewhere is free (writeLockFreed()),
    // or after patienceMsec milliseconds (writeLockPatience() when none is
    // given), whichever comes first: at once when no save met the lock. Not
    // run when receiver is gone by then. For what answers someone who waits
    // (an assistant's write, the end of the run): they try again then, and
    // say so when the lock is still held.
    void afterWriteLockWait(QObject* receiver, std::function<void()> then,
                            std::optional<int> patienceMsec = std::nullopt);
    static constexpr int defaultWriteLockPatienceMsec = 5000;
    void setWriteLockPatience(int msec) { writeLockPatienceMsec_ = std::max(0, msec); }
    int writeLockPatience() const { return writeLockPatienceMsec_; }
    // True while new rows are being written on another connection: a save
    // asked now is put off.
    bool isWritingApart() const;
    // Runs then at once when nothing is being written apart, and otherwise
    // once every writer is written and the put-off save has run (not when
    // receiver is gone by then). For work that must follow a save of its own,
    // such as an answer that says a change is stored.
    void afterWritesApart(QObject* receiver, std::function<void()> then);
    // The writers of new rows not finished yet, oldest first.
    const std::vector<BackgroundInsert*>& openInserts() const { return openInserts_; }
    bool hasChanges() const;
    // Forgets every pending change: the records are again what the store
    // holds (deleted ones come back, changed ones take the values they held
    // when last stored, pending inserts leave as deleted), and the objects
    // stay the same objects. Every record whose state changes is reported as
    // written. It reads nothing, so it cannot fail: before a stored record's
    // first change since the last save its stored values are kept at hand,
    // and the lists that change are read again when next asked for.
    void rollback();
    // A change stored on its own (storeChangeNow()) begins: the records made
    // from stored rows from now on are noted as read for it, until
    // takeBackChange() or changeKept() (nothing else is pending meanwhile).
    void changeBegins();
    // The change is stored: what it read stays, as any read does.
    void changeKept();
    // rollback() for that change, which inserted every pending insert: the
    // records it inserted, and those made from stored rows while it ran, are
    // freed once the event loop turns (after changed() is told), unless
    // something holds one then: a fetch or look-up returned it since, an
    // observer watches it, it changed, it waits in releaseWhenSaved(), or a
    // record kept points at it or holds it in a list. What the change itself was
    // handed does not count (the change is over). A record held stays valid
    // (an insert taken back stays deleted, as after rollback()); a stored
    // record freed is made again when next asked for.
    void takeBackChange();
    // Counts the changes to records that recordInserted, recordRemoved and
    // recordChanged did not name: this context's rollbacks, keys reassigned
    // by a save, and commits to the store file by any other connection (seen
    // when this is called). Equal
    // answers at two times mean every change between them was named.
    qint64 unannouncedChanges();

    // Edits made directly by views are saved by a coalesced automatic save
    // this many milliseconds after the last change; 0 turns it off.
    void setAutosaveInterval(int msec);
    int autosaveInterval() const { return autosaveMsec_; }
    // While reads or the automatic save fail, the context tries again on a
    // growing interval: first after firstMsec, doubling up to maxMsec (by
    // default 1 s and 8 s). Each round saves what waits unsaved (when the
    // automatic save is on) and emits retryReads(); a round that meets no
    // failed read and leaves nothing unsaved emits readsRecovered() and ends
    // the retries until the next failure. Nothing is tried once the store is
    // found damaged. Start-up tries a store it cannot read on the same
    // default intervals.
    static constexpr int defaultRetryFirstMsec = 1000;
    static constexpr int defaultRetryMaxMsec = 8000;
    void setRetryIntervals(int firstMsec, int maxMsec);
    // True from a failed read or automatic save until readsRecovered().
    bool isRetrying() const { return retrying_; }

    // The caller holds record no longer: once it is saved and unchanged the
    // context destroys the object (a later fetch makes a new one for the
    // stored record). Only where that is safe: the record is linked to no
    // other record, has no observers and no fetch or look-up has returned it;
    // otherwise it stays. For records written and then forgotten, such as a
    // log entry per request.
    void releaseWhenSaved(Record* record);
    // Drops the values of saved, unchanged records that were not read since
    // the previous call; they are read again when next asked for.
    void dropUnusedValues();
    // How often dropUnusedValues() runs on its own (0: never). Default 30 s.
    void setValueRetention(int msec);
    // Records whose objects exist, and of those how many hold values read
    // from the store (for tests and measurements).
    qint64 objectCount() const;
    qint64 recordsHoldingValues() const;

    // Reads of the store that failed: questions, look-ups, lists and the
    // values of a record read when first asked for. A property read cannot
    // carry an error (it answers none, and is read again next time), so an
    // answer that must not rest on a read cut short compares the count
    // before and after it. The last reason is SQLite's words.
    quint64 failedReads() const { return failedReads_; }
    QString lastReadError() const { return lastReadError_; }

    QString storePath() const;
    // Whether the store was found damaged while the program runs, shared by
    // every connection to it (see StoreFile::health()): once it is, every
    // save fails and says so, and nothing more is written to the file.
    std::shared_ptr<StoreHealth> storeHealth() const;
    bool isStoreDamaged() const;
    // Starts the walk over every page of the store on a worker with its own
    // read-only connection (once); its finding marks storeHealth().
    void startPageWalk();

    // count consecutive keys for new rows of entity written on another
    // connection (BackgroundInsert): no record of this context takes them.
    // Returns the first; none when the largest stored key cannot be read (a
    // failed read, counted and told; error and code say why), and then no
    // key is handed out.
    std::optional<qint64> reserveKeys(const EntityDescription& entity, qint64 count, QString* error = nullptr,
                                      int* code = nullptr);

Q_SIGNALS:
    // Synchronously, within every write of a property of an attached record.
    void recordChanged(qm::Record* record, int property);
    // Synchronously, for every record inserted (also those inserted with it).
    void recordInserted(qm::Record* record);
    // Synchronously, for every record deleted (cascades included), and for an
    // inserted record that a save merged into the stored record of its
    // unique value.
    void recordRemoved(qm::Record* record);
    // Coalesced: once per turn of the event loop after any change, insert,
    // delete or save. Live queries re-run on it.
    void changed();
    // Coalesced with changed(), just before it: the names of the record types
    // whose records were inserted, deleted or written since the last turn.
    // A save alone names none, so views that watch a type skip the others.
    void entitiesChanged(const QSet<QString>& entityNames);
    void saved();
    // Synchronously, when rows written on another connection have joined the
    // store: keys first to last of entity (their records are made when asked
    // for). Coalesced changed() and entitiesChanged() follow as for inserts.
    void rowsAdded(const qm::EntityDescription* entity, qint64 first, qint64 last);
    void autosaveFailed(const QString& error);
    // A round of retries (see setRetryIntervals()): whatever showed a read
    // that failed reads again now.
    void retryReads();
    // A round of retries met no failed read and nothing waits unsaved after
    // a failure: the store answers again.
    void readsRecovered();
    // The write lock that a save met held by another connection is free
    // (see isWriteLockHeldElsewhere()): what waits for it tries again now.
    // A round of the retries, when they run, comes at once after it.
    void writeLockFreed();
    // At the end of a save that gave new records with temporary keys their
    // stored ones (see insert()): whatever holds records or the records they
    // point at by key reads them again. Counted by unannouncedChanges().
    void keysReassigned();
    // Synchronously, whenever a read of the store failed (see failedReads()):
    // what was being read may be shown incomplete.
    void readFailed(const QString& error);

private:
    friend class Record;
    friend class BackgroundInsert;
    friend class RecordReleaser;
    struct EntityState;
    struct Match;

    EntityState& state(const EntityDescription& e);
    const EntityState& state(const EntityDescription& e) const;
    bool ensureComplete(const EntityDescription& e, QString* error = nullptr);
    Record* materialize(const EntityDescription& e, BackingData&& data);
    // Reads the largest stored key of e once (keys are handed out after it);
    // false, with the read counted and told, when it cannot be read.
    bool knowMaxKey(const EntityDescription& e, QString* error, int* code);
    // Gives the new records with temporary keys the keys after the stored
    // ones (inside the save's transaction); false, with the read's error,
    // when a largest key cannot be read.
    bool assignStoredKeys(QString* error);
    // Tells keysReassigned() once a save that reassigned keys has ended.
    void tellReassignedKeys();
    // Reads what deleting r reaches before anything changes (see remove()).
    bool readDeletion(Record* r, QString* error);
    bool selectRecords(const EntityDescription& e, const QString& sqlTail, const QVariantList& binds,
                       QList<Record*>& out, QString* error);
    // False when the target could not be read: the end keeps its stored key.
    bool resolveToOne(Record* r, const PropertyDescription& p);
    // False (and error) when the stored members could not be read: the list
    // holds the unsaved ones for now and is read whole when next asked for.
    bool loadList(Record* parent, const PropertyDescription& p, QString* error = nullptr);
    void placeList(Record* parent, const PropertyDescription& p, std::vector<Record*>& members, bool added, bool ready);
    void readValue(Record* r, int property);
    bool readAllValues(Record* r);
    void noteWrite(Record* r, int property);
    void markDirty(Record* r);
    QList<Record*> faultBatch(Record* r, const PropertyMask& columns);
    void scheduleChanged(const EntityDescription* changedType = nullptr);
    void deleteRecursive(Record* r);
    // False (and error) when the stored holders of the values cannot be read:
    // nothing is merged then.
    bool applyUniqueMerges(QString* error);
    void mergeInto(Record* from, Record* into);
    void uniqueValueChanged(Record* r, const QVariant& oldValue);
    // failed: set when the store could not be read (no answer, not "none").
    Record* lookupKey(const EntityDescription& e, qint64 key, bool* failed = nullptr);
    void announce(Record* r, int property);
    Record* storedHolder(const EntityDescription& e, const QVariant& value, QString* error);
    std::vector<Record*> unsavedOf(const EntityDescription& e) const;
    // Sets error (and the query must not run) when the unsaved keys cannot be noted.
    QString excludeUnsaved(const EntityDescription& e, QVariantList& binds, QString& error) const;
    bool collectMatches(const EntityDescription& e, const PredicateRef& where, const std::vector<SortKey>& sortBy,
                        std::optional<int> limit, const std::vector<int>& columns, std::vector<Match>& out,
                        QString* error);
    void releaseSaved();
    bool destroyIfSafe(Record* r);
    // Frees the records takeBackChange() took back that nothing holds.
    void freeTakenBack();
    // Whether r, taken back or read for a change taken back, is held by
    // nothing of its own (see takeBackChange()); links aside.
    bool unheldTakenBack(const Record* r) const;
    void handOut(const QList<Record*>& records);
    void takeInRows(const std::vector<AddedRows>& added);
    // Counts a read that failed and tells readFailed().
    void noteReadFailure(const QString& error);
    // A writer is written or gone: runs the save put off for it, and what waited.
    void runPutOffSave();
    // Runs the put-off save (a failure reported through autosaveFailed()
    // when reportFailure), then what waited for it; false when it failed.
    bool savePutOffNow(bool reportFailure, QString* error);
    // Keeps r's values as last stored, before its first change since the
    // last save (stored records only); rollback() puts them back.
    void keepStored(Record* r);
    // The columns of a changed stored record whose values are not those it
    // was kept with (keepStored()): what its update writes. A value written
    // equal to the stored one is not among them; a kept value that was not
    // read, or one not read now, is.
    PropertyMask changedColumns(const Record* r) const;
    // The steps of rollback(): the records set back to their kept values,
    // and each type's state made that of the store again.
    void restoreStored(const std::vector<Record*>& restored);
    void resetStatesToStore();
    // A read or an automatic save failed: retries start (see setRetryIntervals()).
    void startRetries();
    void retryRound();
    // A save met the write lock held by another connection: the store's
    // lock watch waits for it (see StoreFile::watchWriteLock()).
    void watchWriteLock();
    // The lock watch found the lock free (queued from its thread).
    void writeLockFree();

    std::unique_ptr<StoreFile> file_;
    std::vector<const EntityDescription*> types_;
    std::vector<std::unique_ptr<EntityState>> states_;
    std::vector<Record*> inserted_; // pending inserts, in order
    std::vector<Record*> deleted_;  // pending deletions of stored records
    std::vector<Record*> dirty_;    // stored records changed since the last save
    std::vector<Record*> toRelease_;
    std::vector<Record*> takenBack_; // inserts of changes taken back, freed by freeTakenBack()
    bool changeRunning_ = false;     // see changeBegins()
    std::vector<Record*> readForChange_; // made from stored rows while the change runs
    bool changedPending_ = false;
    QSet<QString> changedTypes_;
    // The records a fetch is testing or sorting: what they read is read for all of them.
    struct Scan {
        const EntityDescription* entity = nullptr;
        const QList<Record*>* records = nullptr;
        bool wholeType = false;
    } scan_;
    struct {
        const QList<Record*>* list = nullptr;
        qsizetype next = 0;
    } faultHint_; // where the last batch read from a parent's list ended
    int autosaveMsec_ = 0;
    qint64 unannounced_ = 0;
    std::optional<qint64> fileVersion_; // PRAGMA data_version when last asked
    QTimer autosaveTimer_;
    QTimer retentionTimer_;
    quint32 readRound_ = 1; // the round of reads since the last dropUnusedValues()
    std::vector<BackgroundInsert*> openInserts_; // finished before a save
    bool savePutOff_ = false;                     // asked while a writer was at work
    int saveErrorCode_ = 0;
    qint64 temporaryKey_ = 0; // the last temporary key handed out (see insert())
    bool keysReassigned_ = false;
    quint64 failedReads_ = 0;
    QString lastReadError_;
    QHash<Record*, BackingData> lastStored_; // see keepStored()
    QTimer retryTimer_;
    int retryFirstMsec_ = defaultRetryFirstMsec;
    int retryMaxMsec_ = defaultRetryMaxMsec;
    int retryNextMsec_ = defaultRetryFirstMsec;
    bool retrying_ = false;
    bool autosaveFailing_ = false; // the last automatic save failed
    bool writeLockHeld_ = false;   // see isWriteLockHeldElsewhere()
    int writeLockPatienceMsec_ = defaultWriteLockPatienceMsec;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> afterWrites_;
    std::vector<std::pair<QPointer<QObject>, std::function<void(bool, const QString&)>>> whenSaved_;
};

// Whether any read of a context failed while it was held: code that writes
// or answers from what it read asks failed() before it does (a property read
// that failed answers none, which is no value).
class ReadWatch {
public:
    explicit ReadWatch(const ModelContext* context)
        : context_(context), start_(context ? context->failedReads() : 0)
    {
    }
    bool failed() const { return context_ && context_->failedReads() != start_; }
    // SQLite's words for the last read that failed (empty when none did).
    QString error() const { return failed() ? context_->lastReadError() : QString(); }

private:
    const ModelContext* context_;
    quint64 start_;
};

} // namespace qm
