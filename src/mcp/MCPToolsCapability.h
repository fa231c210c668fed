// The "tools" capability of the server: whether it announces catalogue changes.
#pragma once

#include "platform/json/JSONValue.h"

namespace qm {

struct MCPToolsCapability {
    std::optional<bool> listChanged;

    JSONValue toJSONValue() const;
    static std::optional<MCPToolsCapability> fromJSONValue(const JSONValue& v, QString* error = nullptr);
};

} // namespace qm
