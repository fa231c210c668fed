/*
 * Reads the unfinished batch once, in run(), and keeps that copy in batch_ for resume() to act on
 * when the single-shot timer fires. A failed look-up starts the timer again unless cancel() was
 * called; otherwise the task ends with finished(). cancel() calls resume() directly, so finished()
 * is emitted before it returns.
 */
#include "app/StartupTask.h"

#include "platform/LogCategories.h"

namespace qm {

StartupTask::StartupTask(bool mcpServerEnabled, McpServerSupervisor& mcp, SyncControl& sync, QSettings& defaults,
                         EventName eventName, QObject* parent)
    : QObject(parent), mcpEnabled_(mcpServerEnabled), mcp_(mcp), sync_(sync), defaults_(defaults),
      eventName_(std::move(eventName))
{
    timer_.setSingleShot(true);
    timer_.setInterval(resumeDelayMsec);
    connect(&timer_, &QTimer::timeout, this, &StartupTask::resume);
}

void StartupTask::run()
{
    if (mcpEnabled_) mcp_.startMCPServer();
    batch_ = sync_.incompleteBatch();
    if (!batch_) {
        Q_EMIT finished();
        return;
    }
    timer_.start();
}

void StartupTask::cancel()
{
    // With no wait under way there is nothing to cut short: a call before run(), or a repeated
    // one, emits nothing.
    if (!timer_.isActive()) return;
    timer_.stop();
    closing_ = true;
    resume();
}

void StartupTask::giveUp()
{
    defaults_.remove(QLatin1String(batchEventKey));
    defaults_.remove(QLatin1String(batchToneKey));
    defaults_.sync();
}

void StartupTask::resume()
{
    // Reached only through a timer that run() starts after finding a batch, so batch_ holds a
    // value.
    const IncompleteBatch batch = *batch_;
    QString error;
    const std::optional<QString> name = eventName_ ? eventName_(batch.eventID, &error) : std::nullopt;
    QList<QUuid> contacts;
    if (name && error.isEmpty()) contacts = sync_.contactsNeedingDrafts(batch.eventID, &error);
    // Tested first: a failed read can leave contacts empty too, which would otherwise end in
    // giveUp().
    if (!error.isEmpty()) {
        // No answer: the batch is neither resumed nor given up.
        qCWarning(lcSync, "The unfinished batch of drafts could not be looked at (%s); it is kept",
                  qUtf8Printable(error));
        if (closing_) Q_EMIT finished();
        else timer_.start();
        return;
    }
    if (!name) {
        giveUp();
        Q_EMIT finished();
        return;
    }
    if (contacts.isEmpty()) {
        giveUp();
        Q_EMIT finished();
        return;
    }
    qCInfo(lcSync, "Resuming batch: %ld remaining for '%s'", long(contacts.size()), qUtf8Printable(*name));
    sync_.startBatchGeneration(contacts, batch.eventID, batch.tone);
    Q_EMIT finished();
}

} // namespace qm
