#include "peer/EventListResponsePayload.h"

namespace qm {

SyncJsonValue EventListResponsePayload::toJson() const
{
    SyncJsonWriter w;
    w.setRecordList("items", items);
    return w.take();
}

std::optional<EventListResponsePayload> EventListResponsePayload::fromJson(const SyncJsonValue& value, const QString& path, QString* error)
{
    SyncJsonReader r(value, path, error);
    EventListResponsePayload v;
    v.items = r.recordList<EventListItem>("items");
    if (!r.ok())
        return std::nullopt;
    return v;
}

} // namespace qm
