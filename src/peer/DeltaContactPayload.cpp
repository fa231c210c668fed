/*
 * Writes and reads the payload under the same four keys, so a key changed in one direction has to
 * change in the other.
 */
#include "peer/DeltaContactPayload.h"

namespace qm {

JSONValue DeltaContactPayload::toJson() const
{
    SyncJsonWriter w;
    w.setUuid("eventID", eventID);
    w.setRecord("contact", contact);
    w.setString("senderName", senderName);
    w.setString("senderDeviceID", senderDeviceID);
    return w.take();
}

std::optional<DeltaContactPayload> DeltaContactPayload::fromJson(const JSONValue& value, const QString& path, QString* error)
{
    SyncJsonReader r(value, path, error);
    DeltaContactPayload v;
    v.eventID = r.uuid("eventID");
    v.contact = r.record<ContactSyncModel>("contact");
    v.senderName = r.string("senderName");
    v.senderDeviceID = r.string("senderDeviceID");
    // The four reads are checked together here, so a partly filled v is not returned.
    if (!r.ok())
        return std::nullopt;
    return v;
}

} // namespace qm
