// Keeps web pages away from the loopback endpoint: a request may carry an
// Origin only when it is a loopback origin, and its Host must name
// 127.0.0.1 or localhost with the server's port (against DNS rebinding).
#pragma once

#include "mcp/HTTPRequest.h"

#include <QString>
#include <optional>

namespace qm {

class MCPRequestGuard {
public:
    // An http or https origin whose host is localhost or a loopback address.
    static bool isLoopbackOrigin(const QString& origin);
    // "127.0.0.1:<port>" or "localhost:<port>", the host in any letter case.
    static bool isAllowedHost(const QString& host, quint16 port);

    // The 403 body when the request must be refused, else nothing.
    static std::optional<QByteArray> refusal(const HTTPRequest& request, quint16 port);
};

} // namespace qm
