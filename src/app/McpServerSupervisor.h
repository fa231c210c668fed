// Keeps the MCP server in step with its switch: a server object exists only
// while the application has started it and not yet stopped it. Starting
// while one is held does nothing (it is not started twice); stopping drops it.
#pragma once

#include <functional>
#include <memory>

namespace qm {

// The part of the MCP server the application drives.
class McpServerHandle {
public:
    virtual ~McpServerHandle() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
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

private:
    Factory factory_;
    std::unique_ptr<McpServerHandle> server_;
};

} // namespace qm
