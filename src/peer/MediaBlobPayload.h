// Payload of "media.blob" (phone to desktop): one capture image with its bytes
// and what the phone knows of it.
#pragma once

#include "peer/SyncJson.h"

#include <optional>

namespace qm {

struct MediaBlobPayload {
    QUuid eventID;
    QUuid contactSyncID;
    QString fileName;
    QByteArray imageData;
    QString mimeType;
    QString captureType;
    QDateTime capturedAt;
    std::optional<QString> caption;
    std::optional<QString> ocrExtractedText;
    std::optional<QString> ocrParsedData;
    std::optional<QString> syncedFrom;

    friend bool operator==(const MediaBlobPayload&, const MediaBlobPayload&) = default;

    JSONValue toJson() const;
    static std::optional<MediaBlobPayload> fromJson(const JSONValue& value, const QString& path, QString* error);
};

} // namespace qm
