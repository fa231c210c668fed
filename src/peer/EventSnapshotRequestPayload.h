// Payload of "event.snapshot.request" asking for the snapshot of one event.
#pragma once

#include "peer/SyncJson.h"

#include <optional>

namespace qm {

struct EventSnapshotRequestPayload {
    QUuid eventID;

    friend bool operator==(const EventSnapshotRequestPayload&, const EventSnapshotRequestPayload&) = default;

    JSONValue toJson() const;
    static std::optional<EventSnapshotRequestPayload> fromJson(const JSONValue& value, const QString& path, QString* error);
};

} // namespace qm
