// Rows added by another connection: keys reserved for them, and the rows
// taken in once written.
#include "platform/store/ModelContextInternal.h"
#include "platform/store/StoreFile.h"

namespace qm {

using namespace storedetail;

// ---- rows written on another connection

qint64 ModelContext::reserveKeys(const EntityDescription& e, qint64 count)
{
    EntityState& st = state(e);
    if (!st.maxKeyKnown) {
        QString err;
        st.maxKey = std::max(st.maxKey, file_->maxKey(e, &err));
        st.maxKeyKnown = true;
    }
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
