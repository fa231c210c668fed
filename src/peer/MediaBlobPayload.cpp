/*
 * Converts one image and its details to and from JSON, using the same keys on both sides. The
 * first seven members are required on reading, the last four optional.
 */
#include "peer/MediaBlobPayload.h"

namespace qm {

JSONValue MediaBlobPayload::toJson() const
{
    SyncJsonWriter w;
    w.setUuid("eventID", eventID);
    w.setUuid("contactSyncID", contactSyncID);
    w.setString("fileName", fileName);
    w.setData("imageData", imageData);
    w.setString("mimeType", mimeType);
    w.setString("captureType", captureType);
    w.setDate("capturedAt", capturedAt);
    w.setString("caption", caption);
    w.setString("ocrExtractedText", ocrExtractedText);
    w.setString("ocrParsedData", ocrParsedData);
    w.setString("syncedFrom", syncedFrom);
    return w.take();
}

std::optional<MediaBlobPayload> MediaBlobPayload::fromJson(const JSONValue& value, const QString& path, QString* error)
{
    SyncJsonReader r(value, path, error);
    MediaBlobPayload v;
    v.eventID = r.uuid("eventID");
    v.contactSyncID = r.uuid("contactSyncID");
    v.fileName = r.string("fileName");
    v.imageData = r.data("imageData");
    v.mimeType = r.string("mimeType");
    v.captureType = r.string("captureType");
    v.capturedAt = r.date("capturedAt");
    v.caption = r.optionalString("caption");
    v.ocrExtractedText = r.optionalString("ocrExtractedText");
    v.ocrParsedData = r.optionalString("ocrParsedData");
    v.syncedFrom = r.optionalString("syncedFrom");
    // After a failed read v may be only partly filled, so it leaves this function only when every
    // member was read well.
    if (!r.ok())
        return std::nullopt;
    return v;
}

} // namespace qm
