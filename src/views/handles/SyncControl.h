// What the views need of the sync service, by record identifier: "Sync Now"
// and the per-event time of the last snapshot (the sidebar's dots); the
// contact push and its result; a single AI draft with the contact it is being
// written for; the batch of AI drafts with its state, progress, cancel and
// resumption; the event list of the iPhone and the import of chosen events
// with its progress and the names of the events imported or failed; the last
// sync error. Every "…Changed" signal follows the value of the same name.
#pragma once

#include "peer/DeltaJournal.h"
#include "peer/EventListItem.h"
#include "sync/SyncService.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace qm {

struct IncompleteBatch {
    QUuid eventID;
    QString tone;
};

using PushResult = SyncService::PushResult;
using BatchGenerationState = SyncService::BatchGenerationState;

class SyncControl : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void requestFullSync() = 0;
    virtual QHash<QUuid, QDateTime> eventSyncTimestamps() const = 0;

    // Contact push.
    virtual void pushContact(const QUuid& contactID) = 0;
    virtual PushResult lastPushResult() const = 0;

    // One AI draft at a time. tone is a raw tone text ("warm", "neutral",
    // "formal"); replaceDraftID names the draft to rewrite.
    virtual void generateFollowUp(const QUuid& contactID, const QString& tone,
                                  const std::optional<QUuid>& replaceDraftID = std::nullopt) = 0;
    virtual std::optional<QUuid> generatingDraftForContactID() const = 0;

    // Batches of AI drafts.
    virtual std::optional<IncompleteBatch> incompleteBatch() const = 0;
    // Identifiers of the event's contacts that still need a draft; none, with
    // error set (SQLite's words), when a read of the store failed.
    virtual QList<QUuid> contactsNeedingDrafts(const QUuid& eventID, QString* error = nullptr) const = 0;
    virtual void startBatchGeneration(const QList<QUuid>& contactIDs, const QUuid& eventID, const QString& tone) = 0;
    virtual void cancelBatchGeneration() = 0;
    virtual BatchGenerationState batchGenerationState() const = 0;

    // The iPhone's event list and the import of chosen events.
    virtual void requestEventList() = 0;
    virtual QList<EventListItem> availableEvents() const = 0;
    virtual bool isLoadingEventList() const = 0;
    virtual void importEvents(const QList<QUuid>& eventIDs) = 0;
    virtual void resetImportState() = 0;
    virtual int pendingImportCount() const = 0;
    virtual int totalImportCount() const = 0;
    virtual QStringList importedEventNames() const = 0;
    virtual QStringList failedImportEventNames() const = 0;

    virtual std::optional<QString> lastSyncError() const = 0;

    // What changes from the iPhone wait for (they apply by themselves once
    // it passes): each condition once, none while nothing waits.
    virtual QList<StoreCondition> phoneChangesWaitFor() const { return {}; }
    // True while changes from the iPhone that were set aside (more than are
    // kept waiting) wait for their events to be sent again.
    virtual bool phoneChangesSetAside() const { return false; }
    // Why the events to ask the iPhone for again could not be saved, while
    // some are not (empty otherwise).
    virtual QString phoneEventsNotKept() const { return {}; }
    // Events are asked of the iPhone again at its next connection (what
    // comes then is its own: no window opens for it).
    virtual bool asksEventsAgain() const { return false; }
    // Where a list of the events to ask the iPhone for again that could not
    // be read whole was kept aside in this run (empty when none was).
    virtual QString phoneEventsKeptAside() const { return {}; }
    // What keeps the iPhone's messages from being kept until they are stored.
    virtual MessagesKeeping phoneMessagesKeeping() const { return {}; }
    // What keeps the messages waiting to be sent to the iPhone from their
    // file: why it cannot be read or they could not be saved, and where a
    // file of them that could not be read whole was kept aside.
    virtual DeltaJournal::Trouble phoneMessagesTrouble() const { return {}; }
    // The last change from the iPhone refused for what it holds in this run
    // (what and why; empty while none was), and the events whose snapshot
    // was refused so, each with why.
    virtual QString phoneChangeRefused() const { return {}; }
    virtual QHash<QUuid, QString> phoneEventsRefused() const { return {}; }
    // How many changes from the iPhone are taken and not yet stored (read,
    // being applied, or waiting): none while nothing is in hand. Not
    // signalled: it moves with every message, so a view looks at it.
    virtual int phoneChangesInHand() const { return 0; }

Q_SIGNALS:
    void eventSyncTimestampsChanged();
    void lastPushResultChanged();
    void generatingDraftForContactIDChanged();
    void batchGenerationStateChanged();
    void availableEventsChanged();
    void isLoadingEventListChanged();
    // Any of the import counts or name lists.
    void importProgressChanged();
    void lastSyncErrorChanged();
    // Any of phoneChangesWaitFor(), phoneChangesSetAside(),
    // phoneEventsNotKept(), phoneEventsKeptAside(), phoneMessagesKeeping()
    // and phoneMessagesTrouble().
    void phoneChangesWaitChanged();
    // phoneChangeRefused() or phoneEventsRefused().
    void phoneChangesRefusedChanged();
};

} // namespace qm
