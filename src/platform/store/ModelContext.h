// The one context over the store: an identity map (one object per stored
// record), pending inserts, changes and deletions, fetches that see unsaved
// changes, and save() in one transaction. Confined to the main thread.
#pragma once

#include "platform/store/FetchDescriptor.h"
#include "platform/store/Record.h"

#include <QHash>
#include <QSet>
#include <QObject>
#include <QTimer>
#include <memory>
#include <vector>

namespace qm {

class StoreFile;

class ModelContext : public QObject {
    Q_OBJECT
public:
    ModelContext(std::unique_ptr<StoreFile> file, std::vector<const EntityDescription*> types,
                 QObject* parent = nullptr);
    ~ModelContext() override;

    // Adds a new record; the context takes ownership. Unattached records that
    // it refers to through relationships are inserted with it.
    void insert(Record* record);
    template <class T> T* insertNew(std::unique_ptr<T> record)
    {
        T* r = record.release();
        insert(r);
        return r;
    }

    // Deletes a record, applying the delete rules of its relationship ends.
    // The object stays valid (isDeleted() is true) for the life of the context.
    void remove(Record* record);

    template <class T> QList<T*> fetch(const FetchDescriptor<T>& d = {}, QString* error = nullptr)
    {
        std::function<bool(const Record*)> pred;
        if (d.predicate) pred = [&](const Record* r) { return d.predicate(static_cast<const T*>(r)); };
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
        QList<T*> out;
        for (Record* r : fetchRecords(T::entity(), pred, cmp, d.fetchLimit, error))
            out.append(static_cast<T*>(r));
        return out;
    }

    template <class T> int fetchCount(const FetchDescriptor<T>& d = {}, QString* error = nullptr)
    {
        return int(fetch(FetchDescriptor<T>{ d.predicate, {}, std::nullopt }, error).size());
    }

    // The record of type T whose unique id is id, looked up in the unique
    // index: pending inserts and unsaved changes count, deleted records do
    // not. Null when there is none (or the store cannot be read).
    template <class T> T* find(const QUuid& id, QString* error = nullptr)
    {
        return static_cast<T*>(findUnique(T::entity(), QVariant::fromValue(id), error));
    }
    // The same by a type's unique property of any kind.
    Record* findUnique(const EntityDescription& entity, const QVariant& value, QString* error = nullptr);

    QList<Record*> fetchRecords(const EntityDescription& entity,
                                const std::function<bool(const Record*)>& predicate,
                                const std::function<int(const Record*, const Record*)>& compare,
                                std::optional<int> limit, QString* error = nullptr);

    // Writes all pending changes in one transaction. On failure the
    // transaction is rolled back, the error is returned and the changes stay
    // pending in memory.
    bool save(QString* error = nullptr);
    bool hasChanges() const;
    // Forgets every pending change: the records are again what the store
    // holds (deleted ones come back, changed ones read their stored values
    // again, pending inserts leave as deleted), and the objects stay the same
    // objects. Every record whose state changes is reported as written. False
    // with error set when the store cannot be read; nothing changes then.
    bool rollback(QString* error = nullptr);

    // Edits made directly by views are saved by a coalesced automatic save
    // this many milliseconds after the last change; 0 turns it off.
    void setAutosaveInterval(int msec);
    int autosaveInterval() const { return autosaveMsec_; }

    QString storePath() const;

Q_SIGNALS:
    // Synchronously, within every write of a property of an attached record.
    void recordChanged(qm::Record* record, int property);
    // Coalesced: once per turn of the event loop after any change, insert,
    // delete or save. Live queries re-run on it.
    void changed();
    // Coalesced with changed(), just before it: the names of the record types
    // whose records were inserted, deleted or written since the last turn.
    // A save alone names none, so views that watch a type skip the others.
    void entitiesChanged(const QSet<QString>& entityNames);
    void saved();
    void autosaveFailed(const QString& error);

private:
    friend class Record;
    struct EntityState;

    EntityState& state(const EntityDescription& e);
    const EntityState& state(const EntityDescription& e) const;
    bool ensureLoaded(const EntityDescription& e, QString* error = nullptr);
    void connectLoaded(const EntityDescription& e);
    void noteWrite(Record* r, int property);
    void markDirty(Record* r);
    void fireFault(Record* r);
    void fireFaults(const EntityDescription& e, const QList<Record*>* records);
    QList<Record*> faultBatch(Record* r);
    void scheduleChanged(const EntityDescription* changedType = nullptr);
    void adopt(Record* r);
    void deleteRecursive(Record* r);
    void applyUniqueMerges();
    void mergeInto(Record* from, Record* into);
    void uniqueValueChanged(Record* r, const QVariant& oldValue);
    Record* lookupKey(const EntityDescription& e, qint64 key);
    void announce(Record* r, int property);

    std::unique_ptr<StoreFile> file_;
    std::vector<const EntityDescription*> types_;
    std::vector<std::unique_ptr<EntityState>> states_;
    std::vector<Record*> inserted_; // pending inserts, in order
    std::vector<Record*> deleted_;  // pending deletions of stored records
    std::vector<Record*> dirty_;    // stored records changed since the last save
    bool changedPending_ = false;
    QSet<QString> changedTypes_;
    const EntityDescription* scanning_ = nullptr; // the type whose records a fetch is testing
    struct {
        const QList<Record*>* list = nullptr;
        qsizetype next = 0;
    } faultHint_; // where the last batch read from a parent's list ended
    int autosaveMsec_ = 0;
    QTimer autosaveTimer_;
};

} // namespace qm
