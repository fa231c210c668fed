// Construction, the observable state and the helpers every part uses. The
// parts themselves: SyncServiceRequests (requests and outgoing messages),
// SyncServiceIncoming, SyncServiceMedia, SyncServiceRelay, SyncServiceDrafts.
#include "sync/SyncService.h"

#include "model/Contact.h"
#include "model/Event.h"
#include "peer/DeltaJournal.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/ModelContext.h"
#include "sync/PairingServiceLink.h"
#include "sync/IncomingMessage.h"
#include "sync/KeptMessages.h"
#include "sync/SnapshotIngester.h"
#include "sync/SyncLink.h"

#include <QFileInfo>
#include <QTimer>

namespace qm {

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
    , deltaJournal_(std::make_unique<DeltaJournal>(journalFolder.isEmpty() ? DeltaJournal::defaultFolder() : journalFolder,
                                                   DeltaJournal::Reading::onWorker))
    , keptMessages_(std::make_unique<KeptMessages>(QFileInfo(deltaJournal_->filePath()).absolutePath()))
    , snapshotIngester_(std::make_unique<SnapshotIngester>())
    , proxy_(&MacProxyService::shared())
{
    // Every received message is read off the main thread and handled in its
    // own turn of the main loop, in arrival order; the connection ends with
    // this object.
    reader_.setMaxThreadCount(1);
    reader_.setExpiryTimeout(30000);
    imageLook_.setMaxThreadCount(1);
    // Accounted for in the call that took it off the link, before anything
    // else runs (see markInHand()).
    connect(link_, &SyncLink::messageBegun, this, [this] { begun(); }, Qt::DirectConnection);
    connect(link_, &SyncLink::messageTaken, this, [this] { taken(); }, Qt::DirectConnection);
    connect(link_, &SyncLink::didReceiveSyncData, this, [this](const QByteArray& data) { receive(data); });
    inHandQuiet_ = new QTimer(this);
    inHandQuiet_->setSingleShot(true);
    connect(inHandQuiet_, &QTimer::timeout, this, [this] { leaveInHandWhenSettled(); });
    // In line with the messages, so the messages that came before the close
    // are handled first.
    connect(link_, &SyncLink::connectionLost, this, [this] { receiveLinkLoss(); });
    // A message cut short by a newer link of the phone counts as one cut by
    // the connection's loss.
    connect(link_, &SyncLink::messageCut, this, [this] { receiveCut(); });
    connect(link_, &SyncLink::messageTooLarge, this, [this](qint64 size, qint64 limit) { receiveTooLarge(size, limit); });

    // Changes that wait for the store are applied again when it reads: on
    // a turn of their own, after whatever the round asked to read again.
    auto retry = [this] { QMetaObject::invokeMethod(this, [this] { retryWaitingChanges(); }, Qt::QueuedConnection); };
    connect(&context(), &ModelContext::retryReads, this, retry);
    connect(&context(), &ModelContext::readsRecovered, this, retry);
    // And as soon as the write lock that another program held is free.
    connect(&context(), &ModelContext::writeLockFreed, this, retry);
    // Those refused for earlier edits whose save failed, once a save succeeds.
    connect(&context(), &ModelContext::saved, this, [this, retry] {
        if (std::any_of(changes_.cbegin(), changes_.cend(),
                        [](const PhoneChange& c) { return c.waits && c.waitsFor == StoreCondition::earlierEdits; }))
            retry();
    });
    // Messages for the phone held in the journal's files are sent once they
    // are read on the journal's worker, or read after reads that failed (on
    // a turn of their own).
    connect(deltaJournal_.get(), &DeltaJournal::fileRead, this, [this] { drainDeltaJournal(); }, Qt::QueuedConnection);
    // Events whose changes an earlier run could not apply are asked again
    // when the phone connects (now, when it is connected already).
    loadEventsToAskAgain();
    // The messages an earlier run kept and did not store come first.
    restoreKeptMessages();
    // So are the images of captures whose files are missing.
    connect(link_, &SyncLink::connected, this, [this] {
        askForEventsAgain();
        askForMissingImages();
    }, Qt::QueuedConnection);
    // Each event is asked again once a connection.
    connect(link_, &SyncLink::connectionLost, this, [this] { askedAgainLinkClosed(); });
    // An event deleted here is not asked again, once its deletion is stored.
    connect(&context(), &ModelContext::recordRemoved, this, [this](Record* record) {
        if (&record->entityDescription() == &Event::entity()) eventDeletedHere(static_cast<Event*>(record)->id());
    });
    connect(&context(), &ModelContext::saved, this, [this] { forgetDeletedEvents(); });
    if (isPaired())
        QMetaObject::invokeMethod(this, [this] {
            if (!askAgain_.isEmpty() || askEveryEventAgain_) askForEventsAgain();
            askForMissingImages();
        }, Qt::QueuedConnection);
}

SyncService::~SyncService()
{
    // Every message taken from the link is read to its end, and counts with
    // those come before it: nothing the phone sent is dropped unaccounted.
    imageLook_.waitForDone();
    reader_.waitForDone();
    saveImagesLacked();
    while (std::shared_ptr<IncomingMessage> message = nextRead()) arrived_.push_back(std::move(message));
    reading_ = 0;
    // A message of a change in hand that could not be kept is tried once
    // more (a round under way wrote it, or not: the same file either way).
    for (auto it = toKeepAgain_.cbegin(); it != toKeepAgain_.cend(); ++it) {
        QString error;
        if (KeptMessages::keepAt(it->path, it->message, &error)) unkept_.remove(it.key());
    }
    // Changes from the phone not applied by now (come, waiting or running)
    // are asked again at the next connection, each by its event (those kept
    // on disk are applied at the next start); the file says every event
    // only while the link took one it has not handed on (or only in part),
    // or one that could not be kept is in hand.
    const bool unkept = !unkept_.isEmpty() || std::any_of(arrived_.cbegin(), arrived_.cend(), [](const auto& m) {
                            return !m->notKept.isEmpty();
                        });
    inHand_ = inHand_ && (takenNotReceived_ > 0 || messageInPart_ || unkept);
    dropFailedImports();
    const QMap<QUuid, bool> inHand = eventsAccountedFor();
    if (inHand != askAgain_ || (askEveryEventKept_ && !inHand_ && !askEveryEventAgain_)) {
        for (auto it = inHand.cbegin(); it != inHand.cend(); ++it) askAgainFor(it.key(), it.value());
        saveEventsToAskAgain();
    }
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

} // namespace qm
