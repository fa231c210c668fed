// Payload of "delta.note" (phone to desktop): one note of the contact with the
// given sync id.
#pragma once

#include "peer/SyncJson.h"
#include "peer/ContactSyncModel.h"

#include <optional>

namespace qm {

struct DeltaNotePayload {
    QUuid eventID;
    QUuid contactSyncID;
    ContactSyncModel::NoteSyncModel note;
    QString senderName;

    friend bool operator==(const DeltaNotePayload&, const DeltaNotePayload&) = default;

    JSONValue toJson() const;
    static std::optional<DeltaNotePayload> fromJson(const JSONValue& value, const QString& path, QString* error);
};

} // namespace qm
