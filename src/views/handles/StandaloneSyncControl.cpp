#include "views/handles/StandaloneSyncControl.h"

#include "model/LogCategories.h"

namespace qm {

void StandaloneSyncControl::requestFullSync()
{
    if (pairing_.state() != LinkState::Paired) {
        qCInfo(lcSync, "Cannot sync — not paired");
        return;
    }
    qCInfo(lcSync, "Requesting full sync...");
}

} // namespace qm
