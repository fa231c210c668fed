/*
 * Converts a relay request to and from JSON, with the request type travelling as a raw text.
 * Reading looks that text up through fromRaw, and an unknown type fails the whole payload just as
 * a bad member does.
 */
#include "peer/RelayRequestPayload.h"

namespace qm {

QString RelayRequestPayload::toRaw(RelayType type)
{
    switch (type) {
    case RelayType::aiGenerate: return QStringLiteral("ai.generate");
    case RelayType::aiSummarize: return QStringLiteral("ai.summarize");
    case RelayType::crmPush: return QStringLiteral("crm.push");
    }
    return QString();
}

std::optional<RelayRequestPayload::RelayType> RelayRequestPayload::fromRaw(const QString& raw)
{
    // A new relay type must join this list as well as the switch in toRaw, or it could be written
    // but not read back.
    for (RelayType t : {RelayType::aiGenerate, RelayType::aiSummarize, RelayType::crmPush}) {
        if (toRaw(t) == raw)
            return t;
    }
    return std::nullopt;
}

JSONValue RelayRequestPayload::toJson() const
{
    SyncJsonWriter w;
    w.setString("requestType", toRaw(requestType));
    w.setString("provider", provider);
    w.setString("prompt", prompt);
    w.setStringMap("options", options);
    w.setUuidList("contactIDs", contactIDs);
    return w.take();
}

std::optional<RelayRequestPayload> RelayRequestPayload::fromJson(const JSONValue& value, const QString& path,
                                                                 QString* error)
{
    SyncJsonReader r(value, path, error);
    RelayRequestPayload v;
    const QString rawType = r.string("requestType");
    // The lookup runs only on a text that was read, so a missing requestType is not also reported
    // as an unknown type. A text such as "ai.other" does fail here.
    if (r.ok()) {
        if (std::optional<RelayType> t = fromRaw(rawType))
            v.requestType = *t;
        else
            r.fail(QStringLiteral("requestType"), QStringLiteral("unknown relay type \"%1\"").arg(rawType));
    }
    v.provider = r.optionalString("provider");
    v.prompt = r.string("prompt");
    v.options = r.optionalStringMap("options");
    v.contactIDs = r.optionalUuidList("contactIDs");
    // Catches the unknown type above as well as any failed read.
    if (!r.ok())
        return std::nullopt;
    return v;
}

} // namespace qm
