// One content item of a tool result; this server sends only "text" items.
#pragma once

#include "platform/json/JSONValue.h"

namespace qm {

struct MCPContent {
    QString type;
    QString text;
    // Instead of text: the text written already as the content of its JSON
    // string (escaped for that place), put into the answer as it stands.
    std::optional<QByteArray> writtenText;

    static MCPContent textItem(const QString& text) { return { QStringLiteral("text"), text, std::nullopt }; }
    static MCPContent writtenTextItem(QByteArray textInString)
    {
        return { QStringLiteral("text"), QString(), std::move(textInString) };
    }

    JSONValue toJSONValue() const;
    static std::optional<MCPContent> fromJSONValue(const JSONValue& v, QString* error = nullptr);
};

} // namespace qm
