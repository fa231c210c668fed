// The main window's start-up task: starts the MCP server when its switch is
// on, then, when an earlier run left a batch of AI drafts unfinished, waits
// three seconds and resumes it, or gives it up (removing its two settings
// keys) when its event or its remaining contacts are gone. A look-up whose
// read of the store failed is no answer: the batch is kept, and looked at
// again after the same wait (or at the next start).
#pragma once

#include "app/McpServerSupervisor.h"
#include "views/handles/SyncControl.h"

#include <QObject>
#include <QSettings>
#include <QTimer>
#include <functional>

namespace qm {

class StartupTask : public QObject {
    Q_OBJECT
public:
    static constexpr int resumeDelayMsec = 3000;
    static constexpr const char* batchEventKey = "qmr.incompleteBatch.eventID";
    static constexpr const char* batchToneKey = "qmr.incompleteBatch.tone";

    // eventName: the name of the event with that identifier, or none when
    // there is none; error set (SQLite's words) when it could not be read.
    using EventName = std::function<std::optional<QString>(const QUuid&, QString* error)>;
    StartupTask(bool mcpServerEnabled, McpServerSupervisor& mcp, SyncControl& sync, QSettings& defaults,
                EventName eventName, QObject* parent = nullptr);

    void run();
    // Cuts the wait short: the resume runs at once.
    void cancel();
    bool isWaiting() const { return timer_.isActive(); }

Q_SIGNALS:
    void finished();

private:
    void resume();
    void giveUp();

    bool mcpEnabled_;
    McpServerSupervisor& mcp_;
    SyncControl& sync_;
    QSettings& defaults_;
    EventName eventName_;
    bool closing_ = false;
    std::optional<IncompleteBatch> batch_;
    QTimer timer_;
};

} // namespace qm
