// Payload of "event.snapshot" (phone to desktop): one event with every contact
// and, when the phone sends them, its pipeline stages. Read as one value: one
// bad contact fails the whole payload.
#pragma once

#include "peer/SyncJson.h"
#include "peer/ContactSyncModel.h"
#include "peer/EventSyncModel.h"
#include "peer/PipelineStageSyncModel.h"

#include <optional>

namespace qm {

struct EventSnapshotPayload {
    EventSyncModel event;
    QList<ContactSyncModel> contacts;
    std::optional<QList<PipelineStageSyncModel>> pipelineStages;

    friend bool operator==(const EventSnapshotPayload&, const EventSnapshotPayload&) = default;

    JSONValue toJson() const;
    static std::optional<EventSnapshotPayload> fromJson(const JSONValue& value, const QString& path, QString* error);
};

} // namespace qm
