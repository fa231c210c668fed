#include "mcp/MCPConnectionHandler.h"

#include "mcp/MCPRequestGuard.h"
#include "platform/LogCategories.h"
#include "platform/UuidText.h"

#include <QTcpSocket>
#include <sys/socket.h>

namespace qm {

namespace {

const QByteArray statusBody = "{\"name\":\"Quillmere MCP\",\"version\":\"1.0\",\"status\":\"running\"}";
const QByteArray notFoundBody = "{\"error\":\"Not found. Use POST /mcp for MCP requests.\"}";
const QByteArray timeoutBody = "{\"error\":\"Request timed out\"}";

} // namespace

MCPConnectionHandler::MCPConnectionHandler(const QUuid& id, QTcpSocket* socket, quint16 port, QObject* parent)
    : QObject(parent), id_(id), socket_(socket), port_(port)
{
    socket_->setParent(this);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &MCPConnectionHandler::handleTimeout);
}

MCPConnectionHandler::~MCPConnectionHandler() = default;

void MCPConnectionHandler::start()
{
    connect(socket_, &QTcpSocket::readyRead, this, &MCPConnectionHandler::handleReadyRead);
    connect(socket_, &QTcpSocket::disconnected, this, &MCPConnectionHandler::ended);
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        if (e == QAbstractSocket::RemoteHostClosedError) return; // followed by disconnected
        if (!responded_) qCCritical(lcMcp, "Connection %s failed: %s", qUtf8Printable(shortUuidText(id_)), qUtf8Printable(socket_->errorString()));
        socket_->abort();
        ended();
    });
    qCDebug(lcMcp, "Connection %s ready", qUtf8Printable(shortUuidText(id_)));
    timer_.start(readTimeoutMs_);
    if (socket_->bytesAvailable() > 0) handleReadyRead();
}

void MCPConnectionHandler::cancel()
{
    if (ended_) return;
    socket_->abort();
    ended();
}

void MCPConnectionHandler::ended()
{
    if (ended_) return;
    ended_ = true;
    timer_.stop();
    qCDebug(lcMcp, "Connection %s cancelled", qUtf8Printable(shortUuidText(id_)));
    if (onDisconnect) onDisconnect(id_);
}

void MCPConnectionHandler::handleTimeout()
{
    if (ended_) return;
    if (responded_) { // lingering after the response: give up on the peer
        socket_->abort();
        ended();
        return;
    }
    sendResponse(HTTPResponse{ 408, timeoutBody, std::nullopt, std::nullopt });
}

void MCPConnectionHandler::handleReadyRead()
{
    if (ended_) return;
    const QByteArray bytes = socket_->readAll();
    if (responded_ || dispatched_) return; // discarding what follows the one request
    switch (reader_.append(bytes)) {
    case HTTPRequestReader::State::NeedMore: return;
    case HTTPRequestReader::State::Failed:
        holdReading();
        sendResponse(HTTPResponse{ reader_.failureStatus(), reader_.failureBody(), std::nullopt, std::nullopt });
        return;
    case HTTPRequestReader::State::Complete:
        holdReading();
        routeRequest(reader_.request());
        return;
    }
}

// Qt closes a socket as soon as it reads the peer's end of stream, and an
// answer not yet written would be lost with it. A client may well shut down
// its sending side right after its request, so once the request is whole
// nothing more is read until the answer is out: a read buffer that is full
// makes the socket stop reading, and one placeholder byte fills it.
void MCPConnectionHandler::holdReading()
{
    if (socket_->bytesAvailable() == 0) socket_->ungetChar('\0');
    socket_->setReadBufferSize(socket_->bytesAvailable());
}

void MCPConnectionHandler::routeRequest(const HTTPRequest& request)
{
    if (auto refusal = MCPRequestGuard::refusal(request, port_)) {
        sendResponse(HTTPResponse{ 403, *refusal, std::nullopt, std::nullopt });
        return;
    }
    // Only a request that came with a (loopback) Origin is a browser's, and
    // only it gets cross-origin headers.
    const std::optional<QString> origin = request.header(QStringLiteral("origin"));

    if (request.method == QLatin1String("GET") && request.path == QLatin1String("/mcp")) {
        sendResponse(HTTPResponse{ 200, statusBody, std::nullopt, origin });
    } else if (request.method == QLatin1String("POST") && request.path == QLatin1String("/mcp") && onJsonRpc) {
        // The answer may take a while (a tool call): no read time-out now.
        dispatched_ = true;
        timer_.stop();
        onJsonRpc(id_, request, origin);
    } else if (request.method == QLatin1String("OPTIONS")) {
        sendResponse(HTTPResponse{ 204, {}, std::nullopt, origin });
    } else {
        sendResponse(HTTPResponse{ 404, notFoundBody, std::nullopt, origin });
    }
}

void MCPConnectionHandler::sendResponse(const HTTPResponse& response)
{
    if (responded_ || ended_) return;
    responded_ = true;
    socket_->write(response.toBytes());
    // Close gracefully: once the bytes are out, shut down our side and read
    // (and drop) whatever the peer still sends until it closes, so that
    // unread request bytes do not turn the close into a reset that would
    // destroy the response before the peer has read it.
    timer_.start(lingerTimeoutMs);
    if (socket_->bytesToWrite() == 0) {
        finishWriting();
    } else {
        connect(socket_, &QTcpSocket::bytesWritten, this, [this] {
            if (socket_->bytesToWrite() == 0) finishWriting();
        });
    }
}

void MCPConnectionHandler::finishWriting()
{
    if (ended_) return;
    socket_->flush();
    if (socket_->socketDescriptor() >= 0) ::shutdown(int(socket_->socketDescriptor()), SHUT_WR);
    socket_->setReadBufferSize(0); // reading again, to drop what the peer still sends until it closes
}

} // namespace qm
