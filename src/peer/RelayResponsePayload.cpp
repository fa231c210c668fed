/*
 * Converts the record to and from a JSON object; reading goes through all four fields and checks
 * the reader once afterwards, so success must be present and boolean, while a missing or null text
 * leaves its optional unset.
 */
#include "peer/RelayResponsePayload.h"

namespace qm {

JSONValue RelayResponsePayload::toJson() const
{
    SyncJsonWriter w;
    w.setBool("success", success);
    w.setString("content", content);
    w.setString("errorMessage", errorMessage);
    w.setString("provider", provider);
    return w.take();
}

std::optional<RelayResponsePayload> RelayResponsePayload::fromJson(const JSONValue& value, const QString& path, QString* error)
{
    SyncJsonReader r(value, path, error);
    RelayResponsePayload v;
    v.success = r.boolean("success");
    v.content = r.optionalString("content");
    v.errorMessage = r.optionalString("errorMessage");
    v.provider = r.optionalString("provider");
    if (!r.ok())
        return std::nullopt;
    return v;
}

} // namespace qm
