// One JSON-RPC 2.0 request as it arrives on the MCP endpoint; a request
// without id is a notification.
#pragma once

#include "mcp/JSONRPCId.h"
#include "platform/json/JSONValue.h"

#include <QString>
#include <optional>
#include <vector>

namespace qm {

struct JSONRPCRequest {
    QString jsonrpc;
    std::optional<JSONRPCId> id;
    QString method;
    std::optional<JSONValue> params;

    JSONValue toJSONValue() const;
    // Members other than the four are ignored; "id" and "params" may be
    // absent or null (both read as absent); "jsonrpc" may hold any text.
    static std::optional<JSONRPCRequest> fromJSONValue(const JSONValue& v, QString* error = nullptr);
};

// A POST body: one request, or a batch (a JSON array of requests). A batch
// with one malformed element fails as a whole.
struct JSONRPCMessage {
    bool isBatch = false;
    std::vector<JSONRPCRequest> requests;

    static std::optional<JSONRPCMessage> fromJson(const QByteArray& body, QString* error = nullptr);
};

} // namespace qm
