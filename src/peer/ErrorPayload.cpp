/*
 * Maps an error message to a JSON object and back; the two methods share their keys.
 */
#include "peer/ErrorPayload.h"

namespace qm {

JSONValue ErrorPayload::toJson() const
{
    SyncJsonWriter w;
    w.setString("code", code);
    w.setString("message", message);
    w.setString("details", details);
    return w.take();
}

std::optional<ErrorPayload> ErrorPayload::fromJson(const JSONValue& value, const QString& path, QString* error)
{
    SyncJsonReader r(value, path, error);
    ErrorPayload v;
    v.code = r.string("code");
    v.message = r.string("message");
    v.details = r.optionalString("details");
    // No payload is returned unless the reader is still ok after all three fields.
    if (!r.ok())
        return std::nullopt;
    return v;
}

} // namespace qm
