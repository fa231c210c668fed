/*
 * Holds at most one server and passes one status listener on to it, calling that listener itself
 * when the server comes or goes.
 */
#include "app/McpServerSupervisor.h"

namespace qm {

McpServerSupervisor::McpServerSupervisor(Factory factory) : factory_(std::move(factory)) {}

McpServerSupervisor::~McpServerSupervisor() { stopMCPServer(); }

void McpServerSupervisor::startMCPServer()
{
    if (server_ || !factory_) return;
    server_ = factory_();
    if (!server_) return;
    // Set before start(), so that a change reported during the start is heard.
    server_->setStatusListener(statusListener_);
    server_->start();
    if (statusListener_) statusListener_();
}

void McpServerSupervisor::stopMCPServer()
{
    if (!server_) return;
    // Detached first, so the listener hears of the stop once, after server_ is already null.
    server_->setStatusListener(nullptr);
    server_->stop();
    server_.reset();
    if (statusListener_) statusListener_();
}

void McpServerSupervisor::setStatusListener(std::function<void()> listener)
{
    statusListener_ = std::move(listener);
    if (server_) server_->setStatusListener(statusListener_);
}

void McpServerSupervisor::switchChanged(bool enabled)
{
    if (enabled)
        startMCPServer();
    else
        stopMCPServer();
}

} // namespace qm
