/*
 * Converts a response to and from JSON, leaving the id and error parts to their own types. Writing
 * adds just the optional members that are set; reading treats missing and null ones alike and
 * stops at the first member it cannot accept.
 */
#include "mcp/JSONRPCResponse.h"

namespace qm {

JSONValue JSONRPCResponse::toJSONValue() const
{
    JSONValue::Object o{ { QStringLiteral("jsonrpc"), JSONValue(jsonrpc) } };
    if (id) o.emplace(QStringLiteral("id"), id->toJSONValue());
    if (result) o.emplace(QStringLiteral("result"), *result);
    if (error) o.emplace(QStringLiteral("error"), error->toJSONValue());
    return JSONValue(std::move(o));
}

std::optional<JSONRPCResponse> JSONRPCResponse::fromJSONValue(const JSONValue& v, QString* error)
{
    auto fail = [&](const QString& what) -> std::optional<JSONRPCResponse> {
        if (error) *error = what;
        return std::nullopt;
    };
    if (!v.isObject()) return fail(QStringLiteral("Expected a response object"));
    JSONRPCResponse r;
    const JSONValue* jsonrpc = v.member(QStringLiteral("jsonrpc"));
    if (!jsonrpc || !jsonrpc->isString()) return fail(QStringLiteral("Missing or invalid member \"jsonrpc\""));
    r.jsonrpc = *jsonrpc->asString();
    if (const JSONValue* id = v.member(QStringLiteral("id")); id && !id->isNull()) {
        QString idError;
        auto parsed = JSONRPCId::fromJSONValue(*id, &idError);
        if (!parsed) return fail(idError);
        r.id = *parsed;
    }
    if (const JSONValue* result = v.member(QStringLiteral("result")); result && !result->isNull()) r.result = *result;
    // Null counts as absent, so a response with a result beside "error": null reads as a success,
    // with error unset.
    if (const JSONValue* e = v.member(QStringLiteral("error")); e && !e->isNull()) {
        // Collected separately because the caller's pointer may be null; fail passes the text on
        // when it is not.
        QString errorError;
        auto parsed = JSONRPCError::fromJSONValue(*e, &errorError);
        if (!parsed) return fail(errorError);
        r.error = *parsed;
    }
    return r;
}

} // namespace qm
