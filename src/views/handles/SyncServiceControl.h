// The views' sync control over the sync service: every call and value of
// the handle passed through, with records looked up by identifier in the
// service's store.
#pragma once

#include "views/handles/SyncControl.h"

#include <memory>

namespace qm {

class SyncService;

class SyncServiceControl : public SyncControl {
    Q_OBJECT
public:
    // Takes over the service, which must not be null: the constructor and the methods dereference
    // it without a check.
    explicit SyncServiceControl(std::unique_ptr<SyncService> service, QObject* parent = nullptr);
    ~SyncServiceControl() override;

    // A const control still hands out a service that can be changed. The reference is good only
    // while this control lives, as the control owns the service.
    SyncService& service() const { return *service_; }

    void requestFullSync() override;
    QHash<QUuid, QDateTime> eventSyncTimestamps() const override;
    std::optional<IncompleteBatch> incompleteBatch() const override;
    QList<QUuid> contactsNeedingDrafts(const QUuid& eventID, QString* error = nullptr) const override;
    // Does nothing when the event is not found; contacts not found are left out of the batch.
    void startBatchGeneration(const QList<QUuid>& contactIDs, const QUuid& eventID, const QString& tone) override;
    void cancelBatchGeneration() override;
    BatchGenerationState batchGenerationState() const override;

    // Ignored when the contact or its event is missing, and then no push result follows.
    void pushContact(const QUuid& contactID) override;
    PushResult lastPushResult() const override;
    void generateFollowUp(const QUuid& contactID, const QString& tone,
                          const std::optional<QUuid>& replaceDraftID = std::nullopt) override;
    std::optional<QUuid> generatingDraftForContactID() const override;

    void requestEventList() override;
    QList<EventListItem> availableEvents() const override;
    bool isLoadingEventList() const override;
    void importEvents(const QList<QUuid>& eventIDs) override;
    void resetImportState() override;
    int pendingImportCount() const override;
    int totalImportCount() const override;
    QStringList importedEventNames() const override;
    QStringList failedImportEventNames() const override;
    std::optional<QString> lastSyncError() const override;
    // From here on the overrides replace defaults of SyncControl that report nothing waiting or
    // refused; dropping one would still compile and silently hide the service's answer.
    QList<StoreCondition> phoneChangesWaitFor() const override;
    bool phoneChangesSetAside() const override;
    QString phoneEventsNotKept() const override;
    MessagesKeeping phoneMessagesKeeping() const override;
    QString phoneEventsKeptAside() const override;
    bool asksEventsAgain() const override;
    DeltaJournal::Trouble phoneMessagesTrouble() const override;
    QString phoneChangeRefused() const override;
    QHash<QUuid, QString> phoneEventsRefused() const override;
    int phoneChangesInHand() const override;

private:
    // Destroyed before the QObject base, so the receiver of the forwarded signals still exists
    // while the service is torn down.
    std::unique_ptr<SyncService> service_;
};

} // namespace qm
