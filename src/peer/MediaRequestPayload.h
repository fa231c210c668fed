// Payload of "media.request" (desktop to phone): asks for one capture image of
// a contact.
#pragma once

#include "peer/SyncJson.h"

#include <optional>

namespace qm {

struct MediaRequestPayload {
    QUuid eventID;
    QUuid contactSyncID;
    QString fileName;

    friend bool operator==(const MediaRequestPayload&, const MediaRequestPayload&) = default;

    JSONValue toJson() const;
    static std::optional<MediaRequestPayload> fromJson(const JSONValue& value, const QString& path, QString* error);
};

} // namespace qm
