// The server's name and version as "initialize" announces them.
#pragma once

#include "platform/json/JSONValue.h"

namespace qm {

struct MCPServerInfo {
    QString name;
    QString version;

    JSONValue toJSONValue() const;
    static std::optional<MCPServerInfo> fromJSONValue(const JSONValue& v, QString* error = nullptr);
};

} // namespace qm
