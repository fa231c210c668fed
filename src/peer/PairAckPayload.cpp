/*
 * Converts the answer to a handshake to and from JSON. Reading takes "accepted" as it stands, so
 * false is still a valid payload and callers must look at the field.
 */
#include "peer/PairAckPayload.h"

namespace qm {

JSONValue PairAckPayload::toJson() const
{
    SyncJsonWriter w;
    w.setString("macDeviceUUID", macDeviceUUID);
    w.setString("macDisplayName", macDisplayName);
    w.setBool("accepted", accepted);
    return w.take();
}

std::optional<PairAckPayload> PairAckPayload::fromJson(const JSONValue& value, const QString& path, QString* error)
{
    SyncJsonReader r(value, path, error);
    PairAckPayload v;
    v.macDeviceUUID = r.string("macDeviceUUID");
    v.macDisplayName = r.string("macDisplayName");
    v.accepted = r.boolean("accepted");
    if (!r.ok())
        return std::nullopt;
    return v;
}

} // namespace qm
