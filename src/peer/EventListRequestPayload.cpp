#include "peer/EventListRequestPayload.h"

namespace qm {

SyncJsonValue EventListRequestPayload::toJson() const
{
    return SyncJsonValue(SyncJsonValue::Object{});
}

std::optional<EventListRequestPayload> EventListRequestPayload::fromJson(const SyncJsonValue& value,
                                                                         const QString& path, QString* error)
{
    SyncJsonReader r(value, path, error);
    if (!r.ok())
        return std::nullopt;
    return EventListRequestPayload{};
}

} // namespace qm
