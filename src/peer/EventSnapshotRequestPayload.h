// Payload of "event.snapshot.request" asking for the snapshot of one event.
#pragma once

#include "peer/SyncJson.h"

#include <optional>

namespace qm {

struct EventSnapshotRequestPayload {
    QUuid eventID;

    friend bool operator==(const EventSnapshotRequestPayload&, const EventSnapshotRequestPayload&) = default;

    SyncJsonValue toJson() const;
    static std::optional<EventSnapshotRequestPayload> fromJson(const SyncJsonValue& value, const QString& path, QString* error);
};

} // namespace qm
