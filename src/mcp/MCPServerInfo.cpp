/*
 * Converts the name and version pair to and from a JSON object, reading one back only when both
 * are strings.
 */
#include "mcp/MCPServerInfo.h"

namespace qm {

JSONValue MCPServerInfo::toJSONValue() const
{
    return JSONValue(JSONValue::Object{ { QStringLiteral("name"), JSONValue(name) }, { QStringLiteral("version"), JSONValue(version) } });
}

std::optional<MCPServerInfo> MCPServerInfo::fromJSONValue(const JSONValue& v, QString* error)
{
    const JSONValue* name = v.member(QStringLiteral("name"));
    const JSONValue* version = v.member(QStringLiteral("version"));
    // Empty strings pass, since presence and type are what is checked; the dereferences below rely
    // on that check.
    if (!name || !name->isString() || !version || !version->isString()) {
        if (error) *error = QStringLiteral("Expected server info with \"name\" and \"version\"");
        return std::nullopt;
    }
    return MCPServerInfo{ *name->asString(), *version->asString() };
}

} // namespace qm
