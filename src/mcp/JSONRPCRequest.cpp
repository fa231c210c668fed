/*
 * Turns a POST body into requests, and a request back into JSON. JSONRPCMessage::fromJson parses
 * the text, then passes the value, or each element of an array, to JSONRPCRequest::fromJSONValue,
 * which fills a fresh request and stops at the first member it rejects. The message of whichever
 * step failed reaches the caller through the same error pointer.
 */
#include "mcp/JSONRPCRequest.h"

namespace qm {

JSONValue JSONRPCRequest::toJSONValue() const
{
    JSONValue::Object o{ { QStringLiteral("jsonrpc"), JSONValue(jsonrpc) }, { QStringLiteral("method"), JSONValue(method) } };
    if (id) o.emplace(QStringLiteral("id"), id->toJSONValue());
    if (params) o.emplace(QStringLiteral("params"), *params);
    return JSONValue(std::move(o));
}

std::optional<JSONRPCRequest> JSONRPCRequest::fromJSONValue(const JSONValue& v, QString* error)
{
    auto fail = [&](const QString& what) -> std::optional<JSONRPCRequest> {
        if (error) *error = what;
        return std::nullopt;
    };
    if (!v.isObject()) return fail(QStringLiteral("Expected a request object"));
    JSONRPCRequest r;
    const JSONValue* jsonrpc = v.member(QStringLiteral("jsonrpc"));
    if (!jsonrpc || !jsonrpc->isString()) return fail(QStringLiteral("Missing or invalid member \"jsonrpc\""));
    r.jsonrpc = *jsonrpc->asString();
    const JSONValue* method = v.member(QStringLiteral("method"));
    if (!method || !method->isString()) return fail(QStringLiteral("Missing or invalid member \"method\""));
    r.method = *method->asString();
    // A null id is skipped and leaves the request a notification; an id of another kind, such as
    // true, fails the request.
    if (const JSONValue* id = v.member(QStringLiteral("id")); id && !id->isNull()) {
        QString idError;
        auto parsed = JSONRPCId::fromJSONValue(*id, &idError);
        if (!parsed) return fail(idError);
        r.id = *parsed;
    }
    if (const JSONValue* params = v.member(QStringLiteral("params")); params && !params->isNull()) r.params = *params;
    return r;
}

std::optional<JSONRPCMessage> JSONRPCMessage::fromJson(const QByteArray& body, QString* error)
{
    auto value = JSONValue::fromJson(body, error);
    if (!value) return std::nullopt;
    JSONRPCMessage m;
    if (const JSONValue::Array* items = value->asArray()) {
        // Set by the array form, not by the count: [] gives a batch with no requests, and an array
        // of one is still a batch.
        m.isBatch = true;
        m.requests.reserve(items->size());
        for (const JSONValue& item : *items) {
            auto r = JSONRPCRequest::fromJSONValue(item, error);
            // error already holds the element's message; the requests read so far are dropped with
            // m.
            if (!r) return std::nullopt;
            m.requests.push_back(std::move(*r));
        }
        return m;
    }
    auto r = JSONRPCRequest::fromJSONValue(*value, error);
    if (!r) return std::nullopt;
    m.requests.push_back(std::move(*r));
    return m;
}

} // namespace qm
