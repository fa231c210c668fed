/*
 * Converts a tool call's result to JSON and back, leaving each content item to MCPContent and
 * keeping the items in order; reading gives either a whole result or none.
 */
#include "mcp/MCPToolResult.h"

namespace qm {

JSONValue MCPToolResult::toJSONValue() const
{
    JSONValue::Array items;
    items.reserve(content.size());
    for (const MCPContent& c : content) items.push_back(c.toJSONValue());
    JSONValue::Object o{ { QStringLiteral("content"), JSONValue(std::move(items)) } };
    if (isError) o.emplace(QStringLiteral("isError"), JSONValue(*isError));
    return JSONValue(std::move(o));
}

std::optional<MCPToolResult> MCPToolResult::fromJSONValue(const JSONValue& v, QString* error)
{
    const JSONValue* content = v.member(QStringLiteral("content"));
    if (!content || !content->isArray()) {
        if (error) *error = QStringLiteral("Missing or invalid member \"content\"");
        return std::nullopt;
    }
    MCPToolResult r;
    for (const JSONValue& item : *content->asArray()) {
        auto c = MCPContent::fromJSONValue(item, error);
        // One unreadable item refuses the whole result, so no caller sees a shortened list.
        if (!c) return std::nullopt;
        r.content.push_back(*c);
    }
    // A null flag counts as absent and leaves isError unset; another non-boolean value refuses the
    // result.
    if (const JSONValue* e = v.member(QStringLiteral("isError")); e && !e->isNull()) {
        if (!e->isBool()) {
            if (error) *error = QStringLiteral("Invalid member \"isError\"");
            return std::nullopt;
        }
        r.isError = *e->asBool();
    }
    return r;
}

} // namespace qm
