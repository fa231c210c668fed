#include "app/McpServerSupervisor.h"

namespace qm {

McpServerSupervisor::McpServerSupervisor(Factory factory) : factory_(std::move(factory)) {}

McpServerSupervisor::~McpServerSupervisor() { stopMCPServer(); }

void McpServerSupervisor::startMCPServer()
{
    if (server_ || !factory_) return;
    server_ = factory_();
    if (server_) server_->start();
}

void McpServerSupervisor::stopMCPServer()
{
    if (server_) server_->stop();
    server_.reset();
}

void McpServerSupervisor::switchChanged(bool enabled)
{
    if (enabled)
        startMCPServer();
    else
        stopMCPServer();
}

} // namespace qm
