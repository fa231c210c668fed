/*
 * Converts one event of the list to and from a JSON object with matching keys in both directions.
 * Dates and location may be absent, and stay distinct from an empty value in the struct.
 */
#include "peer/EventListItem.h"

namespace qm {

JSONValue EventListItem::toJson() const
{
    SyncJsonWriter w;
    w.setUuid("id", id);
    w.setString("name", name);
    w.setDate("startDate", startDate);
    w.setDate("endDate", endDate);
    w.setString("location", location);
    w.setInteger("contactCount", contactCount);
    return w.take();
}

std::optional<EventListItem> EventListItem::fromJson(const JSONValue& value, const QString& path, QString* error)
{
    SyncJsonReader r(value, path, error);
    EventListItem v;
    v.id = r.uuid("id");
    v.name = r.string("name");
    v.startDate = r.optionalDate("startDate");
    v.endDate = r.optionalDate("endDate");
    v.location = r.optionalString("location");
    v.contactCount = r.integer("contactCount");
    // Covers every read above; one failure rejects the whole item.
    if (!r.ok())
        return std::nullopt;
    return v;
}

} // namespace qm
