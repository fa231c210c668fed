/*
 * Converts the list of events to and from a JSON record list under "items"; the list is returned
 * only if the reader is still ok afterwards.
 */
#include "peer/EventListResponsePayload.h"

namespace qm {

JSONValue EventListResponsePayload::toJson() const
{
    SyncJsonWriter w;
    w.setRecordList("items", items);
    return w.take();
}

std::optional<EventListResponsePayload> EventListResponsePayload::fromJson(const JSONValue& value, const QString& path, QString* error)
{
    SyncJsonReader r(value, path, error);
    EventListResponsePayload v;
    v.items = r.recordList<EventListItem>("items");
    if (!r.ok())
        return std::nullopt;
    return v;
}

} // namespace qm
