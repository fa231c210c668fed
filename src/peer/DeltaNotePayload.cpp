/*
 * Writes a note payload to a JSON object and reads it back under the same four keys, so a key
 * renamed in one method must be renamed in the other.
 */
#include "peer/DeltaNotePayload.h"

namespace qm {

JSONValue DeltaNotePayload::toJson() const
{
    SyncJsonWriter w;
    w.setUuid("eventID", eventID);
    w.setUuid("contactSyncID", contactSyncID);
    w.setRecord("note", note);
    w.setString("senderName", senderName);
    return w.take();
}

std::optional<DeltaNotePayload> DeltaNotePayload::fromJson(const JSONValue& value, const QString& path, QString* error)
{
    SyncJsonReader r(value, path, error);
    DeltaNotePayload v;
    v.eventID = r.uuid("eventID");
    v.contactSyncID = r.uuid("contactSyncID");
    v.note = r.record<ContactSyncModel::NoteSyncModel>("note");
    v.senderName = r.string("senderName");
    // Asked once, after the last field: a failure in any of them discards the partly filled
    // payload.
    if (!r.ok())
        return std::nullopt;
    return v;
}

} // namespace qm
