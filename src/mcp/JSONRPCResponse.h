// One JSON-RPC 2.0 response: the id of the request answered (absent when it
// had none) and exactly one of result and error.
#pragma once

#include "mcp/JSONRPCError.h"
#include "mcp/JSONRPCId.h"
#include "platform/json/JSONValue.h"

#include <optional>

namespace qm {

struct JSONRPCResponse {
    QString jsonrpc = QStringLiteral("2.0");
    std::optional<JSONRPCId> id;
    std::optional<JSONValue> result;
    std::optional<JSONRPCError> error;

    static JSONRPCResponse success(const std::optional<JSONRPCId>& id, JSONValue result)
    {
        return { QStringLiteral("2.0"), id, std::move(result), std::nullopt };
    }
    static JSONRPCResponse failure(const std::optional<JSONRPCId>& id, JSONRPCError error)
    {
        return { QStringLiteral("2.0"), id, std::nullopt, std::move(error) };
    }

    JSONValue toJSONValue() const;
    static std::optional<JSONRPCResponse> fromJSONValue(const JSONValue& v, QString* error = nullptr);
};

} // namespace qm
