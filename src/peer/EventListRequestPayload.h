// Payload of "event.list.request" (desktop to phone): no members. Written as
// the empty JSON object; any JSON object reads as it.
#pragma once

#include "peer/SyncJson.h"

#include <optional>

namespace qm {

struct EventListRequestPayload {
    friend bool operator==(const EventListRequestPayload&, const EventListRequestPayload&) = default;

    JSONValue toJson() const;
    static std::optional<EventListRequestPayload> fromJson(const JSONValue& value, const QString& path,
                                                           QString* error);
};

} // namespace qm
