// Turns each JSON-RPC request of the MCP endpoint into its response:
// "initialize" (registers the client and opens a session), "tools/list",
// "tools/call" (after the authorization check, logged), "ping", silence for
// "notifications/initialized", and "Method not found" for anything else.
// Clients are known by the name given at "initialize": on the connection
// that carried it, and across connections through the session id that the
// answer to "initialize" hands out, while that session lives (see
// MCPSessionTable).
#pragma once

#include "mcp/JSONRPCRequest.h"
#include "mcp/JSONRPCResponse.h"
#include "mcp/MCPSessionTable.h"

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
    // The answer of a call whose client could not be looked up (error is
    // SQLite's words), and of one whose client's record could not be saved.
    static QString unreadRegisterText(const QString& error);
    static QString unrecordedClientText(const QString& error);

    MCPRouter(std::unique_ptr<MCPToolHandlers> toolHandlers, std::unique_ptr<MCPAuthManager> authManager);
    ~MCPRouter();
    MCPRouter(const MCPRouter&) = delete;
    MCPRouter& operator=(const MCPRouter&) = delete;

    // Never fails; nothing when the request needs no answer.
    std::optional<JSONRPCResponse> handleRequest(const JSONRPCRequest& request, const QUuid& connectionId);

    // Sessions: a request that carries a live session id is attributed to
    // that session's client, and keeps the session alive. False for an
    // unknown, expired or dropped id.
    bool attachSession(const QUuid& connectionId, const QString& sessionId);
    MCPSessionTable& sessions() { return sessions_; }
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

    std::unique_ptr<MCPToolHandlers> toolHandlers_;
    std::unique_ptr<MCPAuthManager> authManager_;
    QHash<QUuid, QString> initializedClients_;   // connection -> client name
    MCPSessionTable sessions_;
    QHash<QUuid, QString> attachedSessions_;     // connection -> client of the session it carried
    QHash<QUuid, QString> issuedSessions_;       // connection -> session opened on it
};

} // namespace qm
