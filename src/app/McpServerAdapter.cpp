/*
 * Passes both of the server's change signals on to the handle's single status listener, which then
 * reads the values.
 */
#include "app/McpServerAdapter.h"

namespace qm {

McpServerAdapter::McpServerAdapter(ModelContainer* container, quint16 port) : server_(container, port)
{
    QObject::connect(&server_, &MCPServer::isRunningChanged, &server_, [this] { statusChanged(); });
    QObject::connect(&server_, &MCPServer::lastErrorChanged, &server_, [this] { statusChanged(); });
}

} // namespace qm
