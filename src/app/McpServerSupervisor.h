// Keeps the MCP server in step with its switch: a server object exists only
// while the application has started it and not yet stopped it. Starting
// while one is held does nothing (it is not started twice); stopping drops it.
#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace qm {

// The part of the MCP server the application drives.
class McpServerHandle {
public:
    virtual ~McpServerHandle() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    // Whether the listener listens, and why the last start failed.
    virtual bool isListening() const { return false; }
    virtual QString failureReason() const { return {}; }
    // Called whenever either of the two changes.
    void setStatusListener(std::function<void()> listener) { statusListener_ = std::move(listener); }

protected:
    void statusChanged() const
    {
        if (statusListener_) statusListener_();
    }

private:
    std::function<void()> statusListener_;
};

class McpServerSupervisor {
public:
    using Factory = std::function<std::unique_ptr<McpServerHandle>()>;
    explicit McpServerSupervisor(Factory factory);
    ~McpServerSupervisor();

    void startMCPServer();
    void stopMCPServer();
    // The reaction to a change of the switch.
    void switchChanged(bool enabled);

    McpServerHandle* server() const { return server_.get(); }
    bool isListening() const { return server_ && server_->isListening(); }
    QString failureReason() const { return server_ ? server_->failureReason() : QString(); }
    // Hears every change of the held server's status, and the server's
    // coming and going.
    void setStatusListener(std::function<void()> listener);

private:
    Factory factory_;
    std::unique_ptr<McpServerHandle> server_;
    std::function<void()> statusListener_;
};

} // namespace qm
