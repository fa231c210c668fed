// A sync control for view tests: it records what the views ask of it and
// lets the test set every value the views read, announcing each change as
// the real control does.
#pragma once

#include "views/handles/SyncControl.h"

namespace qmtest {

// Requests are only recorded: none of them changes a value the views read or emits a signal, so a
// test plays the control's answer itself. The setters store first and emit afterwards, so a slot
// that reads back gets the new value. Fields without a setter, such as timestamps, incomplete,
// needing, error and inHand, can be assigned directly, but then no signal is sent.
struct FakeSyncControl : qm::SyncControl {
    // What was asked.
    int fullSyncs = 0;
    QList<QUuid> pushed;
    struct Generation {
        QUuid contactID;
        QString tone;
        // Empty when the view asked for a draft without naming one to replace.
        std::optional<QUuid> replaceDraftID;
    };
    QList<Generation> generated;
    // One inner list per call, in call order: two batches of 3 and 2 contacts give two lists, not
    // one of 5.
    QList<QList<QUuid>> batchesStarted;
    // Only the tone of the latest batch; an earlier one is overwritten.
    QString batchTone;
    int batchCancels = 0;
    int eventListRequests = 0;
    QList<QList<QUuid>> imports;
    int importResets = 0;

    // What the views read.
    QHash<QUuid, QDateTime> timestamps;
    qm::PushResult push;
    std::optional<QUuid> generating;
    std::optional<qm::IncompleteBatch> incomplete;
    QHash<QUuid, QList<QUuid>> needing;
    QString unreadNeeding; // set: the look-up fails with these words
    qm::BatchGenerationState batch;
    QList<qm::EventListItem> events;
    bool loadingList = false;
    int pending = 0;
    int total = 0;
    QStringList imported;
    QStringList failed;
    std::optional<QString> error;
    QString refusedChange;
    QHash<QUuid, QString> refusedEvents;
    int inHand = 0;

    void requestFullSync() override { ++fullSyncs; }
    QHash<QUuid, QDateTime> eventSyncTimestamps() const override { return timestamps; }
    void pushContact(const QUuid& id) override { pushed.append(id); }
    qm::PushResult lastPushResult() const override { return push; }
    void generateFollowUp(const QUuid& id, const QString& tone, const std::optional<QUuid>& replace) override
    {
        generated.append({ id, tone, replace });
    }
    std::optional<QUuid> generatingDraftForContactID() const override { return generating; }
    std::optional<qm::IncompleteBatch> incompleteBatch() const override { return incomplete; }
    // The parameter error hides the field of the same name, which is not touched here. With
    // needing holding two contacts for an event and unreadNeeding empty, both are returned and
    // *error is left as it was; with unreadNeeding set, the list is empty and *error, if given,
    // gets the words. An event not in needing gives an empty list without an error.
    QList<QUuid> contactsNeedingDrafts(const QUuid& e, QString* error = nullptr) const override
    {
        if (!unreadNeeding.isEmpty() && error) *error = unreadNeeding;
        return unreadNeeding.isEmpty() ? needing.value(e) : QList<QUuid>{};
    }
    // The event's id is not recorded, so a test can check the contacts and the tone but not the
    // event.
    void startBatchGeneration(const QList<QUuid>& ids, const QUuid&, const QString& tone) override
    {
        batchesStarted.append(ids);
        batchTone = tone;
    }
    void cancelBatchGeneration() override { ++batchCancels; }
    qm::BatchGenerationState batchGenerationState() const override { return batch; }
    void requestEventList() override { ++eventListRequests; }
    QList<qm::EventListItem> availableEvents() const override { return events; }
    bool isLoadingEventList() const override { return loadingList; }
    void importEvents(const QList<QUuid>& ids) override { imports.append(ids); }
    void resetImportState() override { ++importResets; }
    int pendingImportCount() const override { return pending; }
    int totalImportCount() const override { return total; }
    QStringList importedEventNames() const override { return imported; }
    QStringList failedImportEventNames() const override { return failed; }
    std::optional<QString> lastSyncError() const override { return error; }
    QString phoneChangeRefused() const override { return refusedChange; }
    QHash<QUuid, QString> phoneEventsRefused() const override { return refusedEvents; }
    int phoneChangesInHand() const override { return inHand; }

    void setPush(const qm::PushResult& r)
    {
        push = r;
        Q_EMIT lastPushResultChanged();
    }
    void setGenerating(const std::optional<QUuid>& id)
    {
        generating = id;
        Q_EMIT generatingDraftForContactIDChanged();
    }
    void setBatch(const qm::BatchGenerationState& s)
    {
        batch = s;
        Q_EMIT batchGenerationStateChanged();
    }
    // Both values are in place before the first signal, so a slot on either one sees a matching
    // pair. Leaving out loading also ends a loading state set before.
    void setEvents(const QList<qm::EventListItem>& list, bool loading = false)
    {
        events = list;
        loadingList = loading;
        Q_EMIT availableEventsChanged();
        Q_EMIT isLoadingEventListChanged();
    }
    // Here events is the parameter, not the field the event list is read from; that field stays as
    // it was.
    void setRefused(const QString& change, const QHash<QUuid, QString>& events)
    {
        refusedChange = change;
        refusedEvents = events;
        Q_EMIT phoneChangesRefusedChanged();
    }
    // The numbers are not checked against the names: setImport(1, 3, {"A"}, {"B"}) reads as one
    // pending of three, one imported and one failed, and keeping that consistent is up to the
    // test. One signal covers all four values.
    void setImport(int pendingCount, int totalCount, const QStringList& importedNames, const QStringList& failedNames)
    {
        pending = pendingCount;
        total = totalCount;
        imported = importedNames;
        failed = failedNames;
        Q_EMIT importProgressChanged();
    }
};

} // namespace qmtest
