// The MCP status handle of the settings window, over the supervisor that
// holds the server while it is switched on.
#pragma once

#include "views/handles/McpStatus.h"

namespace qm {

class McpServerSupervisor;

class McpServerStatus : public McpStatus {
    Q_OBJECT
public:
    McpServerStatus(McpServerSupervisor& supervisor, quint16 port, QObject* parent = nullptr);
    ~McpServerStatus() override;

    bool isListening() const override;
    quint16 port() const override { return port_; }
    QString failureReason() const override;

private:
    McpServerSupervisor& supervisor_;
    quint16 port_;
};

} // namespace qm
