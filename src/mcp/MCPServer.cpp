#include "mcp/MCPServer.h"

#include "mcp/HTTPRequestReader.h"
#include "mcp/JSONRPCRequest.h"
#include "mcp/MCPAuthManager.h"
#include "mcp/MCPConnectionHandler.h"
#include "mcp/MCPRouter.h"
#include "mcp/MCPToolHandlers.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/ModelContext.h"
#include "platform/AppSettings.h"
#include "platform/LogCategories.h"
#include "platform/UuidText.h"
#include "services/SearchIndex.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <limits>

namespace qm {

namespace {

const QByteArray unknownSessionBody = "{\"error\":\"Unknown session. Send initialize to start a new session.\"}";

QByteArray encode(const JSONValue& v)
{
    return v.toJson().value_or(QByteArray());
}

// A checked "POST /mcp" request turned into its answer by the router.
HTTPResponse routeJsonRpc(MCPRouter& router, const QUuid& connection, const HTTPRequest& request,
                          const std::optional<QString>& origin)
{
    const std::optional<QString> session = request.header(QStringLiteral("mcp-session-id"));
    if (session && !session->isEmpty()) {
        if (!router.attachSession(connection, *session))
            return HTTPResponse{ 404, unknownSessionBody, std::nullopt, origin };
    }

    const QByteArray body = request.body.value_or(QByteArray());
    std::optional<JSONRPCMessage> message;
    if (!body.isEmpty()) message = JSONRPCMessage::fromJson(body);
    if (!message)
        return HTTPResponse{ 200, encode(JSONRPCResponse::failure(std::nullopt, JSONRPCError::parseError()).toJSONValue()),
                             std::nullopt, origin };

    JSONValue::Array responses;
    for (const JSONRPCRequest& r : message->requests)
        if (auto response = router.handleRequest(r, connection)) responses.push_back(response->toJSONValue());

    HTTPResponse out{ 204, {}, router.issuedSession(connection), origin };
    if (responses.empty()) return out;
    out.status = 200;
    out.body = message->isBatch ? encode(JSONValue(std::move(responses))) : encode(responses.front());
    return out;
}

// True when the request calls a tool whose name passes test.
bool callsTool(const HTTPRequest& request, bool (*test)(const QString&))
{
    const QByteArray body = request.body.value_or(QByteArray());
    const std::optional<JSONRPCMessage> message = body.isEmpty() ? std::nullopt : JSONRPCMessage::fromJson(body);
    if (!message) return false;
    for (const JSONRPCRequest& r : message->requests) {
        if (r.method != QLatin1String("tools/call") || !r.params) continue;
        const JSONValue* name = r.params->member(QStringLiteral("name"));
        if (name && name->isString() && test(*name->asString())) return true;
    }
    return false;
}

} // namespace

// The listener and the connections, on the I/O thread. The server calls it
// through queued (or, to start and stop, blocking) calls; it tells the
// server of connections, requests and failures through queued calls.
class MCPServer::Io : public QObject {
public:
    explicit Io(MCPServer* server) : server_(server) {}
    ~Io() override
    {
        for (MCPConnectionHandler* h : std::as_const(connections_)) h->onDisconnect = nullptr;
    }

    bool listen(quint16 port, quint64 generation, quint64 epoch, QString* error, quint16* listening)
    {
        closeListener();
        epoch_ = epoch;
        listener_ = std::make_unique<QTcpServer>();
        connect(listener_.get(), &QTcpServer::newConnection, this, &Io::handleNewConnections);
        connect(listener_.get(), &QTcpServer::acceptError, this, [this, generation](QAbstractSocket::SocketError) {
            const QString message = listener_->errorString();
            QMetaObject::invokeMethod(server_, [s = server_, generation, message] {
                if (generation == s->generation_) s->handleListenerFailure(message);
            }, Qt::QueuedConnection);
        });
        if (!listener_->listen(QHostAddress::LocalHost, port)) {
            *error = listener_->errorString();
            listener_.reset();
            return false;
        }
        *listening = listener_->serverPort();
        return true;
    }

    void closeListener()
    {
        if (!listener_) return;
        listener_->disconnect(this);
        listener_->close();
        listener_.reset();
    }

    // Closes every connection without a response and without notices.
    void cancelAll()
    {
        const auto handlers = connections_;
        connections_.clear();
        for (MCPConnectionHandler* h : handlers) {
            h->onDisconnect = nullptr;
            h->cancel();
            h->deleteLater();
        }
    }

    void respond(const QUuid& id, const HTTPResponse& response)
    {
        if (MCPConnectionHandler* h = connections_.value(id)) h->respond(response);
    }

    void cancel(const QUuid& id)
    {
        if (MCPConnectionHandler* h = connections_.value(id)) h->cancel();
    }

    int readTimeoutMs = MCPConnectionHandler::defaultReadTimeoutMs;
    qint64 maxBodyBytes = HTTPRequestReader::defaultMaxBodyBytes;

private:
    void handleNewConnections()
    {
        while (listener_ && listener_->hasPendingConnections()) {
            QTcpSocket* socket = listener_->nextPendingConnection();
            const QUuid id = QUuid::createUuid();
            auto* handler = new MCPConnectionHandler(id, socket, listener_->serverPort(), this);
            handler->setReadTimeout(readTimeoutMs);
            handler->setMaxBodyBytes(maxBodyBytes);
            connections_.insert(id, handler);
            MCPServer* s = server_;
            const quint64 epoch = epoch_;
            handler->onDisconnect = [this, s, epoch](const QUuid& ended) {
                if (MCPConnectionHandler* h = connections_.take(ended)) h->deleteLater();
                QMetaObject::invokeMethod(s, [s, epoch, ended] {
                    if (epoch == s->epoch_) s->connectionEnded(ended);
                }, Qt::QueuedConnection);
            };
            handler->onJsonRpc = [s, epoch](const QUuid& from, const HTTPRequest& request,
                                            const std::optional<QString>& origin) {
                QMetaObject::invokeMethod(s, [s, epoch, from, request, origin] {
                    if (epoch == s->epoch_) s->answer(from, request, origin, StoreWait());
                }, Qt::QueuedConnection);
            };
            QMetaObject::invokeMethod(s, [s, epoch, id] {
                if (epoch == s->epoch_) s->connectionOpened(id);
            }, Qt::QueuedConnection);
            handler->start();
            qCDebug(lcMcp, "New MCP connection: %s", qUtf8Printable(shortUuidText(id)));
        }
    }

    MCPServer* server_;
    std::unique_ptr<QTcpServer> listener_;
    QHash<QUuid, MCPConnectionHandler*> connections_;
    quint64 epoch_ = 0;
};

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
    if (!ioThread_) return;
    // The connections end with the I/O thread, without a response; nothing
    // they posted here runs after this.
    Io* io = io_;
    QMetaObject::invokeMethod(io, [io] { delete io; }, Qt::BlockingQueuedConnection);
    io_ = nullptr;
    ioThread_->quit();
    ioThread_->wait();
}

quint16 MCPServer::listeningPort() const
{
    return listeningPort_;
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
    if (!ioThread_) {
        ioThread_ = std::make_unique<QThread>();
        ioThread_->setObjectName(QStringLiteral("MCP I/O"));
        io_ = new Io(this);
        io_->moveToThread(ioThread_.get());
        ioThread_->start();
    }
    router_ = std::make_shared<MCPRouter>(std::make_unique<MCPToolHandlers>(container_),
                                          std::make_unique<MCPAuthManager>(container_));
    qCInfo(lcMcp, "MCP server starting on localhost:%hu", port_);
    const quint64 generation = ++generation_;
    const quint64 epoch = epoch_;
    const int readTimeout = readTimeoutMs_;
    const qint64 maxBody = maxBodyBytes_;
    bool listening = false;
    QString error;
    quint16 actualPort = 0;
    Io* io = io_;
    QMetaObject::invokeMethod(io, [&, io] {
        io->readTimeoutMs = readTimeout;
        io->maxBodyBytes = maxBody;
        listening = io->listen(port_, generation, epoch, &error, &actualPort);
    }, Qt::BlockingQueuedConnection);
    if (!listening) {
        handleListenerFailure(error);
        return;
    }
    listeningPort_ = actualPort;
    setLastError(QString());
    setRunning(true);
    qCInfo(lcMcp, "MCP listener ready on port %hu", actualPort);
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
    ++generation_;
    if (!listeningPort_) return;
    listeningPort_ = 0;
    Io* io = io_;
    QMetaObject::invokeMethod(io, [io] { io->closeListener(); }, Qt::BlockingQueuedConnection);
    qCInfo(lcMcp, "MCP listener cancelled");
}

void MCPServer::connectionOpened(const QUuid& id)
{
    if (!router_) {
        QMetaObject::invokeMethod(io_, [io = io_, id] { io->cancel(id); }, Qt::QueuedConnection);
        return;
    }
    routerOfConnection_.insert(id, router_);
}

void MCPServer::connectionEnded(const QUuid& id)
{
    if (std::shared_ptr<MCPRouter> router = routerOfConnection_.take(id)) router->connectionEnded(id);
}

void MCPServer::answer(const QUuid& id, const HTTPRequest& request, const std::optional<QString>& origin,
                       StoreWait waited)
{
    const std::shared_ptr<MCPRouter> router = routerOfConnection_.value(id);
    if (!router) return; // cancelled meanwhile
    // A write tool answers once its change is saved. While new rows are
    // written on another connection a save waits for them, and so does the
    // call: on its connection, never on this thread.
    ModelContext* context = container_->mainContext();
    // The patience of a write runs from its first wait, whatever it waits
    // for: a writer apart that meets another program's lock fails only after
    // its busy time, and the wait for the lock then is what is left of it.
    auto startPatience = [&] {
        if (!waited.patience) waited.patience = QDeadlineTimer(context->writeLockPatience(), Qt::PreciseTimer);
    };
    if (context->isWritingApart() && callsTool(request, &MCPToolHandlers::changesStore)) {
        startPatience();
        qCInfo(lcMcp, "A write waits on its connection for the rows written apart");
        const quint64 epoch = epoch_;
        context->afterWritesApart(this, [this, id, request, origin, epoch, waited] {
            if (epoch == epoch_) answer(id, request, origin, waited);
        });
        return;
    }
    // While another program holds the store's write lock (a save met it),
    // a write waits for it on its connection too, once, for what is left of
    // its patience: then it is made, and stored, or refused as the lock is
    // still held (never stored later). A save that meets the lock first-hand
    // refuses at once.
    if (!waited.lockWaited && context->isWriteLockHeldElsewhere() && callsTool(request, &MCPToolHandlers::changesStore)) {
        startPatience();
        waited.lockWaited = true;
        const qint64 left = waited.patience->remainingTime();
        if (left != 0) {
            qCInfo(lcMcp, "A write waits on its connection for another program to let go of the store");
            const quint64 epoch = epoch_;
            context->afterWriteLockWait(this, [this, id, request, origin, epoch, waited] {
                if (epoch == epoch_) answer(id, request, origin, waited);
            }, int(std::min<qint64>(left, std::numeric_limits<int>::max())));
            return;
        }
    }
    // A search waits for the store's search texts, read on a worker since
    // the store opened, the same way: on its connection.
    if (SearchIndex::isBuilding(context) && callsTool(request, &MCPToolHandlers::readsSearchTexts)) {
        const quint64 epoch = epoch_;
        SearchIndex::whenBuilt(context, this, [this, id, request, origin, epoch, waited] {
            if (epoch == epoch_) answer(id, request, origin, waited);
        });
        return;
    }
    HTTPResponse response = routeJsonRpc(*router, id, request, origin);
    QMetaObject::invokeMethod(io_, [io = io_, id, response = std::move(response)] { io->respond(id, response); },
                              Qt::QueuedConnection);
}

void MCPServer::stop()
{
    const bool wasActive = isRunning_ || restartTimer_.isActive() || listeningPort_ || !routerOfConnection_.isEmpty();
    restartTimer_.stop();
    closeListener();
    ++epoch_;
    routerOfConnection_.clear();
    if (io_) {
        Io* io = io_;
        QMetaObject::invokeMethod(io, [io] { io->cancelAll(); }, Qt::BlockingQueuedConnection);
    }
    router_.reset();
    setLastError(QString());
    setRunning(false);
    if (wasActive) qCInfo(lcMcp, "MCP server stopped");
}

} // namespace qm
