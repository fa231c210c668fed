// One content item of a tool result; this server sends only "text" items.
#pragma once

#include "platform/json/JSONValue.h"

namespace qm {

struct MCPContent {
    QString type;
    QString text;

    static MCPContent textItem(const QString& text) { return { QStringLiteral("text"), text }; }

    JSONValue toJSONValue() const;
    static std::optional<MCPContent> fromJSONValue(const JSONValue& v, QString* error = nullptr);
};

} // namespace qm
