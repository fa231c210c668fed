// Serves one TCP connection of the MCP endpoint: reads one HTTP/1.1 request
// (over any number of reads, size-bounded, with a read time-out), checks its
// Origin and Host, answers it once and closes the connection.
#pragma once

#include "mcp/HTTPRequestReader.h"
#include "mcp/HTTPResponse.h"

#include <QObject>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <memory>

class QTcpSocket;

namespace qm {

class MCPRouter;

class MCPConnectionHandler : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultReadTimeoutMs = 10000;
    static constexpr int lingerTimeoutMs = 2000;

    // Takes ownership of the socket. The router is kept alive until the
    // response has been sent, even when the server replaces or drops it.
    MCPConnectionHandler(const QUuid& id, QTcpSocket* socket, std::shared_ptr<MCPRouter> router, quint16 port,
                         QObject* parent = nullptr);
    ~MCPConnectionHandler() override;

    QUuid id() const { return id_; }

    // Called once with id() when the connection has ended, however it ended.
    std::function<void(const QUuid&)> onDisconnect;

    void setReadTimeout(int msec) { readTimeoutMs_ = msec; }
    void setMaxBodyBytes(qint64 bytes) { reader_ = HTTPRequestReader(bytes); }

    // Starts reading.
    void start();
    // Closes the connection at once, without a response.
    void cancel();

private:
    void handleReadyRead();
    void handleTimeout();
    HTTPResponse routeRequest(const HTTPRequest& request);
    HTTPResponse handleJSONRPC(const HTTPRequest& request, const std::optional<QString>& allowedOrigin);
    void sendResponse(const HTTPResponse& response);
    void finishWriting();
    void ended();

    QUuid id_;
    QTcpSocket* socket_;
    std::shared_ptr<MCPRouter> router_;
    quint16 port_;
    HTTPRequestReader reader_;
    QTimer timer_;
    int readTimeoutMs_ = defaultReadTimeoutMs;
    bool responded_ = false;
    bool ended_ = false;
};

} // namespace qm
