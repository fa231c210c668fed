/*
 * Converts an error object to and from its JSON form. Reading checks both required members before
 * building anything and reports the first problem found through error, which may be null.
 */
#include "mcp/JSONRPCError.h"

namespace qm {

JSONValue JSONRPCError::toJSONValue() const
{
    JSONValue::Object o{ { QStringLiteral("code"), JSONValue(code) }, { QStringLiteral("message"), JSONValue(message) } };
    if (data) o.emplace(QStringLiteral("data"), *data);
    return JSONValue(std::move(o));
}

std::optional<JSONRPCError> JSONRPCError::fromJSONValue(const JSONValue& v, QString* error)
{
    auto fail = [&](const char* what) -> std::optional<JSONRPCError> {
        if (error) *error = QString::fromLatin1(what);
        return std::nullopt;
    };
    if (!v.isObject()) return fail("Expected an error object");
    const JSONValue* code = v.member(QStringLiteral("code"));
    const JSONValue* message = v.member(QStringLiteral("message"));
    if (!code || !code->isInt()) return fail("Missing or invalid member \"code\"");
    if (!message || !message->isString()) return fail("Missing or invalid member \"message\"");
    // The isInt and isString tests above make these dereferences valid.
    JSONRPCError e{ *code->asInt(), *message->asString(), std::nullopt };
    // A null "data" reads as absent, so it is not written back.
    if (const JSONValue* d = v.member(QStringLiteral("data")); d && !d->isNull()) e.data = *d;
    return e;
}

} // namespace qm
