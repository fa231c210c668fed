// What the window needs of the sync service: "Sync Now", the per-event time
// of the last snapshot (the sidebar's dots) and the resumption of an
// unfinished batch of AI drafts.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QUuid>
#include <optional>

namespace qm {

struct IncompleteBatch {
    QUuid eventID;
    QString tone;
};

class SyncControl : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void requestFullSync() = 0;
    virtual QHash<QUuid, QDateTime> eventSyncTimestamps() const = 0;
    virtual std::optional<IncompleteBatch> incompleteBatch() const = 0;
    // Identifiers of the event's contacts that still need a draft.
    virtual QList<QUuid> contactsNeedingDrafts(const QUuid& eventID) const = 0;
    virtual void startBatchGeneration(const QList<QUuid>& contactIDs, const QUuid& eventID, const QString& tone) = 0;

Q_SIGNALS:
    void eventSyncTimestampsChanged();
};

} // namespace qm
