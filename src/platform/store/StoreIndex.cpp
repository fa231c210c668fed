/*
 * Keeps the indexes asked for in one process-wide list under a lock, matched by name alone.
 */
#include "platform/store/StoreIndex.h"

#include <QMutex>
#include <QMutexLocker>

namespace qm {

namespace {

QMutex& indexLock()
{
    static QMutex lock;
    return lock;
}

std::vector<StoreIndex>& indexes()
{
    static std::vector<StoreIndex> all;
    return all;
}

} // namespace

void registerStoreIndex(const StoreIndex& index)
{
    QMutexLocker hold(&indexLock());
    for (StoreIndex& existing : indexes()) {
        if (existing.name == index.name) {
            // Overwritten where it stands, so an index asked for again keeps its first place in
            // the order.
            existing = index;
            return;
        }
    }
    indexes().push_back(index);
}

std::vector<StoreIndex> registeredStoreIndexes()
{
    QMutexLocker hold(&indexLock());
    return indexes();
}

} // namespace qm
