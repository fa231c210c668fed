// The window's sync control over the sync service: "Sync Now", the sync
// times of the events and the resumption of an unfinished draft batch,
// with records looked up by identifier in the service's store.
#pragma once

#include "views/handles/SyncControl.h"

#include <memory>

namespace qm {

class SyncService;

class SyncServiceControl : public SyncControl {
    Q_OBJECT
public:
    explicit SyncServiceControl(std::unique_ptr<SyncService> service, QObject* parent = nullptr);
    ~SyncServiceControl() override;

    SyncService& service() const { return *service_; }

    void requestFullSync() override;
    QHash<QUuid, QDateTime> eventSyncTimestamps() const override;
    std::optional<IncompleteBatch> incompleteBatch() const override;
    QList<QUuid> contactsNeedingDrafts(const QUuid& eventID) const override;
    void startBatchGeneration(const QList<QUuid>& contactIDs, const QUuid& eventID, const QString& tone) override;

private:
    std::unique_ptr<SyncService> service_;
};

} // namespace qm
