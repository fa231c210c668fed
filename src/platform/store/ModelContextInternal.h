// What the files of ModelContext share: the per-type state, the answer rows
// of questions, the unique-value index and the store's log category; not
// for use outside src/platform/store.
#pragma once

#include "platform/store/ModelContext.h"

#include <QHash>
#include <QLoggingCategory>
#include <QMultiHash>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVariant>
#include <algorithm>
#include <vector>

namespace qm {

namespace storedetail {

Q_DECLARE_LOGGING_CATEGORY(lcStore)

// The records of one type by their unique value (UUIDs without a text form).
// A value may be held by more than one record while inserts are pending;
// value() gives the one added first.
class UniqueIndex {
public:
    Record* value(const QVariant& v) const
    {
        if (isUuid(v)) return earliest(byUuid_, v.toUuid());
        return earliest(byText_, v.toString());
    }
    // Makes r the only holder of v.
    void insert(const QVariant& v, Record* r)
    {
        if (isUuid(v)) byUuid_.replace(v.toUuid(), r);
        else byText_.replace(v.toString(), r);
    }
    // Adds r as one more holder of v.
    void add(const QVariant& v, Record* r)
    {
        if (isUuid(v)) byUuid_.insert(v.toUuid(), r);
        else byText_.insert(v.toString(), r);
    }
    void removeIf(const QVariant& v, Record* r)
    {
        if (isUuid(v)) byUuid_.remove(v.toUuid(), r);
        else byText_.remove(v.toString(), r);
    }
    void clear()
    {
        byUuid_.clear();
        byText_.clear();
    }

private:
    static bool isUuid(const QVariant& v) { return v.metaType() == QMetaType::fromType<QUuid>(); }
    // Holders of one key come newest first.
    template <class K> static Record* earliest(const QMultiHash<K, Record*>& h, const K& k)
    {
        Record* found = nullptr;
        for (auto [it, end] = h.equal_range(k); it != end; ++it) found = *it;
        return found;
    }
    QMultiHash<QUuid, Record*> byUuid_;
    QMultiHash<QString, Record*> byText_;
};

inline QString keyOrder() { return QStringLiteral(" ORDER BY Z_PK"); }

} // namespace storedetail

struct ModelContext::EntityState {
    bool complete = false; // every stored row has its object
    bool maxKeyKnown = false;
    qint64 maxKey = 0;
    std::vector<Record*> objects; // attached records, stored ones made so far and inserts
    bool objectsSorted = true;    // objects are in key order
    size_t deletedCount = 0;
    QHash<qint64, Record*> byKey;
    storedetail::UniqueIndex byUnique;  // stored records made so far (and inserts once a save has merged them)
    storedetail::UniqueIndex byPending; // pending inserts
    QSet<Record*> owned;
    PropertyMask valueColumns; // attributes read after a record is made
    PropertyMask shortColumns; // of those, the ones read together

    ~EntityState() { qDeleteAll(owned); }

    const std::vector<Record*>& sorted()
    {
        if (!objectsSorted) {
            std::sort(objects.begin(), objects.end(), [](const Record* a, const Record* b) { return a->persistentID() < b->persistentID(); });
            objectsSorted = true;
        }
        return objects;
    }
    void compact()
    {
        if (deletedCount * 2 < objects.size() || deletedCount < 64) return;
        objects.erase(std::remove_if(objects.begin(), objects.end(), [](Record* r) { return r->isDeleted(); }),
                      objects.end());
        deletedCount = 0;
    }
};

// One answer row of a question: a stored row (its key columns when records
// are to be made) or an unsaved record, with the values asked for.
struct ModelContext::Match {
    qint64 key = 0;
    Record* record = nullptr;
    BackingData keys;
    std::vector<QVariant> values; // sort values first, then the columns asked for
};

} // namespace qm
