/*
 * Carries one event identifier under "eventID" in both directions; reading gives a value only if
 * the reader is ok after taking it.
 */
#include "peer/EventSnapshotRequestPayload.h"

namespace qm {

JSONValue EventSnapshotRequestPayload::toJson() const
{
    SyncJsonWriter w;
    w.setUuid("eventID", eventID);
    return w.take();
}

std::optional<EventSnapshotRequestPayload> EventSnapshotRequestPayload::fromJson(const JSONValue& value, const QString& path, QString* error)
{
    SyncJsonReader r(value, path, error);
    EventSnapshotRequestPayload v;
    v.eventID = r.uuid("eventID");
    if (!r.ok())
        return std::nullopt;
    return v;
}

} // namespace qm
