// The sync control used until the sync service is wired in: nothing to
// sync and no batch it could resume (a recorded batch is left for the
// service that can finish it).
#pragma once

#include "views/handles/PairingControl.h"
#include "views/handles/SyncControl.h"

namespace qm {

class StandaloneSyncControl : public SyncControl {
    Q_OBJECT
public:
    explicit StandaloneSyncControl(PairingControl& pairing, QObject* parent = nullptr)
        : SyncControl(parent), pairing_(pairing)
    {
    }

    void requestFullSync() override;
    QHash<QUuid, QDateTime> eventSyncTimestamps() const override { return {}; }
    std::optional<IncompleteBatch> incompleteBatch() const override { return std::nullopt; }
    QList<QUuid> contactsNeedingDrafts(const QUuid&) const override { return {}; }
    void startBatchGeneration(const QList<QUuid>&, const QUuid&, const QString&) override {}

private:
    PairingControl& pairing_;
};

} // namespace qm
