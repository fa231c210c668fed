/*
 * Converts an opportunity payload to and from a JSON object, the opportunity itself being a nested
 * record with its own conversion. Both methods must use the same keys, or what one writes the
 * other cannot read.
 */
#include "peer/DeltaOpportunityPayload.h"

namespace qm {

JSONValue DeltaOpportunityPayload::toJson() const
{
    SyncJsonWriter w;
    w.setUuid("eventID", eventID);
    w.setRecord("opportunity", opportunity);
    w.setString("companyName", companyName);
    w.setString("senderName", senderName);
    return w.take();
}

std::optional<DeltaOpportunityPayload> DeltaOpportunityPayload::fromJson(const JSONValue& value, const QString& path, QString* error)
{
    SyncJsonReader r(value, path, error);
    DeltaOpportunityPayload v;
    v.eventID = r.uuid("eventID");
    v.opportunity = r.record<ContactSyncModel::OpportunitySyncModel>("opportunity");
    v.companyName = r.string("companyName");
    v.senderName = r.string("senderName");
    // The reads above run without a check between them, so v must not be used before this one.
    if (!r.ok())
        return std::nullopt;
    return v;
}

} // namespace qm
