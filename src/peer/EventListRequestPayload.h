// Payload of "event.list.request" (desktop to phone): no members. Written as
// the empty JSON object; any JSON object reads as it.
#pragma once

#include "peer/SyncJson.h"

#include <optional>

namespace qm {

struct EventListRequestPayload {
    friend bool operator==(const EventListRequestPayload&, const EventListRequestPayload&) = default;

    SyncJsonValue toJson() const;
    static std::optional<EventListRequestPayload> fromJson(const SyncJsonValue& value, const QString& path,
                                                           QString* error);
};

} // namespace qm
