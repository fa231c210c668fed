// Serves one TCP connection of the MCP endpoint: reads one HTTP/1.1 request
// (over any number of reads, size-bounded, with a read time-out), checks its
// Origin and Host, answers it once and closes the connection. It knows no
// router: a JSON-RPC POST goes to onJsonRpc, and respond() sends its answer
// (the server runs connections on its I/O thread and routes on the main
// thread).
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

class MCPConnectionHandler : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultReadTimeoutMs = 10000;
    static constexpr int lingerTimeoutMs = 2000;

    // Takes ownership of the socket.
    MCPConnectionHandler(const QUuid& id, QTcpSocket* socket, quint16 port, QObject* parent = nullptr);
    ~MCPConnectionHandler() override;

    QUuid id() const { return id_; }

    // Called once with id() when the connection has ended, however it ended.
    std::function<void(const QUuid&)> onDisconnect;
    // Called once with a checked "POST /mcp" request and the Origin it came
    // with (only a browser's request has one); its answer goes to respond().
    std::function<void(const QUuid&, const HTTPRequest&, const std::optional<QString>&)> onJsonRpc;

    void setReadTimeout(int msec) { readTimeoutMs_ = msec; }
    void setMaxBodyBytes(qint64 bytes) { reader_ = HTTPRequestReader(bytes); }

    // Starts reading.
    void start();
    // Closes the connection at once, without a response.
    void cancel();
    // Sends the answer to the request handed to onJsonRpc and closes.
    void respond(const HTTPResponse& response) { sendResponse(response); }

private:
    void handleReadyRead();
    void handleTimeout();
    void routeRequest(const HTTPRequest& request);
    void sendResponse(const HTTPResponse& response);
    void finishWriting();
    void holdReading();
    void ended();

    QUuid id_;
    QTcpSocket* socket_;
    quint16 port_;
    HTTPRequestReader reader_;
    QTimer timer_;
    int readTimeoutMs_ = defaultReadTimeoutMs;
    bool dispatched_ = false; // handed to onJsonRpc, waiting for respond()
    bool responded_ = false;
    bool ended_ = false;
};

} // namespace qm
