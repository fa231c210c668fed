// AI requests relayed through the phone and their answers.
#include "sync/SyncService.h"

#include "peer/RelayRequestPayload.h"
#include "platform/LogCategories.h"
#include "sync/SyncServiceInternal.h"

#include <QTimer>

namespace qm {

using detail::boolText;

namespace {

// Sends an AI request to the phone and hands the answer to the caller's completion.
// relayAIRequest() files a wait in relayCallbacks_ under a new id that travels with the request,
// and handleRelayResponse() finds the wait again by the id the answer carries. A wait ends by an
// answer, by its timer, by a message that could not be built or by cancelPendingRelays().
// Whichever takes the entry out of the hash calls the completion, so the others find nothing left
// to end.
MacProxyError relayError(const QString& message) { return MacProxyError::serverError(message); }

} // namespace

void SyncService::relayAIRequest(const QString& prompt, FollowUpDraft::Tone tone,
                                 const std::optional<QList<QUuid>>& contactIDs, AICompletion done)
{
    if (!isPaired()) {
        done(relayError(QStringLiteral("Cannot relay: iPhone not connected")));
        return;
    }
    RelayRequestPayload payload;
    payload.requestType = RelayRequestPayload::RelayType::aiGenerate;
    payload.prompt = prompt;
    payload.options = QMap<QString, QString>{ { QStringLiteral("tone"), toRaw(tone) } };
    payload.contactIDs = contactIDs;

    const QUuid requestID = QUuid::createUuid();
    // Shared because both the entry's completion and the timer's slot have to hold it; the entry's
    // presence in relayCallbacks_ decides which of them may call it.
    auto finish = std::make_shared<AICompletion>(std::move(done));

    PendingRelay entry;
    entry.completion = [finish](const RelayResponsePayload& answer) {
        if (answer.success && answer.content)
            (*finish)(AIText{ *answer.content, answer.provider });
        else
            (*finish)(relayError(answer.errorMessage.value_or(QStringLiteral("Unknown error generating follow-up"))));
    };
    // The wait is registered before the request leaves, so no answer can
    // arrive ahead of its entry.
    entry.timeout = new QTimer;
    entry.timeout->setSingleShot(true);
    connect(entry.timeout, &QTimer::timeout, this, [this, requestID, finish] {
        auto it = relayCallbacks_.find(requestID);
        if (it == relayCallbacks_.end()) return;
        // This slot runs inside the timer's own signal, so the timer is deleted later: deleting it
        // here would destroy the sender while it still emits.
        it->timeout->deleteLater();
        relayCallbacks_.erase(it);
        Q_EMIT relayCallbacksChanged();
        (*finish)(relayError(QStringLiteral("Relay request timed out after 60 seconds")));
    });
    relayCallbacks_.insert(requestID, entry);
    Q_EMIT relayCallbacksChanged();

    QString error;
    std::optional<SyncEnvelope> env = SyncEnvelope::make(SyncMessageType::relayAIRequest, payload, requestID, &error);
    if (!env) {
        delete relayCallbacks_.take(requestID).timeout;
        Q_EMIT relayCallbacksChanged();
        (*finish)(MacProxyError{ MacProxyError::Kind::invalidJSON, error });
        return;
    }
    // The local entry and the stored copy point to the same timer. It runs from here, once the
    // message is known to be built.
    entry.timeout->start(relayTimeoutMsec_);
    sendOrQueue(*env);
}

void SyncService::handleRelayResponse(const RelayResponsePayload& payload, const std::optional<QUuid>& correlationID)
{
    if (!correlationID) {
        qCCritical(lcSync, "Relay response has no correlationID — dropping");
        return;
    }
    auto it = relayCallbacks_.find(*correlationID);
    if (it == relayCallbacks_.end()) {
        qCCritical(lcSync, "Orphaned relay response for correlationID: %s",
                   qUtf8Printable(correlationID->toString(QUuid::WithoutBraces)));
        return;
    }
    // Copied and erased before the completion runs: a completion that starts another relay inserts
    // into the hash, which could make the iterator stale.
    PendingRelay entry = *it;
    relayCallbacks_.erase(it);
    delete entry.timeout;
    Q_EMIT relayCallbacksChanged();
    qCInfo(lcSync, "Relay response matched correlationID: %s, success=%s",
           qUtf8Printable(correlationID->toString(QUuid::WithoutBraces)), boolText(payload.success));
    entry.completion(payload);
}

void SyncService::cancelPendingRelays()
{
    if (relayCallbacks_.isEmpty()) return;
    // The hash is emptied before a completion is called, so a relay started by one of them is
    // filed afresh and is not cancelled with these.
    const QHash<QUuid, PendingRelay> pending = std::exchange(relayCallbacks_, {});
    Q_EMIT relayCallbacksChanged();
    RelayResponsePayload cancelled;
    cancelled.success = false;
    cancelled.errorMessage = QStringLiteral("Relay cancelled — iPhone disconnected");
    for (const PendingRelay& p : pending) {
        delete p.timeout;
        p.completion(cancelled);
    }
    qCInfo(lcSync, "Cleaned up %ld orphaned relay callback(s)", long(pending.size()));
}

} // namespace qm
