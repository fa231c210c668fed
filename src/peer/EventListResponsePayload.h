// Payload of "event.list.response" (phone to desktop): the events the phone
// offers, in its order.
#pragma once

#include "peer/SyncJson.h"
#include "peer/EventListItem.h"

#include <optional>

namespace qm {

struct EventListResponsePayload {
    QList<EventListItem> items;

    friend bool operator==(const EventListResponsePayload&, const EventListResponsePayload&) = default;

    JSONValue toJson() const;
    static std::optional<EventListResponsePayload> fromJson(const JSONValue& value, const QString& path, QString* error);
};

} // namespace qm
