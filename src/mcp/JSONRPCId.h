// The id of a JSON-RPC request: a string or a signed 64-bit integer, sent
// back to the client in the form in which it came.
#pragma once

#include "platform/json/JSONValue.h"

#include <QString>
#include <optional>
#include <variant>

namespace qm {

class JSONRPCId {
public:
    JSONRPCId(const QString& s) : v_(s) {}
    JSONRPCId(qint64 i) : v_(i) {}
    JSONRPCId(int i) : v_(qint64(i)) {}

    bool isString() const { return std::holds_alternative<QString>(v_); }
    std::optional<QString> asString() const;
    std::optional<qint64> asInt() const;

    // The string "1" and the integer 1 differ.
    bool operator==(const JSONRPCId& o) const { return v_ == o.v_; }

    JSONValue toJSONValue() const;
    // A string, else an integer (7.0 counts as 7); anything else fails with
    // "Expected string or int".
    static std::optional<JSONRPCId> fromJSONValue(const JSONValue& v, QString* error = nullptr);

private:
    std::variant<QString, qint64> v_;
};

} // namespace qm
