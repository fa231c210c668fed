// One HTTP/1.1 response of the MCP endpoint: status line, JSON content type,
// length, optional session and cross-origin headers, "Connection: close".
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace qm {

struct HTTPResponse {
    int status = 200;
    QByteArray body;
    std::optional<QString> sessionId;     // "Mcp-Session-Id" header
    std::optional<QString> allowedOrigin; // a loopback origin: CORS headers for it

    static QByteArray reasonPhrase(int status);
    QByteArray toBytes() const;
};

} // namespace qm
