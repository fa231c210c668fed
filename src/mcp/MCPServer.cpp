#include "mcp/MCPServer.h"

#include "mcp/HTTPRequestReader.h"
#include "mcp/MCPAuthManager.h"
#include "mcp/MCPConnectionHandler.h"
#include "mcp/MCPRouter.h"
#include "mcp/MCPToolHandlers.h"
#include "platform/AppSettings.h"
#include "platform/LogCategories.h"
#include "platform/UuidText.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace qm {

MCPServer::MCPServer(ModelContainer* container, quint16 port, QObject* parent)
    : QObject(parent),
      container_(container),
      port_(port),
      readTimeoutMs_(MCPConnectionHandler::defaultReadTimeoutMs),
      maxBodyBytes_(HTTPRequestReader::defaultMaxBodyBytes)
{
    restartTimer_.setSingleShot(true);
    restartTimer_.setInterval(restartDelayMs);
    // The timer belongs to this server: stopping or destroying the server
    // ends a pending restart with it.
    connect(&restartTimer_, &QTimer::timeout, this, [this] {
        if (restartPolicy_ ? restartPolicy_() : AppSettings::shared().mcpServerEnabled()) start();
    });
}

MCPServer::~MCPServer()
{
    // Handlers are children of this object; their end must not reach back.
    for (MCPConnectionHandler* h : std::as_const(connections_)) h->onDisconnect = nullptr;
}

quint16 MCPServer::listeningPort() const
{
    return listener_ && listener_->isListening() ? listener_->serverPort() : 0;
}

void MCPServer::setRunning(bool running)
{
    if (isRunning_ == running) return;
    isRunning_ = running;
    Q_EMIT isRunningChanged(running);
}

void MCPServer::setLastError(const QString& error)
{
    if (lastError_ == error) return;
    lastError_ = error;
    Q_EMIT lastErrorChanged(error);
}

void MCPServer::start()
{
    if (isRunning_) return;
    restartTimer_.stop();
    router_ = std::make_shared<MCPRouter>(std::make_unique<MCPToolHandlers>(container_),
                                          std::make_unique<MCPAuthManager>(container_));
    closeListener();
    listener_ = std::make_unique<QTcpServer>();
    connect(listener_.get(), &QTcpServer::newConnection, this, &MCPServer::handleNewConnections);
    connect(listener_.get(), &QTcpServer::acceptError, this,
            [this](QAbstractSocket::SocketError) { handleListenerFailure(listener_->errorString()); });
    qCInfo(lcMcp, "MCP server starting on localhost:%hu", port_);
    if (!listener_->listen(QHostAddress::LocalHost, port_)) {
        handleListenerFailure(listener_->errorString());
        return;
    }
    setLastError(QString());
    setRunning(true);
    qCInfo(lcMcp, "MCP listener ready on port %hu", listener_->serverPort());
}

void MCPServer::simulateListenerFailure(const QString& error)
{
    handleListenerFailure(error);
}

void MCPServer::handleListenerFailure(const QString& error)
{
    qCCritical(lcMcp, "MCP listener failed: %s", qUtf8Printable(error));
    closeListener();
    setLastError(error.isEmpty() ? QStringLiteral("The listener stopped") : error);
    setRunning(false);
    restartTimer_.start();
}

void MCPServer::closeListener()
{
    if (!listener_) return;
    listener_->disconnect(this);
    listener_->close();
    listener_.reset();
    qCInfo(lcMcp, "MCP listener cancelled");
}

void MCPServer::handleNewConnections()
{
    while (listener_ && listener_->hasPendingConnections()) {
        QTcpSocket* socket = listener_->nextPendingConnection();
        if (!router_) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const QUuid id = QUuid::createUuid();
        auto* handler = new MCPConnectionHandler(id, socket, router_, listener_->serverPort(), this);
        handler->setReadTimeout(readTimeoutMs_);
        handler->setMaxBodyBytes(maxBodyBytes_);
        connections_.insert(id, handler);
        std::weak_ptr<MCPRouter> routerOfRun = router_;
        handler->onDisconnect = [this, routerOfRun](const QUuid& ended) {
            if (MCPConnectionHandler* h = connections_.take(ended)) h->deleteLater();
            if (auto r = routerOfRun.lock()) r->connectionEnded(ended);
        };
        handler->start();
        qCDebug(lcMcp, "New MCP connection: %s", qUtf8Printable(shortUuidText(id)));
    }
}

void MCPServer::stop()
{
    const bool wasActive = isRunning_ || restartTimer_.isActive() || listener_ || !connections_.isEmpty();
    restartTimer_.stop();
    const auto handlers = connections_;
    connections_.clear();
    for (MCPConnectionHandler* h : handlers) {
        h->onDisconnect = nullptr;
        h->cancel();
        h->deleteLater();
    }
    closeListener();
    router_.reset();
    setLastError(QString());
    setRunning(false);
    if (wasActive) qCInfo(lcMcp, "MCP server stopped");
}

} // namespace qm
