#include "sync/SyncService.h"

#include "model/CaptureMedia.h"
#include "model/Contact.h"
#include "model/ContactNote.h"
#include "model/Event.h"
#include "model/Opportunity.h"
#include "model/SavedReport.h"
#include "peer/DeltaJournal.h"
#include "peer/EventListRequestPayload.h"
#include "peer/EventListResponsePayload.h"
#include "peer/EventSnapshotRequestPayload.h"
#include "peer/ErrorPayload.h"
#include "peer/MediaRequestPayload.h"
#include "peer/PairHandshakePayload.h"
#include "peer/PairingBond.h"
#include "peer/QMRImportResultPayload.h"
#include "peer/RelayRequestPayload.h"
#include "peer/SnapshotRequest.h"
#include "platform/AppSettings.h"
#include "platform/Keychain.h"
#include "platform/LogCategories.h"
#include "platform/MediaFolders.h"
#include "platform/store/ModelContainer.h"
#include "sync/FollowUpPrompt.h"
#include "sync/MediaFileName.h"
#include "sync/PairingServiceLink.h"
#include "sync/SnapshotIngester.h"
#include "sync/SyncLink.h"
#include "sync/SyncModelConversion.h"
#include "sync/SyncMergeEngine.h"
#include "sync/TextMatching.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QSettings>
#include <QTimer>

namespace qm {

namespace {

// Booleans in log lines read "true" or "false".
const char* boolText(bool b) { return b ? "true" : "false"; }

QString uuidText(const QUuid& id) { return SyncJson::formatUuid(id); }

MacProxyError relayError(const QString& message) { return MacProxyError::serverError(message); }

} // namespace

// One running batch of drafts: ids only, fetched again at every step, so a
// record deleted meanwhile never dangles.
struct SyncService::Batch {
    QUuid batchID;
    QUuid eventID;
    FollowUpDraft::Tone tone = FollowUpDraft::Tone::neutral;
    QList<QUuid> contactIDs;
    QStringList contactNames; // names as the batch started, for the progress of contacts deleted since
    int next = 0;
    int completed = 0;
    int failed = 0;
};

SyncService::SyncService(PairingService& pairingService, ModelContainer& modelContainer, QObject* parent,
                         const QString& journalFolder)
    : SyncService(*new PairingServiceLink(pairingService), modelContainer, parent, journalFolder)
{
    ownedLink_.reset(link_);
}

SyncService::SyncService(SyncLink& link, ModelContainer& modelContainer, QObject* parent,
                         const QString& journalFolder)
    : QObject(parent)
    , link_(&link)
    , modelContainer_(modelContainer)
    , deltaJournal_(journalFolder.isEmpty() ? std::make_unique<DeltaJournal>()
                                            : std::make_unique<DeltaJournal>(journalFolder))
    , snapshotIngester_(std::make_unique<SnapshotIngester>())
    , proxy_(&MacProxyService::shared())
{
    // Every received message is handled in its own turn of the main loop, in
    // arrival order; the connection ends with this object.
    connect(link_, &SyncLink::didReceiveSyncData, this,
            [this](const QByteArray& data) {
                QMetaObject::invokeMethod(
                    this, [this, data] { handleIncoming(data); }, Qt::QueuedConnection);
            });
}

SyncService::~SyncService()
{
    for (PendingRelay& p : relayCallbacks_) delete p.timeout;
    qDeleteAll(awaitedSnapshots_);
}

// ---------------------------------------------------------------- helpers

ModelContext& SyncService::context() const { return *modelContainer_.mainContext(); }

bool SyncService::isPaired() const { return link_->isPaired(); }

bool SyncService::sendEnvelope(const SyncEnvelope& envelope, QString* error)
{
    return link_->send(envelope, error);
}

Event* SyncService::findEvent(const QUuid& id) const
{
    return context().find<Event>(id);
}

Contact* SyncService::findContact(const QUuid& id) const
{
    return context().find<Contact>(id);
}

void SyncService::setLastPushResult(const PushResult& r)
{
    if (lastPushResult_ == r) return;
    lastPushResult_ = r;
    Q_EMIT lastPushResultChanged();
}

void SyncService::setIsLoadingEventList(bool v)
{
    if (isLoadingEventList_ == v) return;
    isLoadingEventList_ = v;
    Q_EMIT isLoadingEventListChanged();
}

void SyncService::setPendingImportCount(int v)
{
    if (pendingImportCount_ == v) return;
    pendingImportCount_ = v;
    Q_EMIT pendingImportCountChanged();
}

void SyncService::setTotalImportCount(int v)
{
    if (totalImportCount_ == v) return;
    totalImportCount_ = v;
    Q_EMIT totalImportCountChanged();
}

void SyncService::setLastSyncError(const std::optional<QString>& v)
{
    if (lastSyncError_ == v) return;
    lastSyncError_ = v;
    Q_EMIT lastSyncErrorChanged();
}

void SyncService::setBatchGenerationState(const BatchGenerationState& s)
{
    batchGenerationState_ = s;
    Q_EMIT batchGenerationStateChanged();
}

void SyncService::setBatchCancelled(bool v)
{
    if (batchCancelled_ == v) return;
    batchCancelled_ = v;
    Q_EMIT batchCancelledChanged();
}

void SyncService::setGeneratingDraftForContactID(const std::optional<QUuid>& id)
{
    if (generatingDraftForContactID_ == id) return;
    generatingDraftForContactID_ = id;
    Q_EMIT generatingDraftForContactIDChanged();
}

void SyncService::setEventSyncTime(const QUuid& eventID)
{
    eventSyncTimestamps_.insert(eventID, QDateTime::currentDateTimeUtc());
    Q_EMIT eventSyncTimestampsChanged();
}

// ---------------------------------------------------------------- requests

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
    if (!fetchError.isEmpty()) return;

    QList<std::pair<QUuid, QDateTime>> stamps;
    for (const Event* e : events) stamps.append({ e->id(), e->updatedAt() });
    QString error;
    std::optional<SyncEnvelope> env =
        SyncEnvelope::make(SyncMessageType::eventSnapshotRequest, SnapshotRequest::fromEvents(stamps), {}, &error);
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
    return true;
}

void SyncService::importEvents(const QList<QUuid>& eventIDs)
{
    if (eventIDs.isEmpty()) return;
    // A new import replaces whatever the last one still awaited.
    qDeleteAll(awaitedSnapshots_);
    awaitedSnapshots_.clear();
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

    for (const QUuid& id : ids) {
        auto* deadline = new QTimer;
        deadline->setSingleShot(true);
        awaitedSnapshots_.insert(id, deadline);
        connect(deadline, &QTimer::timeout, this, [this, id] {
            qCCritical(lcSync, "Snapshot for event %s did not arrive in time", qUtf8Printable(uuidText(id)));
            finishImportOf(id, nameOfOfferedEvent(id), false, QStringLiteral("The iPhone did not send the event in time"));
        });
    }
    for (const QUuid& id : ids) {
        if (!awaitedSnapshots_.contains(id)) continue; // settled meanwhile
        if (requestEventSnapshot(id)) {
            if (QTimer* t = awaitedSnapshots_.value(id)) t->start(importTimeoutMsec_);
        } else {
            finishImportOf(id, nameOfOfferedEvent(id), false,
                           isPaired() ? QStringLiteral("The request could not be sent to the iPhone")
                                      : QStringLiteral("Not connected to iPhone"));
        }
    }
}

QString SyncService::nameOfOfferedEvent(const QUuid& id) const
{
    for (const EventListItem& item : availableEvents_)
        if (item.id == id) return item.name;
    if (const Event* e = findEvent(id)) return e->name();
    return uuidText(id);
}

void SyncService::finishImportOf(const QUuid& eventID, const QString& name, bool imported, const QString& why)
{
    QTimer* deadline = awaitedSnapshots_.take(eventID);
    if (!deadline) return;
    deadline->deleteLater();
    if (imported) {
        importedEventNames_.append(name);
        Q_EMIT importedEventNamesChanged();
    } else {
        failedImportEventNames_.append(name);
        Q_EMIT failedImportEventNamesChanged();
        setLastSyncError(QStringLiteral("Could not import \"%1\": %2").arg(name, why));
    }
    setPendingImportCount(std::max(0, pendingImportCount_ - 1));
    if (pendingImportCount_ == 0) {
        qCInfo(lcSync, "Import batch complete: %ld events imported", long(importedEventNames_.size()));
        if (!failedImportEventNames_.isEmpty())
            qCCritical(lcSync, "Import batch: %ld events failed", long(failedImportEventNames_.size()));
    }
}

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
    QString error;
    if (sendEnvelope(envelope, &error)) return;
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
            setLastPushResult(PushResult::success());
            qCInfo(lcSync, "Pushed contact '%s' to iPhone", qUtf8Printable(contact.fullName()));
        }
    }
    QTimer::singleShot(pushResetMsec_, this, [this] { setLastPushResult(PushResult::idle()); });
}

void SyncService::drainDeltaJournal()
{
    if (!isPaired()) return;
    const QList<SyncEnvelope> pending = deltaJournal_->pendingEnvelopes();
    if (pending.isEmpty()) return;
    qsizetype sent = 0;
    for (const SyncEnvelope& env : pending) {
        QString error;
        if (!sendEnvelope(env, &error)) {
            qCCritical(lcSync, "Failed to drain envelope %s: %s", qUtf8Printable(uuidText(env.messageID)),
                       qUtf8Printable(error));
            break;
        }
        ++sent;
    }
    if (sent > 0) {
        deltaJournal_->removeFirst(sent);
        qCInfo(lcSync, "Drained %ld/%ld queued deltas", long(sent), long(pending.size()));
    }
}

// ---------------------------------------------------------------- incoming

void SyncService::handleIncoming(const QByteArray& data)
{
    QString error;
    std::optional<SyncEnvelope> env = SyncEnvelope::decode(data, &error);
    if (!env) {
        qCCritical(lcSync, "Failed to decode incoming message: %s", qUtf8Printable(error));
        return;
    }
    if (SyncEnvelope::requiresHmac(env->type)) {
        // The bond is read afresh for every message: a pairing forgotten or
        // renewed takes effect at once. The comparison is constant-time.
        const std::optional<PairingBond> bond = PairingBond::load();
        if (!env->isAcceptable(bond ? std::optional<QString>(bond->sharedSecretBase64) : std::nullopt)) {
            qCCritical(lcSync, "HMAC verification failed for message %s — dropping",
                       qUtf8Printable(uuidText(env->messageID)));
            return;
        }
    }

    auto decode = [&](auto tag) -> std::optional<decltype(tag)> {
        std::optional<decltype(tag)> p = env->decodePayload<decltype(tag)>(&error);
        if (!p) qCCritical(lcSync, "Failed to decode incoming message: %s", qUtf8Printable(error));
        return p;
    };

    switch (env->type) {
    case SyncMessageType::pairHandshake:
        if (auto p = decode(PairHandshakePayload{})) link_->handleHandshake(*p);
        break;
    case SyncMessageType::eventSnapshot:
        if (auto p = decode(EventSnapshotPayload{})) handleEventSnapshot(*p);
        break;
    case SyncMessageType::eventListResponse:
        if (auto p = decode(EventListResponsePayload{})) handleEventList(p->items);
        break;
    case SyncMessageType::deltaContact:
        if (auto p = decode(DeltaContactPayload{})) handleDeltaContact(*p);
        break;
    case SyncMessageType::deltaNote:
        if (auto p = decode(DeltaNotePayload{})) handleDeltaNote(*p);
        break;
    case SyncMessageType::deltaOpportunity:
        if (auto p = decode(DeltaOpportunityPayload{})) handleDeltaOpportunity(*p);
        break;
    case SyncMessageType::deltaReport:
        if (auto p = decode(DeltaReportPayload{})) handleDeltaReport(*p);
        break;
    case SyncMessageType::mediaBlob:
        if (auto p = decode(MediaBlobPayload{})) handleMediaBlob(*p);
        break;
    case SyncMessageType::relayAIResponse:
    case SyncMessageType::relayCRMResult:
        if (auto p = decode(RelayResponsePayload{})) handleRelayResponse(*p, env->correlationID);
        break;
    case SyncMessageType::pairAck:
        qCInfo(lcSync, "Received pair.ack");
        break;
    case SyncMessageType::eventSnapshotRequest:
        qCCritical(lcSync, "Received unexpected event.snapshot.request from peer");
        break;
    case SyncMessageType::eventListRequest:
        qCCritical(lcSync, "Received unexpected event.list.request from peer");
        break;
    case SyncMessageType::mediaRequest:
    case SyncMessageType::relayAIRequest:
    case SyncMessageType::relayCRMPush:
    case SyncMessageType::qmrBundle:
        qCCritical(lcSync, "Received unexpected outbound message type: %s", qUtf8Printable(toRaw(env->type)));
        break;
    case SyncMessageType::qmrImportResult:
        if (auto p = decode(QMRImportResultPayload{}))
            qCInfo(lcSync, "QMR import result: success=%s, contacts=%ld", boolText(p->success),
                   long(p->contactsImported.value_or(0)));
        break;
    case SyncMessageType::error:
        if (auto p = decode(ErrorPayload{}))
            qCCritical(lcSync, "Remote error [%s]: %s", qUtf8Printable(p->code), qUtf8Printable(p->message));
        break;
    }
}

void SyncService::handleEventList(const QList<EventListItem>& items)
{
    availableEvents_ = items;
    Q_EMIT availableEventsChanged();
    setIsLoadingEventList(false);
    qCInfo(lcSync, "Received event list: %ld events", long(items.size()));
}

void SyncService::handleEventSnapshot(const EventSnapshotPayload& payload)
{
    const QUuid eventID = payload.event.id;
    QString saveError;
    if (!snapshotIngester_->ingest(payload, &context(), &saveError)) {
        qCCritical(lcSync, "Snapshot of %s could not be saved: %s", qUtf8Printable(payload.event.name),
                   qUtf8Printable(saveError));
        setLastSyncError(QStringLiteral("Could not save \"%1\": %2").arg(payload.event.name, saveError));
        finishImportOf(eventID, payload.event.name, false, saveError);
        return;
    }

    setEventSyncTime(eventID);
    requestMedia(eventID, payload.contacts);
    // Only snapshots that the current import asked for count towards it.
    finishImportOf(eventID, payload.event.name, true, QString());
    qCInfo(lcSync, "Processed event snapshot: %s", qUtf8Printable(payload.event.name));
}

void SyncService::handleDeltaContact(const DeltaContactPayload& payload)
{
    Event* event = findEvent(payload.eventID);
    if (!event) {
        qCCritical(lcSync, "Delta contact for unknown event: %s", qUtf8Printable(uuidText(payload.eventID)));
        return;
    }
    ModelContext& ctx = context();
    long created = 0;
    long merged = 0;
    const QList<Contact*> candidates = event->contacts();
    Contact* match = SyncMergeEngine::findMatch(payload.contact, candidates);
    // A contact moved here from another event is found by its id first.
    bool moved = false;
    if (!match || match->id() != payload.contact.id) {
        if (Contact* elsewhere =
                SyncMergeEngine::contactsOutsideEvent({ payload.contact.id }, event, &ctx).value(payload.contact.id)) {
            SyncMergeEngine::moveToEvent(elsewhere, event);
            match = elsewhere;
            moved = true;
        }
    }
    if (!match) {
        Contact* contact = SyncMergeEngine::createContact(payload.contact, event, payload.senderName);
        ctx.insert(contact);
        for (const ContactSyncModel::OpportunitySyncModel& o : payload.contact.opportunities) {
            bool known = false;
            for (const Opportunity* stored : event->opportunities())
                if (stored->id() == o.id) known = true;
            if (!known) ctx.insert(SyncMergeEngine::createOpportunity(o, event));
        }
        created = 1;
    } else if (SyncMergeEngine::mergeContact(payload.contact, match, payload.senderName, &ctx) || moved) {
        merged = 1;
    }
    ctx.save();
    setEventSyncTime(payload.eventID);
    requestMedia(payload.eventID, { payload.contact });
    qCInfo(lcSync, "Delta contact merged: new=%ld, merged=%ld", created, merged);
}

void SyncService::handleDeltaNote(const DeltaNotePayload& payload)
{
    Event* event = findEvent(payload.eventID);
    if (!event) return;
    const bool added = SyncMergeEngine::mergeDeltaNote(payload.note, payload.contactSyncID, event->contacts(), &context());
    if (added) context().save();
    qCInfo(lcSync, "Delta note merged: %s", boolText(added));
}

void SyncService::handleDeltaOpportunity(const DeltaOpportunityPayload& payload)
{
    const bool changed = SyncMergeEngine::mergeDeltaOpportunity(payload.opportunity, payload.eventID, &context());
    if (changed) context().save();
    qCInfo(lcSync, "Delta opportunity merged: %s", boolText(changed));
}

void SyncService::handleDeltaReport(const DeltaReportPayload& payload)
{
    ModelContext& ctx = context();
    const QUuid reportID = payload.reportID;
    SavedReport* report = ctx.find<SavedReport>(reportID);
    if (report) {
        const QDateTime incoming = payload.updatedAt.value_or(payload.generatedAt);
        if (incoming > report->generatedAt()) {
            report->setReportContent(payload.reportContent);
            report->setGeneratedAt(incoming);
            if (payload.providerUsed) report->setProviderUsed(payload.providerUsed);
            if (payload.selectedSections) report->setSelectedSections(*payload.selectedSections);
            ctx.save();
        }
    } else {
        Event* event = findEvent(payload.eventID);
        if (!event) return;
        report = new SavedReport;
        report->setId(reportID);
        report->setReportType(payload.reportType);
        report->setGeneratedAt(payload.generatedAt);
        report->setReportContent(payload.reportContent);
        report->setProviderUsed(payload.providerUsed.value_or(QString()));
        report->setEvent(event);
        report->setSelectedSections(payload.selectedSections.value_or(QString()));
        report->setDetailLevel(payload.detailLevel.value_or(QStringLiteral("detailed")));
        ctx.insert(report);
        ctx.save();
    }
    qCInfo(lcSync, "Delta report processed: %s", qUtf8Printable(uuidText(reportID)));
}

// ---------------------------------------------------------------- media

void SyncService::requestMedia(const QUuid& eventID, const QList<ContactSyncModel>& contacts)
{
    if (!isPaired()) return;
    const QDir folder(eventPhotosDirectory(eventID));
    long count = 0;
    for (const ContactSyncModel& contact : contacts) {
        for (const QString& name : contact.captureFileNames) {
            if (!isPlainFileName(name)) {
                qCCritical(lcSync, "Skipping capture file name that is not a plain file name: '%s'",
                           qUtf8Printable(name));
                continue;
            }
            if (QFileInfo::exists(folder.filePath(name))) continue;
            QString error;
            std::optional<SyncEnvelope> env = SyncEnvelope::make(
                SyncMessageType::mediaRequest, MediaRequestPayload{ eventID, contact.syncID, name }, {}, &error);
            if (!env) {
                qCCritical(lcSync, "Failed to build media request for '%s': %s", qUtf8Printable(name),
                           qUtf8Printable(error));
                continue;
            }
            sendOrQueue(*env);
            ++count;
        }
    }
    if (count > 0)
        qCInfo(lcSync, "Sent %ld media request(s) for event %s", count, qUtf8Printable(uuidText(eventID)));
}

void SyncService::handleMediaBlob(const MediaBlobPayload& payload)
{
    const QString& name = payload.fileName;
    QString failure;
    if (!isPlainFileName(name)) {
        failure = QStringLiteral("not a plain file name");
    } else {
        const QString folder = eventPhotosDirectory(payload.eventID);
        if (folder.isEmpty() || !QDir().mkpath(folder)) {
            failure = QStringLiteral("cannot create the folder %1").arg(folder);
        } else {
            QFile file(QDir(folder).filePath(name));
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                failure = file.errorString();
            else if (file.write(payload.imageData) != payload.imageData.size())
                failure = file.errorString();
        }
    }
    if (!failure.isEmpty()) {
        qCCritical(lcSync, "Failed to save media blob '%s': %s", qUtf8Printable(name), qUtf8Printable(failure));
        return;
    }

    ModelContext& ctx = context();
    const QUuid syncID = payload.contactSyncID;
    const QList<Contact*> found =
        ctx.fetch<Contact>({ [&syncID](const Contact* c) { return c->syncID() == syncID; }, {}, 1 });
    if (found.isEmpty()) {
        qCCritical(lcSync, "Media blob for unknown contact syncID: %s", qUtf8Printable(uuidText(syncID)));
        return;
    }
    Contact* contact = found.first();
    for (const CaptureMedia* c : contact->captures()) {
        if (c->imageFileName() == name) {
            qCDebug(lcSync, "CaptureMedia record already exists for '%s' — skipping", qUtf8Printable(name));
            return;
        }
    }
    const CaptureMedia::CaptureType type =
        fromRaw<CaptureMedia::CaptureType>(payload.captureType).value_or(CaptureMedia::CaptureType::businessCard);
    auto* capture = new CaptureMedia(contact, payload.capturedAt, type, name);
    capture->setCaption(payload.caption);
    capture->setOcrExtractedText(payload.ocrExtractedText);
    capture->setOcrParsedData(payload.ocrParsedData);
    capture->setSyncedFrom(payload.syncedFrom.value_or(QStringLiteral("iPhone")));
    ctx.insert(capture);
    ctx.save();
    qCInfo(lcSync, "Saved media blob '%s' (%ld bytes) for contact %s", qUtf8Printable(name),
           long(payload.imageData.size()), qUtf8Printable(contact->fullName()));
}

// ---------------------------------------------------------------- relay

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

// ---------------------------------------------------------------- drafts

void SyncService::requestAIText(const QString& prompt, FollowUpDraft::Tone tone, const QList<QUuid>& contactIDs,
                                AICompletion done)
{
    const QJsonArray messages{ QJsonObject{ { QStringLiteral("role"), QStringLiteral("user") },
                                            { QStringLiteral("content"), prompt } } };
    QPointer<SyncService> self(this);
    proxy_->sendAIRequest(
        QStringLiteral("followup_plan"), messages, std::nullopt, std::nullopt,
        [self, prompt, tone, contactIDs, done](const MacProxyService::Result& result) {
            MacProxyError failure;
            if (const auto* reply = std::get_if<AIProxyReply>(&result)) {
                auto text = MacProxyService::replyText(*reply);
                if (const auto* t = std::get_if<QString>(&text)) {
                    done(AIText{ *t, reply->provider });
                    return;
                }
                failure = std::get<MacProxyError>(text);
            } else {
                failure = std::get<MacProxyError>(result);
            }
            qCCritical(lcProxy, "Direct proxy failed: %s", qUtf8Printable(failure.description()));
            if (!self || !self->isPaired()) {
                done(failure);
                return;
            }
            qCInfo(lcProxy, "Falling back to iPhone relay");
            self->relayAIRequest(prompt, tone, contactIDs, done);
        });
}

void SyncService::generateFollowUp(Contact& contact, Event& event, FollowUpDraft::Tone tone,
                                   const std::optional<QUuid>& draftID)
{
    if (generatingDraftForContactID_ || batchGenerationState_.generating) {
        qCCritical(lcSync, "Already generating a draft — ignoring duplicate request");
        return;
    }
    const QUuid contactID = contact.id();
    const QString contactName = contact.fullName();
    setGeneratingDraftForContactID(contactID);
    const QString prompt = buildFollowUpPrompt(contact, event, tone);

    QPointer<SyncService> self(this);
    requestAIText(prompt, tone, { contactID }, [self, contactID, contactName, tone, draftID](const AIResult& r) {
        if (!self) return;
        if (const auto* failure = std::get_if<MacProxyError>(&r)) {
            qCCritical(lcSync, "Follow-up generation failed: %s", qUtf8Printable(failure->description()));
        } else if (Contact* c = self->findContact(contactID)) {
            const AIText& text = std::get<AIText>(r);
            const FollowUpReply parsed = parseFollowUpReply(text.text, c->fullName());
            self->saveDraft(parsed.subject, parsed.body, tone, text.provider, *c, draftID);
        } else {
            qCCritical(lcSync, "Follow-up generation failed: contact %s no longer exists",
                       qUtf8Printable(contactName));
        }
        self->setGeneratingDraftForContactID(std::nullopt);
    });
}

bool SyncService::saveDraft(const QString& subject, const QString& body, FollowUpDraft::Tone tone,
                            const std::optional<QString>& provider, Contact& contact,
                            const std::optional<QUuid>& draftID, QString* error)
{
    ModelContext& ctx = context();
    FollowUpDraft* draft = nullptr;
    if (draftID) {
        draft = ctx.find<FollowUpDraft>(*draftID);
    }
    bool saved;
    if (draft) {
        draft->setSubject(subject);
        draft->setBody(body);
        draft->setToneValue(tone);
        draft->setAiProvider(provider);
        draft->setEditedAt(QDateTime::currentDateTimeUtc());
        draft->setStatusValue(FollowUpDraft::Status::draft);
        saved = ctx.save(error);
        qCInfo(lcSync, "Regenerated draft for %s", qUtf8Printable(contact.fullName()));
    } else {
        ctx.insert(new FollowUpDraft(subject, body, tone, QStringLiteral("en"), provider, &contact));
        saved = ctx.save(error);
        qCInfo(lcSync, "Created follow-up draft for %s: '%s'", qUtf8Printable(contact.fullName()),
               qUtf8Printable(subject));
    }
    return saved;
}

QList<Contact*> SyncService::contactsNeedingDrafts(Event& event) const
{
    QSet<QUuid> drafted;
    for (const FollowUpDraft* d : context().fetch<FollowUpDraft>())
        if (const Contact* c = d->contact()) drafted.insert(c->id());

    QList<Contact*> out;
    for (Contact* c : event.contacts()) {
        if (c->status() != QLatin1String("met")) continue;
        if (drafted.contains(c->id())) continue;
        bool eligible = !c->notes().isEmpty();
        if (!eligible && c->event()) {
            const QString key = companyKey(c->company());
            if (!key.isEmpty()) {
                for (const Opportunity* o : c->event()->opportunities())
                    if (companyKey(o->companyName()) == key) eligible = true;
            }
        }
        if (eligible) out.append(c);
    }
    return out;
}

void SyncService::startBatchGeneration(const QList<Contact*>& contacts, Event& event, FollowUpDraft::Tone tone)
{
    if (batchGenerationState_.generating || generatingDraftForContactID_) {
        qCCritical(lcSync, "Already generating drafts — ignoring batch request");
        return;
    }
    if (contacts.isEmpty()) return;

    auto batch = std::make_shared<Batch>();
    batch->batchID = QUuid::createUuid();
    batch->eventID = event.id();
    batch->tone = tone;
    for (const Contact* c : contacts.mid(0, maxBatchSize)) {
        batch->contactIDs.append(c->id());
        batch->contactNames.append(c->fullName());
    }
    setBatchCancelled(false);

    QSettings settings;
    settings.setValue(QLatin1String(incompleteBatchEventIDKey), uuidText(event.id()));
    settings.setValue(QLatin1String(incompleteBatchToneKey), toRaw(tone));
    settings.sync();

    const int total = int(batch->contactIDs.size());
    setBatchGenerationState({ true, batch->batchID, total, 0, 0, batch->contactNames.first() });
    qCInfo(lcSync, "Starting batch draft generation: %ld contacts, batchID=%s", long(total),
           qUtf8Printable(batch->batchID.toString(QUuid::WithoutBraces)));
    QTimer::singleShot(0, this, [this, batch] { runBatchStep(batch); });
}

void SyncService::runBatchStep(std::shared_ptr<Batch> batch)
{
    const int total = int(batch->contactIDs.size());
    if (batch->next >= total) {
        finishBatch(batch);
        return;
    }
    if (batchCancelled_) {
        qCInfo(lcSync, "Batch generation cancelled after %ld of %ld", long(batch->completed), long(total));
        finishBatch(batch);
        return;
    }
    const int index = batch->next++;
    Contact* contact = findContact(batch->contactIDs[index]);
    Event* event = findEvent(batch->eventID);
    setBatchGenerationState({ true, batch->batchID, total, batch->completed, batch->failed,
                              contact ? contact->fullName() : batch->contactNames[index] });
    if (!contact || !event) {
        qCCritical(lcSync, "Batch draft failed for %s: %s", qUtf8Printable(batch->contactNames[index]),
                   contact ? "the event no longer exists" : "the contact no longer exists");
        ++batch->failed;
        QTimer::singleShot(0, this, [this, batch] { runBatchStep(batch); });
        return;
    }
    QPointer<SyncService> self(this);
    generateBatchDraft(*contact, *event, batch->tone, batch->batchID, [self, batch](bool written) {
        if (!self) return;
        if (written)
            ++batch->completed;
        else
            ++batch->failed;
        self->runBatchStep(batch);
    });
}

void SyncService::finishBatch(const std::shared_ptr<Batch>& batch)
{
    clearIncompleteBatchRecord();
    setBatchGenerationState(BatchGenerationState::idle());
    setBatchCancelled(false);
    qCInfo(lcSync, "Batch generation complete: %ld succeeded, %ld failed out of %ld", long(batch->completed),
           long(batch->failed), long(batch->contactIDs.size()));
}

void SyncService::generateBatchDraft(Contact& contact, Event& event, FollowUpDraft::Tone tone, const QUuid& batchID,
                                     std::function<void(bool)> done)
{
    const QString prompt = buildFollowUpPrompt(contact, event, tone);
    const QUuid contactID = contact.id();
    const QString contactName = contact.fullName();
    QPointer<SyncService> self(this);
    requestAIText(prompt, tone, { contactID }, [self, contactID, contactName, tone, batchID, done](const AIResult& r) {
        if (!self) return;
        if (const auto* failure = std::get_if<MacProxyError>(&r)) {
            qCCritical(lcSync, "Batch draft failed for %s: %s", qUtf8Printable(contactName),
                       qUtf8Printable(failure->description()));
            done(false);
            return;
        }
        Contact* c = self->findContact(contactID);
        if (!c) {
            qCCritical(lcSync, "Batch draft failed for %s: the contact no longer exists", qUtf8Printable(contactName));
            done(false);
            return;
        }
        const AIText& text = std::get<AIText>(r);
        const FollowUpReply parsed = parseFollowUpReply(text.text, c->fullName());
        ModelContext& ctx = self->context();
        auto* draft = new FollowUpDraft(parsed.subject, parsed.body, tone, QStringLiteral("en"), text.provider, c);
        draft->setBatchID(batchID);
        ctx.insert(draft);
        QString error;
        if (!ctx.save(&error)) {
            // Not written: take the draft back out so that the store and the
            // batch's count agree.
            ctx.remove(draft);
            qCCritical(lcSync, "Batch draft failed for %s: %s", qUtf8Printable(c->fullName()), qUtf8Printable(error));
            done(false);
            return;
        }
        qCInfo(lcSync, "Batch draft created for %s: '%s'", qUtf8Printable(c->fullName()),
               qUtf8Printable(parsed.subject));
        done(true);
    });
}

void SyncService::cancelBatchGeneration()
{
    if (!batchGenerationState_.generating) return;
    setBatchCancelled(true);
    clearIncompleteBatchRecord();
    qCInfo(lcSync, "Batch generation cancellation requested");
}

void SyncService::clearIncompleteBatchRecord()
{
    QSettings settings;
    settings.remove(QLatin1String(incompleteBatchEventIDKey));
    settings.remove(QLatin1String(incompleteBatchToneKey));
    settings.sync();
}

std::optional<std::pair<QUuid, FollowUpDraft::Tone>> SyncService::incompleteBatch() const
{
    QSettings settings;
    const QVariant idValue = settings.value(QLatin1String(incompleteBatchEventIDKey));
    const QVariant toneValue = settings.value(QLatin1String(incompleteBatchToneKey));
    if (!idValue.isValid() || !toneValue.isValid()) return std::nullopt;
    const std::optional<QUuid> id = SyncJson::parseUuid(idValue.toString().toUtf8());
    const std::optional<FollowUpDraft::Tone> tone = fromRaw<FollowUpDraft::Tone>(toneValue.toString());
    if (!id || !tone) return std::nullopt;
    return std::pair{ *id, *tone };
}

void SyncService::resumeIncompleteBatch(int delayMsec)
{
    QTimer::singleShot(delayMsec, this, [this] {
        const auto record = incompleteBatch();
        if (!record) return;
        Event* event = findEvent(record->first);
        const QList<Contact*> contacts = event ? contactsNeedingDrafts(*event) : QList<Contact*>{};
        if (contacts.isEmpty()) {
            clearIncompleteBatchRecord();
            return;
        }
        qCInfo(lcSync, "Resuming interrupted batch for %s", qUtf8Printable(event->name()));
        startBatchGeneration(contacts, *event, record->second);
    });
}

} // namespace qm
