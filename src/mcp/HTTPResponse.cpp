/*
 * Serialises a response into one byte string, head then body, choosing the reason text from the
 * status; optional fields left unset add no lines.
 */
#include "mcp/HTTPResponse.h"

namespace qm {

QByteArray HTTPResponse::reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    default: return "Error";
    }
}

QByteArray HTTPResponse::toBytes() const
{
    QByteArray out;
    out.reserve(256 + body.size());
    out += "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    out += "Content-Type: application/json\r\n";
    // Counts bytes, not characters: an "é" encoded as UTF-8 in the body counts as two.
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (sessionId) out += "Mcp-Session-Id: " + sessionId->toLatin1() + "\r\n";
    if (allowedOrigin) {
        out += "Access-Control-Allow-Origin: " + allowedOrigin->toUtf8() + "\r\n";
        out += "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n";
        out += "Access-Control-Allow-Headers: Content-Type, Mcp-Session-Id, Mcp-Protocol-Version\r\n";
        out += "Access-Control-Expose-Headers: Mcp-Session-Id\r\n";
        // The allowed origin can differ between requests, so a cache must not reuse this answer
        // for another origin.
        out += "Vary: Origin\r\n";
    }
    out += "Connection: close\r\n\r\n";
    out += body;
    return out;
}

} // namespace qm
