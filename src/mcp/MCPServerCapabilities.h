// What the server offers in its "initialize" answer: the tools capability.
#pragma once

#include "mcp/MCPToolsCapability.h"

namespace qm {

struct MCPServerCapabilities {
    std::optional<MCPToolsCapability> tools;

    JSONValue toJSONValue() const;
    static std::optional<MCPServerCapabilities> fromJSONValue(const JSONValue& v, QString* error = nullptr);
};

} // namespace qm
