// Requests to the phone (event list, snapshots, imports) and the outgoing
// messages: pushes, the delta journal and its drain.
#include "sync/SyncService.h"

#include "model/Contact.h"
#include "model/Event.h"
#include "peer/DeltaJournal.h"
#include "peer/EventListRequestPayload.h"
#include "peer/EventSnapshotRequestPayload.h"
#include "peer/SnapshotRequest.h"
#include "peer/SyncJson.h"
#include "platform/AppSettings.h"
#include "platform/Keychain.h"
#include "platform/LogCategories.h"
#include "platform/UuidText.h"
#include "platform/store/ModelContainer.h"
#include "sync/SyncModelConversion.h"
#include "sync/SyncServiceInternal.h"

#include <QLocale>
#include <QTimer>

namespace qm {

namespace {

// Asks the phone for events and sends it this side's changes. Requests for the event list and for
// snapshots go straight to the link and fail when it does not take them; changes go through
// sendOrQueue(), which puts an unsent message in the delta journal for drainDeltaJournal() to send
// later. importEvents() keeps a deadline timer for each awaited event in awaitedSnapshots_. A
// failed request, a passed deadline and data that is unreadable or too large all lead to
// finishImportOf(), which takes the entry out, so that an event is counted once.
QString couldNotImport(const QString& name, const QString& why)
{
    return QStringLiteral("Could not import \"%1\": %2").arg(name, why);
}

QString unreadableData(const QString& name, const QString& why)
{
    return QStringLiteral("The iPhone's data for %1 could not be read: %2").arg(name, why);
}

} // namespace

// Sends the ids and update times of the stored events in one request, then drains the journal.
// Callers still waiting on a relay are given the cancelled answer first.
void SyncService::requestFullSync()
{
    if (!isPaired()) {
        qCCritical(lcSync, "Cannot sync — not paired");
        return;
    }
    cancelPendingRelays();
    qCInfo(lcSync, "Requesting full sync...");

    QString fetchError;
    const QList<Event*> events = context().fetch<Event>({}, &fetchError);
    // A failed read ends the sync here, before the journal is drained: its list may lack events
    // and is not sent as what this side holds.
    if (!fetchError.isEmpty()) return;

    QList<std::pair<QUuid, QDateTime>> stamps;
    for (const Event* e : events) {
        stamps.append({ e->id(), e->updatedAt() });
        snapshotsAsked_.insert(e->id());
    }
    QString error;
    std::optional<SyncEnvelope> env =
        SyncEnvelope::make(SyncMessageType::eventSnapshotRequest, SnapshotRequest::fromEvents(stamps), {}, &error);
    // An envelope that was not built is never passed on, as the first test ends the condition.
    // Either failure is only logged, and the drain below is still tried.
    if (!env || !sendEnvelope(*env, &error))
        qCCritical(lcSync, "Failed to send sync request: %s", qUtf8Printable(error));
    else
        qCInfo(lcSync, "Sent snapshot request for %ld events", long(events.size()));
    drainDeltaJournal();
}

void SyncService::requestEventList()
{
    if (!isPaired()) {
        qCCritical(lcSync, "Cannot request event list — not paired");
        return;
    }
    // Raised before the request goes out, because eventListRefused() ignores a refusal while the
    // flag is down. The failure path below lowers it again.
    setIsLoadingEventList(true);
    if (!availableEvents_.isEmpty()) {
        availableEvents_.clear();
        Q_EMIT availableEventsChanged();
    }
    QString error;
    std::optional<SyncEnvelope> env =
        SyncEnvelope::make(SyncMessageType::eventListRequest, EventListRequestPayload{}, {}, &error);
    if (!env || !sendEnvelope(*env, &error)) {
        qCCritical(lcSync, "Failed to send event list request: %s", qUtf8Printable(error));
        setIsLoadingEventList(false);
        return;
    }
    qCInfo(lcSync, "Sent event.list.request");
}

// Returns true only when the link took the request. A request that fails is not queued, so the
// caller has to settle the event itself, as importEvents() does.
bool SyncService::requestEventSnapshot(const QUuid& eventID)
{
    if (!isPaired()) {
        qCCritical(lcSync, "Cannot request snapshot — not paired");
        return false;
    }
    QString error;
    std::optional<SyncEnvelope> env = SyncEnvelope::make(SyncMessageType::eventSnapshotRequest,
                                                         EventSnapshotRequestPayload{ eventID }, {}, &error);
    if (!env || !sendEnvelope(*env, &error)) {
        qCCritical(lcSync, "Failed to send snapshot request: %s", qUtf8Printable(error));
        return false;
    }
    qCInfo(lcSync, "Sent event.snapshot.request for %s", qUtf8Printable(uuidText(eventID)));
    // Not asked again on this connection (see askForEventsAgain()).
    askedOnLink_.insert(eventID);
    // These marks are set after the send, so a request that did not go out leaves none of them
    // behind.
    snapshotsAsked_.insert(eventID);
    // The phone may answer that it no longer has the event.
    snapshotRequests_.insert(env->messageID, eventID);
    return true;
}

// Handles the phone's answer that it lacks an event. The answer names only the request, so the
// event is found by the message id that requestEventSnapshot() filed, among the requests of this
// connection or the one before.
void SyncService::eventNotOnPhone(const std::optional<QUuid>& requestID, const QString& message)
{
    const std::optional<QUuid> eventID = detail::takeAnswered(requestID, snapshotRequests_, snapshotRequestsBefore_);
    if (!eventID) {
        qCWarning(lcSync, "The iPhone has no event for a request not made at this connection: %s",
                  qUtf8Printable(message));
        return;
    }
    qCInfo(lcSync, "The iPhone does not have event %s; it is not asked for again (it stays stored here as it is)",
           qUtf8Printable(uuidText(*eventID)));
    snapshotsAsked_.remove(*eventID);
    const QString name = nameOfOfferedEvent(*eventID);
    // Does nothing when the event was asked for outside an import, since it then has no entry in
    // awaitedSnapshots_.
    finishImportOf(*eventID, name, false, couldNotImport(name, QStringLiteral("The iPhone no longer has this event")));
    // Settled for asking again: it leaves the list, and the mark of every
    // event no longer stands for it in this run (until the phone sends a
    // change of it); nothing of it is touched here.
    notOnPhone_.insert(*eventID);
    forgetAskAgain(*eventID);
}

// Starts an import in two passes: the first files a deadline timer for each event, the second
// sends the requests. With the entries all in place beforehand, a request that fails at once finds
// its own entry and leaves the others counted. An empty list changes nothing, not even an import
// under way.
void SyncService::importEvents(const QList<QUuid>& eventIDs)
{
    if (eventIDs.isEmpty()) return;
    // A new import replaces whatever the last one still awaited.
    qDeleteAll(awaitedSnapshots_);
    awaitedSnapshots_.clear();
    // Repeated ids are dropped, the first order kept: A, B, A becomes A, B, and both counts are
    // set to 2. A repeat left in would raise the count for an event that can be settled only once.
    QList<QUuid> ids;
    for (const QUuid& id : eventIDs)
        if (!ids.contains(id)) ids.append(id);

    setTotalImportCount(int(ids.size()));
    setPendingImportCount(int(ids.size()));
    importedEventNames_.clear();
    Q_EMIT importedEventNamesChanged();
    failedImportEventNames_.clear();
    Q_EMIT failedImportEventNamesChanged();
    setLastSyncError(std::nullopt);

    // Each is listed before its request goes out, so that a run that ends
    // before its snapshot is stored asks for it again.
    listImports(ids);
    for (const QUuid& id : ids) {
        // The timer has no parent. The map owns it, and whoever takes its entry out must delete
        // it.
        auto* deadline = new QTimer;
        deadline->setSingleShot(true);
        awaitedSnapshots_.insert(id, deadline);
        connect(deadline, &QTimer::timeout, this, [this, id] {
            qCCritical(lcSync, "Snapshot for event %s did not arrive in time", qUtf8Printable(uuidText(id)));
            const QString name = nameOfOfferedEvent(id);
            finishImportOf(id, name, false, couldNotImport(name, QStringLiteral("The iPhone did not send the event in time")));
        });
    }
    for (const QUuid& id : ids) {
        if (!awaitedSnapshots_.contains(id)) continue; // settled meanwhile
        if (requestEventSnapshot(id)) {
            // The deadline counts from the sending of its own request, not from the start of the
            // import. The timer is looked up again because the event may have been settled during
            // the call.
            if (QTimer* t = awaitedSnapshots_.value(id)) t->start(importTimeoutMsec_);
        } else {
            const QString name = nameOfOfferedEvent(id);
            finishImportOf(id, name, false,
                           couldNotImport(name, isPaired() ? QStringLiteral("The request could not be sent to the iPhone")
                                                           : QStringLiteral("Not connected to iPhone")));
        }
    }
}

// Takes the name from the phone's list first, then from the stored event, and last falls back on
// the id as text. The list may be empty here, as requestEventList() clears it before asking anew.
QString SyncService::nameOfOfferedEvent(const QUuid& id) const
{
    for (const EventListItem& item : availableEvents_)
        if (item.id == id) return item.name;
    if (const Event* e = findEvent(id)) return e->name();
    return uuidText(id);
}

void SyncService::snapshotUnreadable(std::optional<QUuid> eventID, const QString& reason)
{
    // Data that does not tell its event is put down to the awaited one if there is just one. With
    // two or more awaited it could be any of them, so none is failed here and their deadlines keep
    // running.
    if (!eventID && awaitedSnapshots_.size() == 1) eventID = awaitedSnapshots_.keys().first();
    if (!eventID || !awaitedSnapshots_.contains(*eventID)) return;
    const QString name = nameOfOfferedEvent(*eventID);
    finishImportOf(*eventID, name, false, unreadableData(name, reason));
}

void SyncService::failAwaitedSnapshots(const QString& reason)
{
    if (awaitedSnapshots_.isEmpty()) return;
    qCCritical(lcSync, "Import of %ld event(s) ends: %s", long(awaitedSnapshots_.size()), qUtf8Printable(reason));
    // keys() gives a list of its own, so finishImportOf() may remove entries from the map while
    // the loop runs.
    for (const QUuid& id : awaitedSnapshots_.keys()) {
        const QString name = nameOfOfferedEvent(id);
        finishImportOf(id, name, false, unreadableData(name, reason));
    }
}

void SyncService::snapshotTooLarge(qint64 size, qint64 limit)
{
    qCCritical(lcSync, "The iPhone sent a message of %lld bytes, over the link's limit of %lld bytes",
               static_cast<long long>(size), static_cast<long long>(limit));
    if (awaitedSnapshots_.isEmpty()) return;
    auto megabytes = [](qint64 bytes) {
        // Whole megabytes are shown without decimals, others with one: 67108864 bytes give 64, and
        // 1572864 bytes give 1.5. The C locale keeps the point as the decimal sign whatever the
        // system's language.
        const double mb = double(bytes) / (1024.0 * 1024.0);
        return QLocale::c().toString(mb, 'f', mb == double(qint64(mb)) ? 0 : 1);
    };
    const QString sizes = QStringLiteral("%1 MB; the limit is %2 MB").arg(megabytes(size), megabytes(limit));
    // Only the one awaited event can be named; with several, none of them
    // will come over the closed link.
    const bool one = awaitedSnapshots_.size() == 1;
    // The number awaited was tested before this loop, because each pass takes an entry out: tested
    // inside, the last of several events would pass for the only one.
    for (const QUuid& id : awaitedSnapshots_.keys()) {
        const QString name = nameOfOfferedEvent(id);
        finishImportOf(id, name, false,
                       one ? QStringLiteral("The iPhone's data for %1 is too large to import (%2)").arg(name, sizes)
                           : unreadableData(name, QStringLiteral("the iPhone sent data too large to import (%1)").arg(sizes)));
    }
}

// Settles one awaited event as imported or failed. Taking the entry out is what guards the counts:
// a second call for the same event, or one for an event not awaited, gets null and returns before
// it changes anything.
void SyncService::finishImportOf(const QUuid& eventID, const QString& name, bool imported, const QString& error)
{
    QTimer* deadline = awaitedSnapshots_.take(eventID);
    if (!deadline) return;
    // Deleted later because the call may come from this timer's own timeout slot.
    deadline->deleteLater();
    if (imported) {
        importedEventNames_.append(name);
        Q_EMIT importedEventNamesChanged();
    } else {
        failedImportEventNames_.append(name);
        Q_EMIT failedImportEventNamesChanged();
        // Each failure replaces the error shown before it, while the failed names add up in their
        // list.
        setLastSyncError(error);
        importFailed(eventID);
    }
    // For an import of 3 events with one failure the count goes 2, 1, 0; the summary is logged at
    // 0, with 2 imported and 1 failed.
    setPendingImportCount(std::max(0, pendingImportCount_ - 1));
    if (pendingImportCount_ == 0) {
        qCInfo(lcSync, "Import batch complete: %ld events imported", long(importedEventNames_.size()));
        if (!failedImportEventNames_.isEmpty())
            qCCritical(lcSync, "Import batch: %ld events failed", long(failedImportEventNames_.size()));
    }
}

// Drops the import without settling its events: no names are added and no failure is told. With
// the timers gone no deadline can fire afterwards, and a later finishImportOf() for one of these
// events finds no entry.
void SyncService::resetImportState()
{
    qDeleteAll(awaitedSnapshots_);
    awaitedSnapshots_.clear();
    setPendingImportCount(0);
    setTotalImportCount(0);
    if (!importedEventNames_.isEmpty()) {
        importedEventNames_.clear();
        Q_EMIT importedEventNamesChanged();
    }
    if (!failedImportEventNames_.isEmpty()) {
        failedImportEventNames_.clear();
        Q_EMIT failedImportEventNamesChanged();
    }
    setLastSyncError(std::nullopt);
    if (!availableEvents_.isEmpty()) {
        availableEvents_.clear();
        Q_EMIT availableEventsChanged();
    }
    setIsLoadingEventList(false);
}

// ---------------------------------------------------------------- outgoing

void SyncService::sendOrQueue(const SyncEnvelope& envelope)
{
    // While the journal's files are being read, nothing goes before what
    // they hold: the message waits behind it, and goes with the drain that
    // follows the read.
    if (deltaJournal_->isLoading()) {
        deltaJournal_->enqueue(envelope);
        return;
    }
    QString error;
    if (sendEnvelope(envelope, &error)) return;
    // The caller is not told of the failure: the message stays in the journal for a later drain.
    qCCritical(lcSync, "Direct send failed, queueing: %s", qUtf8Printable(error));
    deltaJournal_->enqueue(envelope);
}

void SyncService::pushContact(Contact& contact, Event& event)
{
    if (!isPaired()) {
        setLastPushResult(PushResult::failed(QStringLiteral("Not connected to iPhone")));
    } else {
        DeltaContactPayload payload{ event.id(), makeContactSyncModel(&contact), AppSettings::shared().displayName(),
                                     deviceIdentifier() };
        QString error;
        std::optional<SyncEnvelope> env = SyncEnvelope::make(SyncMessageType::deltaContact, payload, {}, &error);
        if (!env) {
            setLastPushResult(PushResult::failed(error));
            qCCritical(lcSync, "Failed to push contact: %s", qUtf8Printable(error));
        } else {
            sendOrQueue(*env);
            // Success here means sent or queued, since sendOrQueue() does not report which of the
            // two happened.
            setLastPushResult(PushResult::success());
            qCInfo(lcSync, "Pushed contact '%s' to iPhone", qUtf8Printable(contact.fullName()));
        }
    }
    // Runs after a failure as well as a success, so either result is shown for a while and then
    // gives way to idle.
    QTimer::singleShot(pushResetMsec_, this, [this] { setLastPushResult(PushResult::idle()); });
}

void SyncService::drainDeltaJournal()
{
    if (!isPaired()) return;
    // What the journal's file holds goes first: nothing queued since is sent
    // before it reads.
    deltaJournal_->load();
    if (!deltaJournal_->isRead()) {
        qCWarning(lcSync, "The queued deltas wait until the delta journal can be read");
        return;
    }
    const QList<SyncEnvelope> pending = deltaJournal_->pendingEnvelopes();
    if (pending.isEmpty()) return;
    qsizetype sent = 0;
    for (const SyncEnvelope& env : pending) {
        QString error;
        if (!sendEnvelope(env, &error)) {
            qCCritical(lcSync, "Failed to drain envelope %s: %s", qUtf8Printable(uuidText(env.messageID)),
                       qUtf8Printable(error));
            // Stops at the first failure so that the order holds: a later message must not
            // overtake the one that did not go.
            break;
        }
        ++sent;
    }
    if (sent > 0) {
        // The messages sent are exactly the first ones of the list. With 5 pending and the third
        // failing, sent is 2, those two are removed, and the other 3 stay in order for the next
        // drain.
        deltaJournal_->removeFirst(sent);
        qCInfo(lcSync, "Drained %ld/%ld queued deltas", long(sent), long(pending.size()));
    }
}

} // namespace qm
