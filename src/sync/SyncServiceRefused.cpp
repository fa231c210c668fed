// Messages from the phone refused for what they hold: a change whose payload
// does not read is told (the footer's line, the import sheet's unreadable
// events); an event list that does not read ends its request with why.
#include "sync/SyncService.h"

#include "peer/SyncJson.h"

namespace qm {

namespace {

// The event a snapshot's payload names, by id and by name, as far as they
// read.
struct RefusedSnapshotEvent {
    std::optional<QUuid> id;
    QString name;
};

RefusedSnapshotEvent eventOfRefusedSnapshot(const QByteArray& payload)
{
    RefusedSnapshotEvent out;
    const std::optional<JSONValue> value = SyncJson::parse(payload);
    const JSONValue* event = value ? value->member(QLatin1StringView("event")) : nullptr;
    if (!event) return out;
    const JSONValue* id = event->member(QLatin1StringView("id"));
    if (id && id->isString()) out.id = SyncJson::parseUuid(id->utf8());
    const JSONValue* name = event->member(QLatin1StringView("name"));
    if (name && name->type() == JSONValue::Type::String) out.name = name->toString();
    return out;
}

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

void SyncService::changeRefused(const SyncEnvelope& envelope, const QString& error)
{
    if (!bearsAChange(envelope.type)) return;
    QString what = toRaw(envelope.type);
    if (envelope.type == SyncMessageType::eventSnapshot) {
        const RefusedSnapshotEvent event = eventOfRefusedSnapshot(envelope.payload);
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
