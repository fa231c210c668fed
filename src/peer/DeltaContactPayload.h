// Payload of "delta.contact" (both ways): one whole contact of an event, with
// the sender's name and device id.
#pragma once

#include "peer/SyncJson.h"
#include "peer/ContactSyncModel.h"

#include <optional>

namespace qm {

struct DeltaContactPayload {
    QUuid eventID;
    ContactSyncModel contact;
    QString senderName;
    QString senderDeviceID;

    friend bool operator==(const DeltaContactPayload&, const DeltaContactPayload&) = default;

    JSONValue toJson() const;
    static std::optional<DeltaContactPayload> fromJson(const JSONValue& value, const QString& path, QString* error);
};

} // namespace qm
