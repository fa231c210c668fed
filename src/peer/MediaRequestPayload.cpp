/*
 * Names one image by event, contact and file name, and converts the three members to and from
 * JSON. A failure in any of them shows at the single check after the reads.
 */
#include "peer/MediaRequestPayload.h"

namespace qm {

JSONValue MediaRequestPayload::toJson() const
{
    SyncJsonWriter w;
    w.setUuid("eventID", eventID);
    w.setUuid("contactSyncID", contactSyncID);
    w.setString("fileName", fileName);
    return w.take();
}

std::optional<MediaRequestPayload> MediaRequestPayload::fromJson(const JSONValue& value, const QString& path, QString* error)
{
    SyncJsonReader r(value, path, error);
    MediaRequestPayload v;
    v.eventID = r.uuid("eventID");
    v.contactSyncID = r.uuid("contactSyncID");
    v.fileName = r.string("fileName");
    if (!r.ok())
        return std::nullopt;
    return v;
}

} // namespace qm
