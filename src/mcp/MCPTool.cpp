/*
 * Converts a catalogue entry to and from the JSON object of a tool listing, carrying the input
 * schema through as it stands.
 */
#include "mcp/MCPTool.h"

namespace qm {

JSONValue MCPTool::toJSONValue() const
{
    return JSONValue(JSONValue::Object{ { QStringLiteral("name"), JSONValue(name) },
                                        { QStringLiteral("description"), JSONValue(description) },
                                        { QStringLiteral("inputSchema"), inputSchema } });
}

std::optional<MCPTool> MCPTool::fromJSONValue(const JSONValue& v, QString* error)
{
    const JSONValue* name = v.member(QStringLiteral("name"));
    const JSONValue* description = v.member(QStringLiteral("description"));
    const JSONValue* schema = v.member(QStringLiteral("inputSchema"));
    // The schema may be anything but null, as its content isn't looked into here; name and
    // description must be strings, though empty ones pass.
    if (!name || !name->isString() || !description || !description->isString() || !schema || schema->isNull()) {
        if (error) *error = QStringLiteral("Expected a tool with \"name\", \"description\" and \"inputSchema\"");
        return std::nullopt;
    }
    return MCPTool{ *name->asString(), *description->asString(), *schema };
}

} // namespace qm
