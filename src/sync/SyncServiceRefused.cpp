// Messages from the phone refused for what they hold: a change whose payload
// does not read is told (the footer's line, the import sheet's unreadable
// events); an event list that does not read ends its request with why.
#include "sync/SyncService.h"

#include "sync/IncomingMessage.h"

namespace qm {

namespace {

bool bearsAChange(SyncMessageType type)
{
    switch (type) {
    case SyncMessageType::eventSnapshot:
    case SyncMessageType::deltaContact:
    case SyncMessageType::deltaNote:
    case SyncMessageType::deltaOpportunity:
    case SyncMessageType::deltaReport:
    case SyncMessageType::mediaBlob:
        return true;
    default:
        return false;
    }
}

} // namespace

void SyncService::changeRefused(const SyncEnvelope& envelope, const QString& error,
                                const RefusedSnapshotEvent* snapshotEvent)
{
    if (!bearsAChange(envelope.type)) return;
    QString what = toRaw(envelope.type);
    if (snapshotEvent) {
        const RefusedSnapshotEvent& event = *snapshotEvent;
        if (!event.name.isEmpty()) what += QStringLiteral(" of \"%1\"").arg(event.name);
        if (event.id) refusedSnapshots_.insert(*event.id, error);
    }
    lastRefusedChange_ = what + QStringLiteral(": ") + error;
    Q_EMIT refusedChangesChanged();
}

void SyncService::eventListRefused(const QString& error)
{
    if (!isLoadingEventList_) return;
    setLastSyncError(QStringLiteral("The iPhone's list of events could not be read: %1").arg(error));
    setIsLoadingEventList(false);
}

} // namespace qm
