/*
 * Turns a content item into its JSON object and reads one back; reading fills only the plain text
 * and leaves writtenText unset.
 */
#include "mcp/MCPContent.h"

namespace qm {

JSONValue MCPContent::toJSONValue() const
{
    JSONValue textValue(text);
    if (writtenText) {
        QByteArray quoted;
        // The two extra bytes are the enclosing quotes: 5 written bytes become a 7-byte string.
        // Nothing is escaped here, so the bytes must already be valid inside a JSON string.
        quoted.reserve(writtenText->size() + 2);
        quoted.append('"').append(*writtenText).append('"');
        textValue = JSONValue::written(std::move(quoted));
    }
    return JSONValue(JSONValue::Object{ { QStringLiteral("type"), JSONValue(type) }, { QStringLiteral("text"), std::move(textValue) } });
}

std::optional<MCPContent> MCPContent::fromJSONValue(const JSONValue& v, QString* error)
{
    const JSONValue* type = v.member(QStringLiteral("type"));
    const JSONValue* text = v.member(QStringLiteral("text"));
    if (!type || !type->isString() || !text || !text->isString()) {
        if (error) *error = QStringLiteral("Expected a content object with \"type\" and \"text\"");
        return std::nullopt;
    }
    return MCPContent{ *type->asString(), *text->asString(), std::nullopt };
}

} // namespace qm
