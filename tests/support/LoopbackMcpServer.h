// The application's MCP server on a free loopback port, for the tests and
// benchmarks that run the application: the port is known once it listens.
#pragma once

#include "app/McpServerSupervisor.h"
#include "mcp/MCPServer.h"

namespace qm::test {

class LoopbackMcpServer : public McpServerHandle {
public:
    LoopbackMcpServer(ModelContainer* container, quint16* port) : server_(container, 0), port_(port) {}
    void start() override
    {
        server_.start();
        *port_ = server_.listeningPort();
    }
    void stop() override { server_.stop(); }

private:
    MCPServer server_;
    quint16* port_;
};

} // namespace qm::test
