// What the settings window needs to know of the local MCP server: whether its
// listener really listens, on which port, and why it does not when it failed.
#pragma once

#include <QObject>
#include <QString>

namespace qm {

class McpStatus : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isListening() const = 0;
    // The port the server listens on, or would listen on.
    virtual quint16 port() const = 0;
    // Why the last start failed; empty while listening or when no start failed.
    virtual QString failureReason() const = 0;

Q_SIGNALS:
    // Either value changed.
    void changed();
};

} // namespace qm
