// The error object of a JSON-RPC response, with the four codes this server
// uses.
#pragma once

#include "platform/json/JSONValue.h"

#include <QString>
#include <optional>

namespace qm {

// An aggregate that the functions below fill by position, so the order code, message, data must
// stay as it is.
struct JSONRPCError {
    qint64 code = 0;
    QString message;
    std::optional<JSONValue> data;

    // The values are fixed by JSON-RPC 2.0 and clients may match on them, so they must not change.
    static constexpr qint64 parseErrorCode = -32700;
    static constexpr qint64 methodNotFoundCode = -32601;
    static constexpr qint64 invalidParamsCode = -32602;
    static constexpr qint64 internalErrorCode = -32603;

    // Each of these pairs a code with a fixed text and leaves data unset; a caller with more
    // detail can set it on the returned copy.
    static JSONRPCError parseError() { return { parseErrorCode, QStringLiteral("Parse error"), std::nullopt }; }
    static JSONRPCError methodNotFound() { return { methodNotFoundCode, QStringLiteral("Method not found"), std::nullopt }; }
    static JSONRPCError invalidParams() { return { invalidParamsCode, QStringLiteral("Invalid params"), std::nullopt }; }
    static JSONRPCError internalError() { return { internalErrorCode, QStringLiteral("Internal error"), std::nullopt }; }

    JSONValue toJSONValue() const;
    static std::optional<JSONRPCError> fromJSONValue(const JSONValue& v, QString* error = nullptr);
};

} // namespace qm
