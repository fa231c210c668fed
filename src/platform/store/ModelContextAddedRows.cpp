// Keys for new rows: the largest stored key of a type, read once, keys
// reserved for rows added by another connection, and those rows taken in
// once written.
#include "platform/store/ModelContextInternal.h"
#include "platform/store/StoreFile.h"

namespace qm {

using namespace storedetail;

// ---- keys, and rows written on another connection

bool ModelContext::knowMaxKey(const EntityDescription& e, QString* error, int* code)
{
    EntityState& st = state(e);
    if (st.maxKeyKnown) return true;
    QString err;
    const std::optional<qint64> stored = file_->maxKey(e, &err);
    if (!stored) {
        // No key is guessed: one after nothing would be a stored record's.
        // The next record asks again.
        if (code) *code = file_->lastErrorCode();
        qCWarning(lcStore, "Reading the largest %s key failed: %s", qPrintable(e.name), qPrintable(err));
        if (error) *error = err;
        noteReadFailure(err);
        return false;
    }
    st.maxKey = std::max(st.maxKey, *stored);
    st.maxKeyKnown = true;
    return true;
}

std::optional<qint64> ModelContext::reserveKeys(const EntityDescription& e, qint64 count, QString* error, int* code)
{
    if (!knowMaxKey(e, error, code)) return std::nullopt;
    EntityState& st = state(e);
    const qint64 first = st.maxKey + 1;
    st.maxKey += std::max<qint64>(count, 0);
    return first;
}

void ModelContext::takeInRows(const std::vector<AddedRows>& added)
{
    // The new rows refer only to each other, so no list read so far changes;
    // a whole-type fetch reads them, and look-ups find them in the store.
    for (const AddedRows& a : added) {
        state(*a.entity).complete = false;
        changedTypes_.insert(a.entity->name);
    }
    for (const AddedRows& a : added) Q_EMIT rowsAdded(a.entity, a.first, a.last);
    scheduleChanged();
}

} // namespace qm
