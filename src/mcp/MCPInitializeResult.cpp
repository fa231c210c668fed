/*
 * Builds the JSON object of an "initialize" result and reads it back, leaving the two nested
 * objects to their own types.
 */
#include "mcp/MCPInitializeResult.h"

namespace qm {

JSONValue MCPInitializeResult::toJSONValue() const
{
    return JSONValue(JSONValue::Object{ { QStringLiteral("protocolVersion"), JSONValue(protocolVersion) },
                                        { QStringLiteral("capabilities"), capabilities.toJSONValue() },
                                        { QStringLiteral("serverInfo"), serverInfo.toJSONValue() } });
}

std::optional<MCPInitializeResult> MCPInitializeResult::fromJSONValue(const JSONValue& v, QString* error)
{
    const JSONValue* version = v.member(QStringLiteral("protocolVersion"));
    const JSONValue* caps = v.member(QStringLiteral("capabilities"));
    const JSONValue* info = v.member(QStringLiteral("serverInfo"));
    // Only the version's type is checked here; the other two need merely be present, since their
    // own readers judge their shape.
    if (!version || !version->isString() || !caps || !info) {
        if (error) *error = QStringLiteral("Expected \"protocolVersion\", \"capabilities\" and \"serverInfo\"");
        return std::nullopt;
    }
    // Both parts are read before either is checked, with the same error string, and one bad part
    // rejects the whole result.
    auto c = MCPServerCapabilities::fromJSONValue(*caps, error);
    auto i = MCPServerInfo::fromJSONValue(*info, error);
    if (!c || !i) return std::nullopt;
    return MCPInitializeResult{ *version->asString(), *c, *i };
}

} // namespace qm
