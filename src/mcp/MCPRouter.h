// Turns each JSON-RPC request of the MCP endpoint into its response:
// "initialize" (registers the client and opens a session), "tools/list",
// "tools/call" (after the authorization check, logged), "ping", silence for
// "notifications/initialized", and "Method not found" for anything else.
// Clients are known by the name given at "initialize": on the connection
// that carried it, and across connections through the session id that the
// answer to "initialize" hands out.
#pragma once

#include "mcp/JSONRPCRequest.h"
#include "mcp/JSONRPCResponse.h"

#include <QHash>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

namespace qm {

class MCPAuthManager;
class MCPToolHandlers;

class MCPRouter {
public:
    static inline const QString fallbackClientName = QStringLiteral("Unknown Client");
    static inline const QString protocolVersion = QStringLiteral("2025-03-26");
    static inline const QString serverName = QStringLiteral("Quillmere MCP");
    static inline const QString serverVersion = QStringLiteral("1.0");
    static inline const QString refusedCallText = QStringLiteral("{\"error\":\"Access denied. Client has been revoked.\"}");

    MCPRouter(std::unique_ptr<MCPToolHandlers> toolHandlers, std::unique_ptr<MCPAuthManager> authManager);
    ~MCPRouter();
    MCPRouter(const MCPRouter&) = delete;
    MCPRouter& operator=(const MCPRouter&) = delete;

    // Never fails; nothing when the request needs no answer.
    std::optional<JSONRPCResponse> handleRequest(const JSONRPCRequest& request, const QUuid& connectionId);

    // Sessions: a request that carries a known session id is attributed to
    // that session's client.
    bool hasSession(const QString& sessionId) const { return sessions_.contains(sessionId); }
    std::optional<QString> sessionClientName(const QString& sessionId) const;
    void attachSession(const QUuid& connectionId, const QString& sessionId);
    // The session opened by the latest "initialize" on this connection.
    std::optional<QString> issuedSession(const QUuid& connectionId) const;
    // Forgets what was kept for a connection that has ended.
    void connectionEnded(const QUuid& connectionId);

    // The client that a "tools/call" on this connection is attributed to.
    QString clientNameFor(const QUuid& connectionId) const;

    const QHash<QUuid, QString>& initializedClients() const { return initializedClients_; }
    MCPToolHandlers& toolHandlers() { return *toolHandlers_; }
    MCPAuthManager& authManager() { return *authManager_; }

private:
    JSONRPCResponse handleInitialize(const JSONRPCRequest& request, const QUuid& connectionId);
    JSONRPCResponse handleToolsList(const JSONRPCRequest& request);
    JSONRPCResponse handleToolsCall(const JSONRPCRequest& request, const QUuid& connectionId);
    static QString newSessionId();

    std::unique_ptr<MCPToolHandlers> toolHandlers_;
    std::unique_ptr<MCPAuthManager> authManager_;
    QHash<QUuid, QString> initializedClients_;   // connection -> client name
    QHash<QString, QString> sessions_;           // session id -> client name
    QHash<QUuid, QString> attachedSessions_;     // connection -> session id it carried
    QHash<QUuid, QString> issuedSessions_;       // connection -> session opened on it
};

} // namespace qm
