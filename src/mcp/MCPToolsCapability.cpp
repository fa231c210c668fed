/*
 * Converts the tools capability to JSON and back, where an unset flag is written as an empty
 * object and not as false.
 */
#include "mcp/MCPToolsCapability.h"

namespace qm {

JSONValue MCPToolsCapability::toJSONValue() const
{
    JSONValue::Object o;
    if (listChanged) o.emplace(QStringLiteral("listChanged"), JSONValue(*listChanged));
    return JSONValue(std::move(o));
}

std::optional<MCPToolsCapability> MCPToolsCapability::fromJSONValue(const JSONValue& v, QString* error)
{
    if (!v.isObject()) {
        if (error) *error = QStringLiteral("Expected a capability object");
        return std::nullopt;
    }
    MCPToolsCapability c;
    // Missing and null both leave the flag unset; another non-boolean value is refused.
    if (const JSONValue* l = v.member(QStringLiteral("listChanged")); l && !l->isNull()) {
        if (!l->isBool()) {
            if (error) *error = QStringLiteral("Invalid member \"listChanged\"");
            return std::nullopt;
        }
        c.listChanged = *l->asBool();
    }
    return c;
}

} // namespace qm
