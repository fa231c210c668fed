// The real MCP server as the supervisor drives it: starts and stops the
// server and reports whether its listener listens and why a start failed.
#pragma once

#include "app/McpServerSupervisor.h"
#include "mcp/MCPServer.h"

namespace qm {

class ModelContainer;

class McpServerAdapter : public McpServerHandle {
public:
    explicit McpServerAdapter(ModelContainer* container, quint16 port = MCPServer::defaultPort);

    void start() override { server_.start(); }
    void stop() override { server_.stop(); }
    bool isListening() const override { return server_.isRunning(); }
    QString failureReason() const override { return server_.lastError(); }

    MCPServer& server() { return server_; }

private:
    MCPServer server_;
};

} // namespace qm
