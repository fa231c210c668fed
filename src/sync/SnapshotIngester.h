// Applies one whole event snapshot from the iPhone to the store in one pass:
// finds or creates the event and brings its fields up to date, matches every
// incoming contact against the event's stored contacts and merges it or
// creates it (with its notes and opportunities), saves once, logs the counts
// and takes over the snapshot's pipeline stages. Main thread only; keeps
// nothing between calls.
//
// A snapshot of an event that the store holds can be made ready in steps:
// the stored records it reaches are read a slice at a time (nothing changes
// meanwhile, and whatever the user changes in between is merged over as it
// stands), then it is merged and saved in one short step as one change.
//
// A snapshot of an event that the store does not hold can also be applied in
// steps: its records are made apart from the store a slice at a time (nothing
// of them is seen meanwhile), then written as new rows in one transaction on
// a connection of their own off the main thread, and join the store together
// when that transaction commits.
#pragma once

#include "peer/EventSnapshotPayload.h"
#include "platform/store/StoredChange.h"

#include <QMetaObject>
#include <QString>
#include <QStringList>

class QObject;
#include <functional>
#include <memory>
#include <vector>

namespace qm {

class BackgroundInsert;
class ContactMatcher;
class Event;
class MergeSession;
class ModelContext;
class PipelineManager;

// A new event being built apart from the store (see SnapshotIngester).
class NewEventBuild {
public:
    // What was built and never joined the store goes with it; a writer that
    // is done is deleted later (this may run inside its written()).
    ~NewEventBuild();
    NewEventBuild(const NewEventBuild&) = delete;
    NewEventBuild& operator=(const NewEventBuild&) = delete;

    bool isComplete() const { return next_ >= snapshot_->contacts.size(); }
    // The write of the built records, once started (see SnapshotIngester::write).
    BackgroundInsert* writer() const { return writer_.get(); }
    const EventSnapshotPayload& snapshot() const { return *snapshot_; }

private:
    friend class SnapshotIngester;
    explicit NewEventBuild(std::shared_ptr<const EventSnapshotPayload> snapshot);

    std::shared_ptr<const EventSnapshotPayload> snapshot_;
    Event* event_ = nullptr; // apart from the store until committed
    QString senderName_;
    std::unique_ptr<MergeSession> session_;
    qsizetype next_ = 0;
    long created_ = 0;
    bool committed_ = false; // the records belong to the writer now
    std::unique_ptr<BackgroundInsert> writer_;
};

// A snapshot of an event that the store holds, being made ready (see
// SnapshotIngester::beginStoredEvent()). It holds no record between steps.
class StoredEventMerge {
public:
    ~StoredEventMerge();
    StoredEventMerge(const StoredEventMerge&) = delete;
    StoredEventMerge& operator=(const StoredEventMerge&) = delete;

    bool isReady() const { return ready_; }
    const EventSnapshotPayload& snapshot() const { return *snapshot_; }

private:
    friend class SnapshotIngester;
    explicit StoredEventMerge(std::shared_ptr<const EventSnapshotPayload> snapshot);
    // Starts indexing the event's stored contacts as they are read, and
    // watching the context: any write, insert, delete or rows joining
    // meanwhile drops the index (the merge makes it afresh).
    void startMatcher(ModelContext* context);
    void dropMatcher();
    // The index of the stored contacts read, when nothing changed since it
    // was begun (none otherwise); the watch ends.
    std::shared_ptr<ContactMatcher> takeMatcher();

    std::shared_ptr<const EventSnapshotPayload> snapshot_;
    // The ids of the snapshot's notes and opportunities, looked up in the
    // store a slice at a time; dropped when a read fails (the merge looks
    // them up again, and is refused when that fails too).
    std::unique_ptr<MergeSession> session_;
    QList<QUuid> noteIds_, opportunityIds_;
    std::shared_ptr<ContactMatcher> matcher_;
    std::vector<QMetaObject::Connection> watch_;
    qsizetype contactsRead_ = 0; // of the event's stored contacts
    qsizetype notesLookedUp_ = 0;
    qsizetype opportunitiesLookedUp_ = 0;
    bool ready_ = false;
};

class SnapshotIngester {
public:
    // The sender name given to the merge: the stored pairing bond's peer
    // display name, or "iPhone" when no bond is stored.
    SnapshotIngester();
    // For tests: another source of the sender name and another pipeline
    // manager than the shared one.
    SnapshotIngester(std::function<QString()> senderName, PipelineManager* pipeline);

    // What came of a snapshot's save: saved, or not with the reason and the
    // store's result code (see ModelContext::lastSaveErrorCode()). snapshot
    // is the one ingested (a copy of it when the save was put off).
    // waitsFor: the condition of the store that passes for which it was not
    // saved (a read made while applying it failed, its save met an I/O
    // error, a full disk, a lock held elsewhere or a read-only file, or an
    // earlier edit's save failed), none when it was saved or not because of
    // what the snapshot holds. setAside: what of a stored snapshot was
    // not stored, one sentence each (a record whose id another record
    // holds, see SyncMergeEngine::mayCreateOpportunity()).
    using Applied = std::function<void(const EventSnapshotPayload& snapshot, bool saved, const QString& saveError,
                                       int saveErrorCode, StoreCondition waitsFor,
                                       const QStringList& setAside)>;
    // Never throws and never stops half-way; the outcome is logged
    // ("Snapshot ingested for …" or "Failed to save snapshot: …") and told
    // to done once the save has run: at once, or later (see below) unless
    // receiver is gone by then (or none was given). The snapshot is applied as a change of its own (see
    // storeChange()): what the context held before is saved first, and a
    // snapshot whose save fails is taken back whole, the store and the
    // context as they were before it, so that it can be asked again. While
    // rows are being written apart the import waits for them (never for the
    // main thread) and runs once they are written. The snapshot counts as
    // applied only once it is stored, and only then are its pipeline stages
    // taken over. One whose matching meets a read of the store that fails
    // changes nothing (its pipeline stages included): it is logged
    // ("Snapshot of … could not be matched: …") and told to done as not
    // saved, with the reason (see MatchReads) and no result code.
    void ingest(const EventSnapshotPayload& snapshot, ModelContext* context, QObject* receiver, Applied done) const;
    // The same, answered at once: true only when the snapshot is stored now;
    // false with the reason in saveError when it could not be matched or a
    // save failed, or when rows are being written apart (the snapshot is
    // then applied once they are written, and the outcome logged then).
    bool ingest(const EventSnapshotPayload& snapshot, ModelContext* context, QString* saveError = nullptr,
                int* saveErrorCode = nullptr) const;
    // ingest() of a snapshot made ready in steps: the same change, whose
    // reads find the stored records read already.
    void ingest(std::shared_ptr<StoredEventMerge> ready, ModelContext* context, QObject* receiver,
                Applied done) const;

    // Stepwise, for an event that the store holds: none otherwise (ingest()
    // it, or build it as a new event).
    std::unique_ptr<StoredEventMerge> beginStoredEvent(std::shared_ptr<const EventSnapshotPayload> snapshot,
                                                       ModelContext* context) const;
    // Reads, for about budgetMs milliseconds (at least one record), what
    // the merge will read: the event's stored contacts with their values
    // and notes, its opportunities, and which of the snapshot's note and
    // opportunity ids the store holds. True once all is read, or a read
    // failed (then ingest() reads again, and refuses the change whole when
    // that fails too).
    bool readSome(StoredEventMerge& merge, ModelContext* context, int budgetMs) const;

    // Stepwise, for an event that the store does not hold: none otherwise,
    // or when the look-up for it could not read the store (ingest() it then).
    std::unique_ptr<NewEventBuild> beginNewEvent(std::shared_ptr<const EventSnapshotPayload> snapshot,
                                                 ModelContext* context) const;
    // Makes contacts (with their notes and opportunities) for about budgetMs
    // milliseconds, at least one; true once every contact is made.
    bool buildSome(NewEventBuild& build, int budgetMs) const;
    // Starts writing the built event (made whole first) as new rows of the
    // store on a worker thread; the writer's written() says when it is done.
    // The writer takes every record made over (or, refusing them, leaves
    // them to the build, which destroys them); the build keeps the writer.
    BackgroundInsert* write(NewEventBuild& build, ModelContext* context) const;
    enum class Written { Stored, Failed, Conflict };
    // Ends the write: the event joins the context whole, and the import ends
    // as ingest() does (the log lines, the pipeline stages). Failed (reason in
    // saveError): nothing of it is stored, nor its pipeline stages taken over. Conflict: a contact, note or
    // opportunity of it is stored already, nothing was written, and the
    // snapshot is to be ingest()ed instead.
    Written finishWrite(NewEventBuild& build, QString* saveError = nullptr, int* saveErrorCode = nullptr) const;

    static QString storedSenderName();

private:
    // The counts of a snapshot's contacts, for its log line.
    struct Counts {
        long created = 0;
        long merged = 0;
        long unchanged = 0;
        QStringList setAside;
    };
    // Matches and merges the snapshot into the context (nothing is saved);
    // false with the reason when a read of the store failed, before
    // anything changed.
    // session: the one made ready in steps, or none for a fresh one.
    // matcher: the event's stored contacts indexed in steps, or none.
    bool apply(const EventSnapshotPayload& snapshot, ModelContext* context, Counts& counts, QString* unread,
               MergeSession* ready = nullptr, std::shared_ptr<ContactMatcher> matcher = {}) const;
    void ingest(std::shared_ptr<const EventSnapshotPayload> kept, std::shared_ptr<StoredEventMerge> ready,
                ModelContext* context, QObject* receiver, Applied done) const;
    static void reportSaved(const EventSnapshotPayload& snapshot, bool saved, const QString& error, long created,
                            long merged, long unchanged);
    void applyPipelineStages(const EventSnapshotPayload& snapshot) const;

    std::function<QString()> senderName_;
    PipelineManager* pipeline_ = nullptr;
};

} // namespace qm
