#include "peer/EventSyncModel.h"

namespace qm {

JSONValue EventSyncModel::toJson() const
{
    SyncJsonWriter w;
    w.setUuid("id", id);
    w.setString("name", name);
    w.setDate("eventDate", eventDate);
    w.setDate("startDate", startDate);
    w.setDate("endDate", endDate);
    w.setString("location", location);
    w.setDate("createdAt", createdAt);
    w.setDate("updatedAt", updatedAt);
    w.setString("teamCode", teamCode);
    w.setBool("isAdminDevice", isAdminDevice);
    w.setString("adminDeviceID", adminDeviceID);
    w.setStringList("teamMemberDeviceIDs", teamMemberDeviceIDs);
    w.setBool("isArchived", isArchived);
    w.setString("eventDescription", eventDescription);
    w.setString("eventWebsite", eventWebsite);
    w.setString("ourBoothNumber", ourBoothNumber);
    return w.take();
}

std::optional<EventSyncModel> EventSyncModel::fromJson(const JSONValue& value, const QString& path, QString* error)
{
    SyncJsonReader r(value, path, error);
    EventSyncModel v;
    v.id = r.uuid("id");
    v.name = r.string("name");
    v.eventDate = r.optionalDate("eventDate");
    v.startDate = r.optionalDate("startDate");
    v.endDate = r.optionalDate("endDate");
    v.location = r.optionalString("location");
    v.createdAt = r.date("createdAt");
    v.updatedAt = r.date("updatedAt");
    v.teamCode = r.optionalString("teamCode");
    v.isAdminDevice = r.boolean("isAdminDevice");
    v.adminDeviceID = r.optionalString("adminDeviceID");
    v.teamMemberDeviceIDs = r.stringList("teamMemberDeviceIDs");
    v.isArchived = r.boolean("isArchived");
    v.eventDescription = r.optionalString("eventDescription");
    v.eventWebsite = r.optionalString("eventWebsite");
    v.ourBoothNumber = r.optionalString("ourBoothNumber");
    if (!r.ok())
        return std::nullopt;
    return v;
}

} // namespace qm
