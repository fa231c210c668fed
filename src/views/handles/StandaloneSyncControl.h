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
    QList<QUuid> contactsNeedingDrafts(const QUuid&, QString* = nullptr) const override { return {}; }
    void startBatchGeneration(const QList<QUuid>&, const QUuid&, const QString&) override {}
    void cancelBatchGeneration() override {}
    BatchGenerationState batchGenerationState() const override { return BatchGenerationState::idle(); }

    // Without the service nothing reaches the iPhone: a push fails at once.
    void pushContact(const QUuid& contactID) override;
    PushResult lastPushResult() const override { return push_; }
    void generateFollowUp(const QUuid&, const QString&, const std::optional<QUuid>& = std::nullopt) override {}
    std::optional<QUuid> generatingDraftForContactID() const override { return std::nullopt; }

    void requestEventList() override {}
    QList<EventListItem> availableEvents() const override { return {}; }
    bool isLoadingEventList() const override { return false; }
    void importEvents(const QList<QUuid>&) override {}
    void resetImportState() override {}
    int pendingImportCount() const override { return 0; }
    int totalImportCount() const override { return 0; }
    QStringList importedEventNames() const override { return {}; }
    QStringList failedImportEventNames() const override { return {}; }
    std::optional<QString> lastSyncError() const override { return std::nullopt; }

private:
    PairingControl& pairing_;
    PushResult push_;
};

} // namespace qm
