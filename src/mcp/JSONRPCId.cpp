/*
 * Reads and writes an id while keeping its kind, so the text "7" never turns into the number 7 or
 * back.
 */
#include "mcp/JSONRPCId.h"

namespace qm {

std::optional<QString> JSONRPCId::asString() const
{
    if (auto* s = std::get_if<QString>(&v_)) return *s;
    return std::nullopt;
}

std::optional<qint64> JSONRPCId::asInt() const
{
    if (auto* i = std::get_if<qint64>(&v_)) return *i;
    return std::nullopt;
}

JSONValue JSONRPCId::toJSONValue() const
{
    if (auto* s = std::get_if<QString>(&v_)) return JSONValue(*s);
    // The variant has only two kinds, so a value that is not a string holds the integer.
    return JSONValue(std::get<qint64>(v_));
}

std::optional<JSONRPCId> JSONRPCId::fromJSONValue(const JSONValue& v, QString* error)
{
    if (auto s = v.asString()) return JSONRPCId(*s);
    if (auto i = v.asInt()) return JSONRPCId(*i);
    if (error) *error = QStringLiteral("Expected string or int");
    return std::nullopt;
}

} // namespace qm
