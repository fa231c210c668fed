/*
 * Answers sync requests with no service behind them: a full sync only logs, and a push reports a
 * failure that clears itself after two seconds.
 */
#include "views/handles/StandaloneSyncControl.h"

#include "platform/LogCategories.h"

#include <QTimer>

namespace qm {

void StandaloneSyncControl::requestFullSync()
{
    if (pairing_.state() != LinkState::Paired) {
        qCInfo(lcSync, "Cannot sync — not paired");
        return;
    }
    qCInfo(lcSync, "Requesting full sync...");
}

void StandaloneSyncControl::pushContact(const QUuid&)
{
    push_ = PushResult::failed(QStringLiteral("Not connected to iPhone"));
    Q_EMIT lastPushResultChanged();
    // With this as its context the timer is dropped if the control is destroyed first, so the
    // lambda never touches a dead push_.
    QTimer::singleShot(2000, this, [this] {
        push_ = PushResult::idle();
        Q_EMIT lastPushResultChanged();
    });
}

} // namespace qm
