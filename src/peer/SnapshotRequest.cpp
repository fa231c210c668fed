/*
 * Builds the id-to-timestamp map from a list of events and converts it to and from JSON, where the
 * map is a required object of strings whose keys and dates are not checked on reading.
 */
#include "peer/SnapshotRequest.h"

#include "platform/UuidText.h"

namespace qm {

SnapshotRequest SnapshotRequest::fromEvents(const QList<std::pair<QUuid, QDateTime>>& idsAndUpdatedAt)
{
    SnapshotRequest r;
    // A date that cannot be formatted is stored as an empty string, so its event's id still
    // appears in the map.
    for (const auto& [id, updatedAt] : idsAndUpdatedAt)
        r.eventTimestamps.insert(uuidText(id), SyncJson::formatDate(updatedAt).value_or(QString()));
    return r;
}

SyncJsonValue SnapshotRequest::toJson() const
{
    SyncJsonWriter w;
    w.setStringMap("eventTimestamps", eventTimestamps);
    return w.take();
}

std::optional<SnapshotRequest> SnapshotRequest::fromJson(const SyncJsonValue& value, const QString& path,
                                                         QString* error)
{
    SyncJsonReader r(value, path, error);
    SnapshotRequest v;
    v.eventTimestamps = r.stringMap("eventTimestamps");
    if (!r.ok())
        return std::nullopt;
    return v;
}

} // namespace qm
