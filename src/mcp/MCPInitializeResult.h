// The result of "initialize": protocol version, capabilities, server info.
#pragma once

#include "mcp/MCPServerCapabilities.h"
#include "mcp/MCPServerInfo.h"

namespace qm {

struct MCPInitializeResult {
    QString protocolVersion;
    MCPServerCapabilities capabilities;
    MCPServerInfo serverInfo;

    JSONValue toJSONValue() const;
    static std::optional<MCPInitializeResult> fromJSONValue(const JSONValue& v, QString* error = nullptr);
};

} // namespace qm
