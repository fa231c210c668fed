// Base of every stored record type. A record holds no copies of its property
// values: every read and write goes through its value set (BackingData), and
// every write is reported to the record's observers and to its context, even
// when the new value equals the old one.
#pragma once

#include "platform/store/EntityDescription.h"

#include <QList>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

namespace qm {
// One value of a value set.
struct ValueEntry {
    int property;
    QVariant value;
};
} // namespace qm
// A value moves by its bytes (QVariant does), so making room in the middle of
// a value set is one memmove, not a move of every later value.
Q_DECLARE_TYPEINFO(qm::ValueEntry, Q_RELOCATABLE_TYPE);

namespace qm {

class ModelContext;
class Record;

// One relationship end inside a value set. A to-one end read from the store
// keeps the stored key until the target type is loaded.
//
// A to-many list holds a record exactly when that record's inverse end points
// back and it is not deleted, so adding a record never searches the list.
// Removing one from the middle only counts it as stale; the list drops its
// stale entries the next time it is read or added to.
struct RelationSlot {
    Record* one = nullptr;
    qint64 pendingKey = 0;
    QList<Record*> many;
    int stale = 0;         // entries of many that no longer belong to it
    bool manyReady = true; // false while the list's target type is not loaded
};

// The values of one record that hold something, in property order. A
// property without an entry holds no value (an invalid QVariant), so a record
// read as a fault carries only its unique value, and the rest take memory
// once they are read; optional properties that are none take none.
class ValueSet {
public:
    const QVariant& operator[](size_t property) const;
    void set(int property, QVariant v);
    // Sets a value and returns the one it replaces.
    QVariant exchange(int property, QVariant v);
    // Drops every value but the one of property keep (-1: drops them all).
    void keepOnly(int keep);
    size_t size() const { return entries_.size(); }
    void reserve(size_t n) { entries_.reserve(n); }
    // Calls differs(property) for each property whose value in a is not the
    // one in b: held in one of them only, or of another type, or unequal.
    template <class F> static void forEachDifference(const ValueSet& a, const ValueSet& b, F differs);
    // Whether two values are of one type and equal.
    static bool same(const QVariant& a, const QVariant& b);

private:
    using Entry = ValueEntry;
    QList<Entry>::const_iterator find(int property) const;
    QList<Entry> entries_;
};

template <class F> void ValueSet::forEachDifference(const ValueSet& a, const ValueSet& b, F differs)
{
    // One list shared by both (neither written since it was copied) holds no difference.
    if (a.entries_.constData() == b.entries_.constData()) return;
    auto i = a.entries_.cbegin(), j = b.entries_.cbegin();
    const auto iEnd = a.entries_.cend(), jEnd = b.entries_.cend();
    while (i != iEnd || j != jEnd) {
        if (j == jEnd || (i != iEnd && i->property < j->property)) {
            differs(i->property);
            ++i;
        } else if (i == iEnd || j->property < i->property) {
            differs(j->property);
            ++j;
        } else {
            if (!same(i->value, j->value)) differs(i->property);
            ++i;
            ++j;
        }
    }
}

// One bit per property of a record type.
class PropertyMask {
public:
    bool test(int i) const { return (words_[size_t(i) >> 6] >> (i & 63)) & 1u; }
    void set(int i) { words_[size_t(i) >> 6] |= quint64(1) << (i & 63); }
    void reset(int i) { words_[size_t(i) >> 6] &= ~(quint64(1) << (i & 63)); }
    bool any() const { return (words_[0] | words_[1]) != 0; }
    bool intersects(const PropertyMask& o) const { return ((words_[0] & o.words_[0]) | (words_[1] & o.words_[1])) != 0; }
    PropertyMask operator&(const PropertyMask& o) const { return PropertyMask(words_[0] & o.words_[0], words_[1] & o.words_[1]); }
    PropertyMask operator|(const PropertyMask& o) const { return PropertyMask(words_[0] | o.words_[0], words_[1] | o.words_[1]); }
    PropertyMask without(const PropertyMask& o) const { return PropertyMask(words_[0] & ~o.words_[0], words_[1] & ~o.words_[1]); }
    bool operator==(const PropertyMask&) const = default;
    PropertyMask() = default;

private:
    PropertyMask(quint64 a, quint64 b) : words_{ a, b } {}
    quint64 words_[2] = { 0, 0 };
};
static_assert(maxPropertyCount <= 128);

struct BackingData {
    ValueSet values;                     // attribute values; relationships are kept apart
    std::vector<RelationSlot> relations; // one per relationship end
    qint64 key = 0;                      // the store's persistent identifier, 0 before insert
    PropertyMask unread;                 // attributes not read from the store yet

    bool isFault() const { return unread.any(); }
    static BackingData create(const EntityDescription& entity);
};

using RecordObserver = std::function<void(Record* record, int property)>;

// Collects the (record, property) pairs read while it is active, so that a
// view can re-render when exactly those change.
class ObservationScope {
public:
    ObservationScope();
    ~ObservationScope();
    ObservationScope(const ObservationScope&) = delete;
    ObservationScope& operator=(const ObservationScope&) = delete;

    struct Access {
        const Record* record;
        int property;
        bool operator==(const Access&) const = default;
    };
    const std::vector<Access>& accesses() const { return accesses_; }
    bool contains(const Record* r, int property) const;

private:
    friend class Record;
    static void noteAccess(const Record* r, int property);
    std::vector<Access> accesses_;
    ObservationScope* outer_;
};

class Record {
public:
    virtual ~Record();
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    const EntityDescription& entityDescription() const { return *entity_; }
    ModelContext* modelContext() const { return context_; }
    bool isDeleted() const { return deleted_; }
    // The store's identifier of this record; 0 until it is inserted.
    qint64 persistentID() const { return data_.key; }

    // Observers hear of every write of every property of this record.
    int addObserver(RecordObserver observer);
    void removeObserver(int token);

    // Generic access by property index; the typed accessors use these.
    QVariant value(int property) const;
    void setValue(int property, const QVariant& v);
    Record* relatedRecord(int property) const;
    void setRelatedRecord(int property, Record* target);
    const QList<Record*>& relatedRecords(int property) const;
    void setRelatedRecords(int property, const QList<Record*>& targets);
    void appendRelated(int property, Record* target);
    void removeRelated(int property, Record* target);

    // Read by name, for generic code (tests, tables of columns).
    QVariant valueForKey(const QString& name) const;
    // Whether an attribute's value is in memory (read, written, or new);
    // false while it is still on disk.
    bool holdsValue(int property) const { return !data_.unread.test(property); }

    // The value set; the store reads and replaces it, nothing else should.
    BackingData& persistentBackingData()
    {
        fire();
        return data_;
    }

protected:
    explicit Record(const EntityDescription& entity);            // declared defaults applied
    Record(const EntityDescription& entity, BackingData&& data); // made from stored data

    template <class T> static QList<T*> castList(const QList<Record*>& in)
    {
        QList<T*> out;
        out.reserve(in.size());
        for (Record* r : in) out.append(reinterpret_cast<T*>(r)); // T derives only from Record
        return out;
    }
    template <class T> static QList<Record*> uncastList(const QList<T*>& in)
    {
        QList<Record*> out;
        out.reserve(in.size());
        for (T* r : in) out.append(reinterpret_cast<Record*>(r));
        return out;
    }

private:
    friend class ModelContext;
    friend class PredicateEvaluator;
    friend class BackgroundInsert;
    void noteRead(int property) const;
    // Reads every attribute value that is still on disk.
    void fire() const;
    // The stored value of an attribute, read from the store when needed;
    // no observer hears of the read.
    const QVariant& peek(int property) const;
    void notifyWrite(int property);
    void ensureListReady(int property) const;
    // The to-many list of property, loaded and without stale entries.
    QList<Record*>& currentList(int property) const;
    bool holdsInList(int property, const Record* child) const;
    // Low-level relationship edits that keep the inverse end consistent.
    void linkToOne(int property, Record* target, bool notifyInverse);
    void unlinkFromList(int property, Record* target);

    const EntityDescription* entity_;
    BackingData data_;
    ModelContext* context_ = nullptr;
    bool deleted_ = false;
    bool stored_ = false;    // a row exists in the store file
    bool dirty_ = false;     // changed since the last save
    bool inserted_ = false;  // inserted and not yet saved
    bool handedOut_ = false; // a fetch or look-up has returned it
    bool releaseWhenSaved_ = false;
    quint32 readStamp_ = 0;  // the context's read round of the latest read
    struct ObserverEntry { int token; RecordObserver fn; };
    std::unique_ptr<std::vector<ObserverEntry>> observers_;
    int nextObserverToken_ = 1;
};

} // namespace qm
