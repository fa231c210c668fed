/*
 * Converts the capabilities to and from a JSON object in which a missing "tools" member stands for
 * no tools capability.
 */
#include "mcp/MCPServerCapabilities.h"

namespace qm {

JSONValue MCPServerCapabilities::toJSONValue() const
{
    JSONValue::Object o;
    if (tools) o.emplace(QStringLiteral("tools"), tools->toJSONValue());
    return JSONValue(std::move(o));
}

std::optional<MCPServerCapabilities> MCPServerCapabilities::fromJSONValue(const JSONValue& v, QString* error)
{
    if (!v.isObject()) {
        if (error) *error = QStringLiteral("Expected a capabilities object");
        return std::nullopt;
    }
    MCPServerCapabilities c;
    // An empty object and a null "tools" both read as no capability; a present one that can't be
    // read fails the whole object.
    if (const JSONValue* t = v.member(QStringLiteral("tools")); t && !t->isNull()) {
        auto tools = MCPToolsCapability::fromJSONValue(*t, error);
        if (!tools) return std::nullopt;
        c.tools = *tools;
    }
    return c;
}

} // namespace qm
