// Look-ups by unique value, and fetches filtered and sorted in C++.
#include "platform/store/ModelContextInternal.h"
#include "platform/store/StoreFile.h"
#include "platform/store/StoreQuery.h"

#include <sqlite3.h>

namespace qm {

using namespace storedetail;

// ---- look-ups and fetches over records

Record* ModelContext::storedHolder(const EntityDescription& e, const QVariant& value, QString* error)
{
    EntityState& st = state(e);
    // The index can be out of date, so the record's present value decides. Deleted records and
    // pending inserts do not count here: the answer stands for a row of the store.
    auto holds = [&](Record* r) { return r && !r->deleted_ && !r->inserted_ && r->data_.values[size_t(e.uniqueIndex)] == value; };
    if (Record* r = st.byUnique.value(value); holds(r)) return r;
    // A stored row with the value whose record has no object yet (or whose
    // object holds another value now, so the row is out of date).
    const PropertyDescription& p = e.properties[size_t(e.uniqueIndex)];
    QList<Record*> found;
    if (!selectRecords(e, QStringLiteral("WHERE %1 = ?").arg(StoreFile::quoted(p.name)), { StoreFile::sqlValue(p.kind, value) },
                       found, error))
        return nullptr;
    // The row matched in SQL, but its object may hold a newer unsaved value, so it is checked
    // again. No row gives nullptr, which holds() rejects.
    Record* r = found.value(0, nullptr);
    return holds(r) ? r : nullptr;
}

// Asks the index first, then the store, then the pending inserts, so a stored record wins over a
// pending insert with the same value.
Record* ModelContext::findUnique(const EntityDescription& e, const QVariant& value, QString* error)
{
    Q_ASSERT(e.uniqueIndex >= 0);
    if (e.uniqueIndex < 0) return nullptr;
    const EntityState& st = state(e);
    auto holds = [&](Record* r) { return r && !r->deleted_ && r->data_.values[size_t(e.uniqueIndex)] == value; };
    Record* found = nullptr;
    if (Record* r = st.byUnique.value(value); holds(r)) found = r;
    else if (Record* s = storedHolder(e, value, error)) found = s;
    else if (Record* p = st.byPending.value(value); holds(p)) found = p;
    // The mark keeps destroyIfSafe and freeTakenBack from deleting a record the caller may still
    // hold.
    if (found) found->handedOut_ = true;
    return found;
}

QList<Record*> ModelContext::fetchRecords(const EntityDescription& e,
                                          const std::function<bool(const Record*)>& predicate,
                                          const std::function<int(const Record*, const Record*)>& compare,
                                          std::optional<int> limit, QString* error)
{
    return fetchRecords(e, nullptr, predicate, compare, limit, error);
}

QList<Record*> ModelContext::fetchRecords(const EntityDescription& e, const PredicateRef& where,
                                          const std::function<bool(const Record*)>& predicate,
                                          const std::function<int(const Record*, const Record*)>& compare,
                                          std::optional<int> limit, QString* error)
{
    QList<Record*> candidates;
    if (where) {
        // The limit is not passed on: the predicate may turn down candidates and the sort may
        // reorder them, so the cut has to wait until both are done.
        candidates = fetchMatching(e, where, {}, std::nullopt, error);
    } else {
        if (!ensureComplete(e, error)) return {};
        for (Record* r : state(e).sorted())
            if (!r->deleted_) candidates.append(r);
    }
    // What the predicate and the sort read is read for all candidates at once.
    const auto outer = scan_;
    // scan_ points at the local list, so it must be put back before returning. Keeping the outer
    // value lets a predicate that fetches in turn leave the outer scan as it was.
    scan_ = { &e, &candidates, !where };
    QList<Record*> out;
    if (predicate) {
        for (Record* r : std::as_const(candidates))
            if (predicate(r)) out.append(r);
    } else {
        out = candidates;
    }
    if (compare)
        std::stable_sort(out.begin(), out.end(), [&](const Record* a, const Record* b) { return compare(a, b) < 0; });
    scan_ = outer;
    // 0 gives an empty list; a negative limit cuts nothing.
    if (limit && *limit >= 0 && out.size() > *limit) out.resize(*limit);
    handOut(out);
    return out;
}

} // namespace qm
