// The result of "tools/call": its content items and, for a failed tool, the
// error flag (absent otherwise, never false).
#pragma once

#include "mcp/MCPContent.h"

#include <vector>

namespace qm {

struct MCPToolResult {
    std::vector<MCPContent> content;
    std::optional<bool> isError;

    JSONValue toJSONValue() const;
    static std::optional<MCPToolResult> fromJSONValue(const JSONValue& v, QString* error = nullptr);
};

} // namespace qm
