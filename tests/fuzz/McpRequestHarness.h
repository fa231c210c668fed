// One run of arbitrary bytes through the MCP request path: the HTTP request
// reader (fed in pieces whose sizes the first byte chooses), the JSON-RPC
// parsing of the body, and the JSON reader and writer, with the invariants
// that must hold whatever the bytes are. Shared by the fuzzer and the test
// that replays what the fuzzer found.
#pragma once

#include "mcp/HTTPRequestReader.h"
#include "mcp/JSONRPCRequest.h"
#include "mcp/JSONRPCResponse.h"

#include <cstdio>
#include <cstdlib>

namespace qm::fuzz {

inline void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// A value written and read back is the same value.
inline void roundTrip(const JSONValue& v)
{
    const auto text = v.toJson();
    if (!text) return; // a double that is not finite cannot be written
    const auto back = JSONValue::fromJson(*text);
    check(back.has_value(), "written JSON reads back");
    check(*back == v, "written JSON reads back as the same value");
    check(isValidUtf8(*text), "written JSON is UTF-8");
}

inline void runMcpRequestBytes(const char* data, size_t size)
{
    if (size == 0) return;
    const qsizetype piece = qsizetype(static_cast<unsigned char>(data[0]) % 64) + 1;
    const QByteArray bytes(data + 1, qsizetype(size - 1));

    HTTPRequestReader reader(64 * 1024, 4 * 1024);
    HTTPRequestReader::State state = HTTPRequestReader::State::NeedMore;
    for (qsizetype i = 0; i < bytes.size() && state == HTTPRequestReader::State::NeedMore; i += piece)
        state = reader.append(bytes.mid(i, piece));
    if (state == HTTPRequestReader::State::Failed) {
        const int s = reader.failureStatus();
        check(s == 400 || s == 413 || s == 431, "failure status");
        check(JSONValue::fromJson(reader.failureBody()).has_value(), "failure body is JSON");
    }
    if (state == HTTPRequestReader::State::Complete) {
        const QByteArray body = reader.request().body.value_or(QByteArray());
        check(isValidUtf8(body), "a complete body is UTF-8");
        if (auto message = JSONRPCMessage::fromJson(body))
            for (const JSONRPCRequest& r : message->requests) roundTrip(r.toJSONValue());
    }

    // The whole input as a JSON text, and as a request or batch.
    if (auto v = JSONValue::fromJson(bytes)) {
        check(isValidUtf8(bytes), "only UTF-8 reads as JSON");
        roundTrip(*v);
        if (auto r = JSONRPCRequest::fromJSONValue(*v)) roundTrip(r->toJSONValue());
        if (auto r = JSONRPCResponse::fromJSONValue(*v)) roundTrip(r->toJSONValue());
    }
    (void)HTTPRequest::parse(bytes);
}

} // namespace qm::fuzz
