// The local MCP endpoint: one TCP listener on 127.0.0.1 only, a fresh
// router for every run, one handler per open connection, and a restart two
// seconds after a listener failure while the restart policy still asks for
// the server. Used from the main thread. The sockets (accepting, reading,
// writing, closing) live on an I/O thread of the server's own; every
// JSON-RPC request is routed on the main thread, where the router, the tools
// and the store are, one after the other in the order they arrived.
#pragma once

#include <QDeadlineTimer>
#include <QHash>
#include <QString>
#include <QObject>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace qm {

struct HTTPRequest;
class MCPRouter;
class ModelContainer;

class MCPServer : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
public:
    static constexpr quint16 defaultPort = 23816;
    static constexpr int restartDelayMs = 2000;

    // port 0 picks a free port (tests); listeningPort() tells which.
    explicit MCPServer(ModelContainer* container, quint16 port = defaultPort, QObject* parent = nullptr);
    ~MCPServer() override;

    // Opens the endpoint unless it is running or waiting to restart.
    void start();
    // Closes everything, in every state: the listener, every open connection
    // (without a response) and a pending restart.
    void stop();

    bool isRunning() const { return isRunning_; }
    // Why the listener last failed (the socket layer's message, as when the
    // port is taken); empty while it listens, before a start and after stop().
    QString lastError() const { return lastError_; }
    bool isRestartPending() const { return restartTimer_.isActive(); }
    quint16 port() const { return port_; }
    quint16 listeningPort() const;
    MCPRouter* router() const { return router_.get(); }
    int connectionCount() const { return int(routerOfConnection_.size()); }

    // Asked two seconds after a listener failure; the server restarts only
    // when it answers true. By default: the "mcpServerEnabled" setting.
    void setRestartPolicy(std::function<bool()> policy) { restartPolicy_ = std::move(policy); }
    void setRestartDelay(int msec) { restartTimer_.setInterval(msec); }
    // Applied to connections accepted from now on.
    void setReadTimeout(int msec) { readTimeoutMs_ = msec; }
    void setMaxBodyBytes(qint64 bytes) { maxBodyBytes_ = bytes; }

    // Treats the listener as failed (what an accept error does); for tests.
    void simulateListenerFailure(const QString& error);

Q_SIGNALS:
    void isRunningChanged(bool running);
    void lastErrorChanged(const QString& error);

private:
    void setRunning(bool running);
    void setLastError(const QString& error);
    void handleListenerFailure(const QString& error);
    void closeListener();
    // From the I/O thread, on the main thread.
    void connectionOpened(const QUuid& id);
    void connectionEnded(const QUuid& id);
    // How long a write in a call has waited for the store so far: its
    // patience (the context's writeLockPatience()) runs from its first wait,
    // for rows written apart or for the write lock, and it waits for the
    // lock once at most: it is answered within that wait.
    struct StoreWait {
        std::optional<QDeadlineTimer> patience;
        bool lockWaited = false;
    };
    void answer(const QUuid& id, const HTTPRequest& request, const std::optional<QString>& origin,
                StoreWait waited);

    class Io;
    ModelContainer* container_;
    quint16 port_;
    quint16 listeningPort_ = 0;
    std::unique_ptr<QThread> ioThread_;
    Io* io_ = nullptr; // lives on ioThread_
    std::shared_ptr<MCPRouter> router_;
    // Each open connection keeps the router of the run that accepted it
    // until it ends, even when the server replaces or drops that router.
    QHash<QUuid, std::shared_ptr<MCPRouter>> routerOfConnection_;
    quint64 epoch_ = 0;      // one per stop(): notices of connections it cancelled are dropped
    quint64 generation_ = 0; // one per listen: failures of an older listener are dropped
    bool isRunning_ = false;
    QString lastError_;
    QTimer restartTimer_;
    std::function<bool()> restartPolicy_;
    int readTimeoutMs_;
    qint64 maxBodyBytes_;
};

} // namespace qm
