/*
 * Writes a payload without members as an empty JSON object; reading it back relies solely on the
 * check the reader makes when it is constructed.
 */
#include "peer/EventListRequestPayload.h"

namespace qm {

JSONValue EventListRequestPayload::toJson() const
{
    return JSONValue(JSONValue::Object{});
}

std::optional<EventListRequestPayload> EventListRequestPayload::fromJson(const JSONValue& value,
                                                                         const QString& path, QString* error)
{
    SyncJsonReader r(value, path, error);
    if (!r.ok())
        return std::nullopt;
    return EventListRequestPayload{};
}

} // namespace qm
