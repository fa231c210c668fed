// The desktop's sync coordinator: receives every message of the paired
// phone, checks its signature against the stored bond and hands it to the
// handler of its type; asks the phone for its event list and snapshots and
// applies what arrives; pushes contacts back; exchanges capture images;
// keeps unsent messages in the delta journal; writes AI follow-up drafts,
// one at a time or in resumable batches, through the AI proxy or relayed
// through the phone. Observable through its change signals; main thread only.
#pragma once

#include "model/FollowUpDraft.h"
#include "peer/DeltaContactPayload.h"
#include "peer/DeltaNotePayload.h"
#include "peer/DeltaOpportunityPayload.h"
#include "peer/DeltaReportPayload.h"
#include "peer/EventListItem.h"
#include "peer/EventSnapshotPayload.h"
#include "peer/MediaBlobPayload.h"
#include "peer/RelayResponsePayload.h"
#include "peer/SyncEnvelope.h"
#include "platform/ImagesNotOnPhone.h"
#include "platform/store/StoredChange.h"
#include "sync/FollowUpPrompt.h"
#include "sync/KeptMessages.h"
#include "sync/MacProxyService.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QThreadPool>
#include <QUuid>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QTimer;

namespace qm {

class Contact;
class Event;

class DeltaJournal;
class ModelContainer;
class ModelContext;
class PairingService;
class SyncLink;
class SnapshotIngester;
class NewEventBuild;
class StoredEventMerge;
struct IncomingMessage;
struct RefusedSnapshotEvent;

class SyncService : public QObject {
    Q_OBJECT
public:
    // Outcome of the last contact push, shown for two seconds.
    struct PushResult {
        enum class Kind { idle, success, failed };
        Kind kind = Kind::idle;
        QString message; // why, for failed
        static PushResult idle() { return {}; }
        static PushResult success() { return { Kind::success, {} }; }
        static PushResult failed(const QString& m) { return { Kind::failed, m }; }
        bool operator==(const PushResult&) const = default;
    };

    // Progress of a batch of AI drafts.
    struct BatchGenerationState {
        bool generating = false; // idle when false; the values below are then unused
        QUuid batchID;
        int total = 0;
        int completed = 0;
        int failed = 0;
        QString currentContactName;
        // While idle: why the last batch could not start or stopped before its
        // end (a read of the store failed), empty otherwise.
        QString stoppedBecause;
        static BatchGenerationState idle() { return {}; }
    };

    // A reply text and the provider that wrote it.
    struct AIText {
        QString text;
        std::optional<QString> provider;
    };
    using AIResult = std::variant<AIText, MacProxyError>;
    using AICompletion = std::function<void(const AIResult&)>;

    // The user-defaults keys of an interrupted batch.
    static constexpr const char* incompleteBatchEventIDKey = "qmr.incompleteBatch.eventID";
    static constexpr const char* incompleteBatchToneKey = "qmr.incompleteBatch.tone";
    static constexpr int maxBatchSize = 10;

    // The journal lives in journalFolder (the application data folder when
    // empty). Listens to the link's received messages at once.
    SyncService(PairingService& pairingService, ModelContainer& modelContainer, QObject* parent = nullptr,
                const QString& journalFolder = QString());
    // The same over any link (the pairing service is one).
    SyncService(SyncLink& link, ModelContainer& modelContainer, QObject* parent = nullptr,
                const QString& journalFolder = QString());
    ~SyncService() override;

    SyncLink& link() const { return *link_; }
    ModelContainer& modelContainer() const { return modelContainer_; }
    DeltaJournal& deltaJournal() const { return *deltaJournal_; }

    // Observable state.
    const QHash<QUuid, QDateTime>& eventSyncTimestamps() const { return eventSyncTimestamps_; }
    const PushResult& lastPushResult() const { return lastPushResult_; }
    const QList<EventListItem>& availableEvents() const { return availableEvents_; }
    bool isLoadingEventList() const { return isLoadingEventList_; }
    int pendingImportCount() const { return pendingImportCount_; }
    int totalImportCount() const { return totalImportCount_; }
    const QStringList& importedEventNames() const { return importedEventNames_; }
    // Events of the current import that could not be imported: the request
    // was not sent, the snapshot did not arrive in time, or it could not be
    // saved. Each is also counted off pendingImportCount.
    const QStringList& failedImportEventNames() const { return failedImportEventNames_; }
    // The last failure of an import, for the views; none after a reset.
    const std::optional<QString>& lastSyncError() const { return lastSyncError_; }
    int pendingRelayCount() const { return int(relayCallbacks_.size()); }
    const BatchGenerationState& batchGenerationState() const { return batchGenerationState_; }
    bool batchCancelled() const { return batchCancelled_; }
    std::optional<QUuid> generatingDraftForContactID() const { return generatingDraftForContactID_; }

    // Requests to the phone (user-started).
    void requestFullSync();
    void requestEventList();
    // False when the request could not be sent.
    bool requestEventSnapshot(const QUuid& eventID);
    void importEvents(const QList<QUuid>& eventIDs);
    void resetImportState();

    // Outgoing messages.
    void sendOrQueue(const SyncEnvelope& envelope);
    void pushContact(Contact& contact, Event& event);
    // Sends what the journal holds, oldest first, once its file is read (at
    // once, or when it reads at last).
    void drainDeltaJournal();

    // Incoming messages. Messages from the link are read (envelope,
    // signature, large payloads) on a worker thread and handled here in
    // arrival order; a snapshot of a new event is applied in short steps
    // (see SnapshotIngester), the messages after it waiting until it is in.
    // handleIncoming() reads and handles one message at once. Each snapshot,
    // delta and capture image is stored as a change of its own (see
    // storeChange()): at once, or once rows being written apart are written;
    // one whose save fails is logged and told, taken back whole, and applies
    // whole when it comes again. A snapshot or delta counts towards the bound
    // on what waits by payloadBytes, its size as it came (its encoded size
    // when not given).
    void handleIncoming(const QByteArray& data);
    void handleEventSnapshot(const EventSnapshotPayload& payload, qint64 payloadBytes = -1);
    void handleEventList(const QList<EventListItem>& items);
    void handleDeltaContact(const DeltaContactPayload& payload, qint64 payloadBytes = -1);
    void handleDeltaNote(const DeltaNotePayload& payload, qint64 payloadBytes = -1);
    void handleDeltaOpportunity(const DeltaOpportunityPayload& payload, qint64 payloadBytes = -1);
    void handleDeltaReport(const DeltaReportPayload& payload, qint64 payloadBytes = -1);
    void handleMediaBlob(const MediaBlobPayload& payload);
    void requestMedia(const QUuid& eventID, const QList<ContactSyncModel>& contacts);
    // The image asked of the phone under name came (stored, or refused for
    // what it holds): no longer awaited.
    void imageSettled(const QUuid& eventID, const QString& name);
    void handleRelayResponse(const RelayResponsePayload& payload, const std::optional<QUuid>& correlationID);

    // AI follow-up drafts.
    static QString buildFollowUpPrompt(const Contact& contact, const Event& event, FollowUpDraft::Tone tone)
    {
        return qm::buildFollowUpPrompt(contact, event, tone);
    }
    static FollowUpReply parseFollowUpReply(const QString& reply, const QString& contactName)
    {
        return qm::parseFollowUpReply(reply, contactName);
    }
    void generateFollowUp(Contact& contact, Event& event, FollowUpDraft::Tone tone,
                          const std::optional<QUuid>& draftID = std::nullopt);
    void requestAIText(const QString& prompt, FollowUpDraft::Tone tone, const QList<QUuid>& contactIDs,
                       AICompletion done);
    void relayAIRequest(const QString& prompt, FollowUpDraft::Tone tone, const std::optional<QList<QUuid>>& contactIDs,
                        AICompletion done);
    void cancelPendingRelays();
    // Stores a generated draft (rewriting the draft with draftID when it
    // still exists) and tells done whether it is stored, once the save has
    // run: at once, or, while rows are being written apart (an import), once
    // they are written and the put-off save has run; the main thread never
    // waits for them. A new draft that could not be saved is taken back out,
    // unless it was edited while its save was put off: it then stays, its
    // changes pending for a later save, and the error passed to done says so.
    using DraftSaved = std::function<void(bool stored, const QString& error)>;
    void saveDraft(const QString& subject, const QString& body, FollowUpDraft::Tone tone,
                   const std::optional<QString>& provider, Contact& contact,
                   const std::optional<QUuid>& draftID = std::nullopt, DraftSaved done = {});

    // A batch whose contacts cannot be read does not start; one that meets a
    // read of the store that failed stops there, its record kept so that it
    // resumes. Either is told by batchGenerationState().stoppedBecause.
    void startBatchGeneration(const QList<Contact*>& contacts, Event& event, FollowUpDraft::Tone tone);
    void cancelBatchGeneration();
    std::optional<std::pair<QUuid, FollowUpDraft::Tone>> incompleteBatch() const;
    // The event's met contacts without a draft that have notes or an
    // opportunity of their company. When a read of the store fails on the way
    // none are (it is no answer), and error says why.
    QList<Contact*> contactsNeedingDrafts(Event& event, QString* error = nullptr) const;
    // The start-up resume of an interrupted batch, after delayMsec.
    void resumeIncompleteBatch(int delayMsec = 3000);

    // Tuning, for tests and the application object.
    void setProxyService(MacProxyService* proxy) { proxy_ = proxy; }
    void setRelayTimeoutMsec(int msec) { relayTimeoutMsec_ = msec; }
    void setPushResetMsec(int msec) { pushResetMsec_ = msec; }
    // How long an import waits for each requested snapshot.
    void setImportTimeoutMsec(int msec) { importTimeoutMsec_ = msec; }
    static constexpr int defaultImportTimeoutMsec = 120000;
    // The main thread's share of one step of a snapshot applied in steps
    // (0: one contact per step, for tests).
    void setImportStepMsec(int msec) { importStepMsec_ = msec; }
    static constexpr int defaultImportStepMsec = 8;
    // How soon changes waiting for the store are tried again when the
    // context itself does not retry (a save that met an I/O error, a full
    // disk, a lock held elsewhere, a read-only file): first after this many
    // milliseconds, doubling up to eight times as long.
    void setWaitingRetryMsec(int msec);
    // True while a snapshot is being applied in steps.
    bool isApplyingSnapshot() const { return bool(building_) || readingStoredEvent_; }

    // Changes from the phone (snapshots, deltas, capture images) apply one
    // at a time, each on a turn of the event loop, in the order they came.
    // One refused for a condition of the store that passes (see
    // ChangeOutcome::passing(): a read that failed, an I/O error, a full
    // disk, a lock held by another program, a read-only file, an earlier
    // edit whose save failed; never in a store found damaged), or a capture
    // image whose file cannot be written for one (a full disk, a read-only
    // folder, an I/O error), is kept and tried again when what held it is
    // gone: when the context reads again (retryReads(), readsRecovered()),
    // when the write lock another program held is free (writeLockFreed()),
    // when a save succeeds (earlier edits) or, when the context does not
    // retry, after the waiting retry time (whose rounds try nothing while
    // the lock is known held, or while the store's full disk has no more
    // free room than when a change met it): applied exactly once (an image's record with
    // its file), with nothing asked of the user or the phone. While the
    // write lock is known held elsewhere, or a change waits for a full disk
    // or a read-only file met by a write of the store, a change that comes
    // is not made only to meet it (no new event is built and written
    // apart): it joins the wait untried. While it waits it holds back only the later changes that touch what it touches: the same contact,
    // note, opportunity or report (by the ids and sync ids its payload
    // names), or, for a snapshot, any record of its event. Every other
    // change applies in its turn, so the changes of one record keep their
    // order. One refused for what it holds is not kept: lastSyncError()
    // tells it.
    // True while such changes wait for the store.
    bool changesWaitForStore() const { return waitingForStore_; }
    // What the waiting changes wait for: the conditions they met, each
    // once, in the order of StoreCondition (none while none waits). Told by
    // changesWaitForStoreChanged() too.
    const QList<StoreCondition>& changesWaitFor() const { return waitConditions_; }
    // The changes kept: waiting, held back behind a waiting one, or not yet
    // applied.
    int waitingChangeCount() const { return int(changes_.size()); }
    // The messages taken from the link and not yet stored: being read,
    // handed on and not yet taken up, or kept as changes.
    int changesInHand() const { return takenNotReceived_ + reading_ + int(arrived_.size() + changes_.size()); }
    // Events whose changes from the phone were not applied in an earlier run
    // (or were more than this run keeps waiting): a snapshot of each is
    // asked at the phone's next connection, and the event is forgotten once
    // one is stored that the phone sent after the change it stands for (a
    // snapshot that was waiting then does not hold that change). Kept, with
    // the events of the changes in hand now, in the file
    // eventsToAskAgainFileName beside the delta journal, a
    // ReservedFile whose room is made at the start: writing the list again
    // needs no new space, so a full disk does not stop it, and a write that
    // fails (or is torn by the end of the run) leaves the list written
    // before it whole; it is never removed, even when empty, so that its
    // room is there at the next full disk. The room holds 1,000 events and
    // more (AskAgainList). A list left by earlier versions (JSON, in the
    // file written whole or in a slot) is read as it is. A list that is
    // there but cannot be read whole is never taken for an empty one: it is
    // kept aside beside it (eventsToAskAgainKeptAside()), and every event is
    // asked again at the phone's next connection; a fresh list, with its
    // room, says so until then. "Every event" is each event stored here (its
    // ids read in SQL as the phone connects) and each import listed: never
    // the phone's event list, so that an event the user left out of an
    // import, or deleted here, is not brought in. Each event is asked at
    // most once a connection. An import is listed (as asked even when not
    // stored here) before its request goes out and stays until its snapshot
    // is stored; one that ends as failed leaves the list once no message
    // from the phone is in hand (its snapshot may be one of them). An event
    // deleted here leaves the list, and no change of it in hand is listed.
    // A list that could not be read (the read failed) is not written over:
    // it is read again before each save. Whatever the link takes
    // from the phone is accounted for in the file from that moment until it
    // is stored: told at once as taken (SyncLink::messageTaken(), or when it
    // is received), the file says that every event is asked again while
    // messages are in hand (written then, when it does not say so yet), and
    // nothing else is written to it meanwhile (but an import it does not
    // list, or an event deleted here that it lists). That mark leaves the file,
    // the events of the changes still in hand listed in the same write, once
    // every message taken is read and handed on, none is being applied or
    // about to be (those left wait for the store, or behind a change that
    // waits), and none was taken for inHandQuietMsec: a burst of messages
    // costs two writes, however many it holds. A change in hand when that
    // mark is not in the file (its write failed) is listed before it waits
    // on anything: as it comes, when it cannot be taken up on that turn, or
    // when it goes on past its turn (a new event built and written apart).
    // An event leaves the list once no change of it is in hand, unless it
    // is asked again. A list past the room the file has, which cannot be
    // grown (a full disk), is written as many of its events as fit (those
    // asked even when not stored here first) with every event asked again:
    // nothing is lost, and the whole list is written again once it fits.
    QList<QUuid> eventsToAskAgain() const { return askAgain_.keys(); }
    static constexpr qint64 eventsToAskAgainSlotBytes = 32 * 1024;
    // Every event is to be asked again (the list was lost, or messages were
    // in hand at the end of the run): those stored here and the imports listed.
    bool asksEveryEventAgain() const { return askEveryEventAgain_; }
    // Events are to be asked again at the phone's next connection: what
    // comes then is the phone's own, and no window opens for it.
    bool asksEventsAgain() const { return askEveryEventAgain_ || !askAgain_.isEmpty(); }
    // Where a list that could not be read whole was kept aside in this run
    // (told with eventsToAskAgainNotKeptChanged()); empty when none was.
    const QString& eventsToAskAgainKeptAside() const { return askAgainKeptAside_; }
    static constexpr const char* eventsToAskAgainFileName = "events_to_ask_again.json";
    QString eventsToAskAgainPath() const;
    // The list in the file at path, as the next run reads it (each event,
    // and whether its snapshot is asked even when not stored here): empty
    // when there is no file; nullopt, with error, when it could not be read
    // or is damaged.
    // everyEvent, when given, tells whether it says every event too.
    static std::optional<QMap<QUuid, bool>> readEventsToAskAgain(const QString& path, QString* error = nullptr,
                                                                 bool* everyEvent = nullptr);
    // Why the events to ask again could not be saved, while the file lacks
    // some of them (a run that ended now would not ask for those); empty
    // otherwise. Saved again at the next change, retry or end of the run.
    const QString& eventsToAskAgainNotKept() const { return askAgainNotKept_; }
    // The most changes kept (by default), and the most bytes they hold
    // (images by their bytes, snapshots and deltas by their payload's);
    // past either a change is set aside: not kept, its event asked again
    // once the store takes a change again and none of the event's changes
    // is kept (or at the next connection).
    static constexpr int defaultMaxWaitingChanges = 1000;
    static constexpr qint64 defaultMaxWaitingBytes = qint64(256) << 20;
    void setMaxWaitingChanges(int count) { maxWaitingChanges_ = std::max(1, count); }
    void setMaxWaitingBytes(qint64 bytes) { maxWaitingBytes_ = std::max<qint64>(1, bytes); }
    // True from the moment a change is set aside until a snapshot of each
    // event set aside, sent after that change, is stored (the window says
    // so).
    bool changesSetAside() const { return !setAside_.isEmpty(); }
    // Asks the phone for a snapshot of each event to ask again (done on its
    // own when the link connects).
    void askForEventsAgain();
    // Asks the phone for the image of each capture stored here whose file
    // is not in its event's photos folder (done on its own at each
    // connection, until it comes). The captures are read as plain rows and
    // the folders looked at off the main thread.
    void askForMissingImages();
    // The requests of askForMissingImages() go out in order, at most this
    // many on one turn of the event loop (and for no more than a few
    // milliseconds), and stop when the link closes.
    void setImageRequestBatch(int count) { imageRequestBatch_ = std::max(1, count); }
    static constexpr int defaultImageRequestBatch = 500;
    // The requests of the latest askForMissingImages() not yet sent.
    int imageRequestsToSend() const { return int(imagesToAsk_.size()); }
    // The phone answers a "media.request" whose image it does not have with
    // an "error" of this code, correlated to the request: the image is
    // settled (its event is no longer asked again for it), kept in the
    // event's list of images not on the phone (see ImagesNotOnPhone) and
    // not asked again, until it comes after all.
    static constexpr const char* mediaNotFoundCode = "media.notFound";
    // The phone answers an "event.snapshot.request" of one event that it no
    // longer has with an "error" of this code, correlated to the request
    // (of this connection or the one before): the event is settled for
    // asking again (it leaves the list and the mark, and is not asked again
    // unless a later change or mark asks for it), and an import of it ends
    // as failed. It stays stored here as it is. An answer to no request of
    // ours settles nothing.
    static constexpr const char* eventNotFoundCode = "event.notFound";
    // A snapshot asked again that neither comes nor is answered so within
    // the import time (counted from the last one that came) stays listed
    // and is asked again at the next connection; until it comes, the
    // window is told how many did not (MessagesKeeping::askedAgainLate).
    // The images of the event that the phone said it does not have, as
    // this run knows them.
    QSet<QString> imagesNotOnPhone(const QUuid& eventID);
    // How long no message is taken before the mark of messages in hand may
    // leave the list file (0: as soon as they are settled, for tests); a
    // quiet time under way ends by the new one.
    void setInHandQuietMsec(int msec);
    static constexpr int defaultInHandQuietMsec = 500;

    // Messages from the phone that no request can bring back (a report, a
    // snapshot of an event that no import, request or list to ask again
    // awaits) are kept on disk whole (KeptMessages, beside the journal) as
    // they are read, before they count as read: their file goes once their
    // change is stored (or refused for what it holds), and what an earlier
    // run left is applied at the start, in the order it came, before any
    // message of this run. One that could not be kept (a full disk) keeps
    // the mark of messages in hand in the list until it is stored or kept
    // at last (it is kept again, in its place in the order, off the main
    // thread, at each later change and each round of the waiting changes'
    // retries), and is told meanwhile. Whatever else the link takes counts
    // from the first byte of its message (SyncLink::messageBegun()); a
    // message cut short by the connection's loss has every event asked
    // again at the next connection, and one cut short as a newer link of
    // the phone replaced its own (SyncLink::messageCut()) on the newer link
    // at once.
    // Told by eventsToAskAgainNotKeptChanged().
    const MessagesKeeping& messagesKeeping() const { return keeping_; }
    QString keptMessagesFolder() const;

    // Changes from the phone refused for what they hold: a snapshot, delta
    // or capture image whose payload does not read (a member missing or of
    // the wrong kind, a date or a number that could not be kept as it came).
    // Nothing of such a change is applied. The last of them in this run,
    // what and why ("event.snapshot of \"Lyon\": contacts[0].rank:
    // 4294967297 does not fit a 32-bit number"); empty while none was.
    const QString& lastRefusedChange() const { return lastRefusedChange_; }
    // The events whose snapshot was refused so in this run (found by the id
    // the payload gives, when that much reads), each with why.
    const QHash<QUuid, QString>& refusedSnapshots() const { return refusedSnapshots_; }

Q_SIGNALS:
    void eventSyncTimestampsChanged();
    void lastPushResultChanged();
    void availableEventsChanged();
    void isLoadingEventListChanged();
    void pendingImportCountChanged();
    void totalImportCountChanged();
    void importedEventNamesChanged();
    void failedImportEventNamesChanged();
    void lastSyncErrorChanged();
    void relayCallbacksChanged();
    void batchGenerationStateChanged();
    void batchCancelledChanged();
    void generatingDraftForContactIDChanged();
    void changesWaitForStoreChanged();
    void changesSetAsideChanged();
    // eventsToAskAgainNotKept(), eventsToAskAgainKeptAside() or
    // messagesKeeping().
    void eventsToAskAgainNotKeptChanged();
    // lastRefusedChange() or refusedSnapshots().
    void refusedChangesChanged();

private:
    struct PendingRelay {
        std::function<void(const RelayResponsePayload&)> completion;
        QTimer* timeout = nullptr;
    };
    struct Batch;
    // Told that a change from the phone is settled (none: applied, or
    // refused for what it holds) or refused for a condition that passes,
    // which it then waits for.
    using Settle = std::function<void(StoreCondition waitsFor)>;
    struct PhoneChange {
        QUuid eventID;
        // A whole event: asked again even when not stored here, and touching
        // every record of the event.
        bool snapshot = false;
        // The ids and sync ids of the records it touches.
        QList<QUuid> records;
        qint64 bytes = 0; // what it holds, roughly
        std::function<void(Settle)> apply;
        QString what; // for the log: "Delta contact", "Snapshot of Lyon"...
        // Set by submitChange():
        quint64 number = 0;   // in arrival order
        bool waits = false;   // refused for a passing condition
        StoreCondition waitsFor = StoreCondition::none; // that one
        bool tryAgain = false; // a waiting one, tried again in this round
        bool storeWide = false; // what it waits for holds every change (see runNextChange())
    };

    // Helpers and state setters (SyncService.cpp).
    ModelContext& context() const;
    bool isPaired() const;
    bool sendEnvelope(const SyncEnvelope& envelope, QString* error);
    Event* findEvent(const QUuid& id) const;
    Contact* findContact(const QUuid& id) const;

    void setLastPushResult(const PushResult& r);
    void setIsLoadingEventList(bool v);
    void setPendingImportCount(int v);
    void setTotalImportCount(int v);
    void setLastSyncError(const std::optional<QString>& v);
    void setBatchGenerationState(const BatchGenerationState& s);
    void setBatchCancelled(bool v);
    void setGeneratingDraftForContactID(const std::optional<QUuid>& id);
    void setEventSyncTime(const QUuid& eventID);

    // Incoming messages (SyncServiceIncoming.cpp).
    void begun();
    void taken();
    void receive(const QByteArray& data);
    void receiveLinkLoss();
    // A message begun on a link that a newer one replaced was never taken:
    // every event is asked again, on the newer link (SyncServiceWaiting.cpp).
    void receiveCut();
    // Messages kept on disk (SyncServiceKept.cpp): those an earlier run
    // left, handed on first; a message read that no request brings back,
    // kept (on the reader's thread); what did not become a change let go;
    // the file of a change settled taken away.
    void restoreKeptMessages();
    void keepWhenUnaskable(IncomingMessage& message, const QByteArray& data, const QSet<QUuid>& asked) const;
    QSet<QUuid> snapshotsAwaited() const;
    void keepingChange(quint64 number);
    void keptChangeSettled(quint64 number);
    void letGoKeeping();
    // The messages of changes in hand that could not be kept are kept again
    // (on the reader's thread, at most one round at a time): at each later
    // change, and each round of the waiting changes' retries, until each is
    // kept or its change stored. keptAgain() takes the round's outcome.
    void keepAgain();
    struct KeptAgain {
        quint64 number = 0;
        QString path;
        QString error; // empty when kept
    };
    void keptAgain(const QList<KeptAgain>& outcome);
    // The change of that number is no longer one that could not be kept.
    void unkeptSettled(quint64 number);
    void setKeeping(const MessagesKeeping& keeping);
    void setMarkNotWritten(const QString& why);
    void receiveTooLarge(qint64 size, qint64 limit);
    // From the worker: the message read, handed to the main thread.
    void handOver(std::shared_ptr<IncomingMessage> message);
    std::shared_ptr<IncomingMessage> nextRead();
    void takeRead();
    void arrived(std::shared_ptr<IncomingMessage> message);
    void handleNextArrived();
    void dispatch(const IncomingMessage& message, bool inSteps);
    void applySnapshotInSteps(std::shared_ptr<const EventSnapshotPayload> snapshot, qint64 payloadBytes);
    void buildStep();
    void writeDone();
    void snapshotApplied(const EventSnapshotPayload& payload, bool saved, const QString& saveError, int saveErrorCode,
                         const QStringList& setAside = {});
    // The changes from the phone (SyncServiceWaiting.cpp).
    void submitChange(PhoneChange change);
    // The first change that may run now: not waiting (or tried again), and
    // touching nothing of an earlier change still held. Null when none.
    PhoneChange* nextRunnableChange();
    void runNextChange();
    void scheduleNextChange();
    void changeSettled(quint64 number, StoreCondition waitsFor);
    void retryWaitingChanges();
    void setWaitingForStore(bool waiting);
    // The events set aside that no kept change touches, asked again now
    // (once each).
    void askForSetAsideEvents();
    // A snapshot of the event asked again now, unless it is one not stored
    // here whose snapshot is not to be asked; stored, when given, holds the
    // ids of the events stored here (else the event is looked up).
    void askAgainNow(const QUuid& eventID, const QSet<QUuid>* stored = nullptr);
    // The ids of the events stored here, read in SQL (no record is made);
    // nullopt, with why, when the store cannot tell them.
    std::optional<QSet<QUuid>> storedEventIDs(QString* error) const;
    // The every-event mark, turned into the events it stands for: each event
    // stored here is listed (the imports are listed already).
    void listEveryEvent(const QSet<QUuid>& stored);
    // The events of an import are listed before their requests go out.
    void listImports(const QList<QUuid>& eventIDs);
    // An import that ended as failed leaves the list (see dropFailedImports()).
    void importFailed(const QUuid& eventID);
    // The failed imports leave the list, once no message is in hand.
    void dropFailedImports();
    // An event deleted here: forgotten from the list and from what is in
    // hand to ask, once its deletion is stored.
    void eventDeletedHere(const QUuid& eventID);
    void forgetDeletedEvents();
    void askAgainFor(const QUuid& eventID, bool snapshot);
    // The event is no longer asked again: a snapshot of it is stored (the
    // change of number snapshotNumber), or it is not one to ask for. A
    // snapshot forgets only what was set aside before it came.
    void forgetAskAgain(const QUuid& eventID, std::optional<quint64> snapshotNumber = std::nullopt);
    // The events the list file is to hold: those asked again, and those of
    // every change from the phone in hand (see eventsAccountedFor()).
    QMap<QUuid, bool> eventsAccountedFor() const;
    // The list is written now when the file does not hold the event yet.
    void keepAccountOf(const QUuid& eventID, bool snapshot);
    void saveEventsToAskAgain();
    // Messages from the link in hand (SyncServiceWaiting.cpp): the list file
    // says every event from now on (see eventsToAskAgain()).
    void markInHand();
    // The mark leaves the file when every message in hand is settled (see
    // eventsToAskAgain()), and the quiet time is over.
    void leaveInHandWhenSettled();
    // Reads the list into askAgain_ (and writes it with its room); the
    // error when it could not be read.
    QString loadEventsToAskAgain();
    void setEventsToAskAgainNotKept(const QString& why);
    // The handlers, each told how its change settled.
    void ingestSnapshot(const EventSnapshotPayload& payload, Settle settle);
    // What tells an ingested snapshot's outcome and settles its change.
    std::function<void(const EventSnapshotPayload&, bool, const QString&, int, StoreCondition, const QStringList&)>
    snapshotIngested(Settle settle);
    // A stored event's snapshot read in steps, then merged (see readSome()).
    void readStep(std::shared_ptr<StoredEventMerge> merge, Settle settle);
    void beginSnapshotInSteps(std::shared_ptr<const EventSnapshotPayload> snapshot, Settle settle);
    void applyDeltaContact(const DeltaContactPayload& payload, Settle settle);
    void applyDeltaNote(const DeltaNotePayload& payload, Settle settle);
    void applyDeltaOpportunity(const DeltaOpportunityPayload& payload, Settle settle);
    void applyDeltaReport(const DeltaReportPayload& payload, Settle settle);
    void applyMediaBlob(const MediaBlobPayload& payload, Settle settle);
    // Capture images (SyncServiceMedia.cpp).
    struct ImageAsked {
        QUuid eventID;
        QUuid contactSyncID;
        QString name;
    };
    // Sends a request for the image, remembered by its message id; queued
    // in the journal when it cannot be sent and queue says so. False when
    // it was not sent (or queued).
    bool requestImage(const ImageAsked& image, bool queue);
    void sendImageRequestBatch(quint64 round);
    struct MissingImageLook;
    void readMissingImagesContacts(std::shared_ptr<MissingImageLook> look);
    // The phone's answer that it has no image for the request of that id.
    void imageNotOnPhone(const std::optional<QUuid>& requestID, const QString& message);
    // The phone's answer that it has no event for the snapshot request of
    // that id (SyncServiceRequests.cpp).
    void eventNotOnPhone(const std::optional<QUuid>& requestID, const QString& message);
    // The snapshots asked again at this connection: one came or was
    // answered (the others' time starts again), their time is over, or the
    // link closed. The window is told those late that are still listed.
    void askedAgainSettled(const QUuid& eventID);
    void askedAgainTimedOut();
    void askedAgainLinkClosed();
    void tellAskedAgainLate();
    // The event's list of images not on the phone, read once in this run.
    struct ImagesLacked {
        QSet<QString> names;
        bool writable = true;
    };
    ImagesLacked& imagesLacked(const QUuid& eventID);
    // A read of an event's list (here or on the worker): kept, and told
    // when the file read wrong.
    ImagesLacked& adoptImagesLacked(const QUuid& eventID, const ImagesNotOnPhone& read);
    // The image came after all: it leaves its event's list.
    void imageOnPhoneAfterAll(const QUuid& eventID, const QString& name);
    // Writes the lists changed since the last write.
    void saveImagesLacked();
    // A delta whose matching met a read of the store that failed changed
    // nothing: it is logged and shown with the reason (see MatchReads).
    void deltaNotMatched(const char* kind, const QString& reason);
    // A delta not applied: not matched (its change refused itself, reason in
    // outcome) or not saved; logged and told either way.
    void deltaNotApplied(const char* kind, const ChangeOutcome& outcome);
    // A delta's change not stored settles here (kept to wait for the store,
    // or told as not applied) and true is returned; false when it is stored.
    bool deltaSettled(const char* kind, const ChangeOutcome& outcome, const Settle& settle);

    // Imports (SyncServiceRequests.cpp).
    QString nameOfOfferedEvent(const QUuid& id) const;
    // Counts an awaited event off as imported, or as failed with the error
    // the views show.
    void finishImportOf(const QUuid& eventID, const QString& name, bool imported, const QString& error);
    // A snapshot whose payload could not be read (or verified) ends the import
    // of its event at once; the event is the one its payload names (as found
    // where it was read), or the only one awaited.
    void snapshotUnreadable(std::optional<QUuid> eventID, const QString& reason);
    // Every awaited snapshot fails at once (the link that would carry them closed).
    void failAwaitedSnapshots(const QString& reason);
    // The phone sent a message over the link's size limit, which closes the
    // link: the awaited snapshot (when one is awaited) is too large to import.
    void snapshotTooLarge(qint64 size, qint64 limit);
    // Batches of drafts (SyncServiceDrafts.cpp).
    void runBatchStep(std::shared_ptr<Batch> batch);
    void finishBatch(const std::shared_ptr<Batch>& batch);
    // A read of the store failed: the batch stops, its record kept.
    void stopBatch(const std::shared_ptr<Batch>& batch, const QString& reason);
    // No batch starts (or resumes), for reason.
    void refuseBatch(const QString& reason);
    // Asks for the text of prompt and stores it as a draft of the batch;
    // done(written, unread), unread set when a read of the store failed.
    void requestBatchDraft(const QString& prompt, const QUuid& contactID, const QString& contactName,
                           FollowUpDraft::Tone tone, const QUuid& batchID,
                           std::function<void(bool written, const QString& unread)> done);
    // Saves the context with draft in it and tells ended whether it is
    // stored (see saveDraft()); not when this service is gone by then.
    void storeDraft(FollowUpDraft& draft, bool isNew, DraftSaved ended);
    void clearIncompleteBatchRecord();
    // A change from the phone whose payload could not be read (error: the
    // reader's words) is told (SyncServiceRefused.cpp), with the event that a
    // snapshot names when one is given; a message of another type is no
    // change, and nothing is told.
    void changeRefused(const SyncEnvelope& envelope, const QString& error,
                       const RefusedSnapshotEvent* snapshotEvent = nullptr);
    // The event list could not be read: the request for it ends, with why.
    void eventListRefused(const QString& error);

    std::unique_ptr<SyncLink> ownedLink_;
    SyncLink* link_ = nullptr;
    ModelContainer& modelContainer_;
    std::unique_ptr<DeltaJournal> deltaJournal_;
    std::unique_ptr<KeptMessages> keptMessages_;
    std::unique_ptr<SnapshotIngester> snapshotIngester_;
    MacProxyService* proxy_ = nullptr;

    QHash<QUuid, QDateTime> eventSyncTimestamps_;
    PushResult lastPushResult_;
    QList<EventListItem> availableEvents_;
    bool isLoadingEventList_ = false;
    int pendingImportCount_ = 0;
    int totalImportCount_ = 0;
    QStringList importedEventNames_;
    QStringList failedImportEventNames_;
    std::optional<QString> lastSyncError_;
    QHash<QUuid, QTimer*> awaitedSnapshots_; // requested by the current import, with their deadlines
    QHash<QUuid, PendingRelay> relayCallbacks_;
    BatchGenerationState batchGenerationState_;
    bool batchCancelled_ = false;
    std::optional<QUuid> generatingDraftForContactID_;

    // Messages from the link: read one at a time, in arrival order, off the
    // main thread; those read wait here while a snapshot is applied.
    QThreadPool reader_;
    // Looks for the captures' files (askForMissingImages()).
    QThreadPool imageLook_;
    // Read by the worker and not yet taken up here (the end of the run
    // takes them up too).
    QMutex readLock_;
    std::deque<std::shared_ptr<IncomingMessage>> read_;
    std::deque<std::shared_ptr<IncomingMessage>> arrived_;
    bool handlingScheduled_ = false;
    std::unique_ptr<NewEventBuild> building_;
    Settle buildSettled_;
    bool readingStoredEvent_ = false; // a stored event's snapshot is read in steps

    // Changes from the phone not applied yet, in arrival order: waiting for
    // the store, held back behind one that waits, or to run in their turn.
    // At most one runs at a time (runningChange_, by its number).
    std::deque<PhoneChange> changes_;
    quint64 changesSubmitted_ = 0;
    std::optional<quint64> runningChange_;
    bool waitingForStore_ = false; // any of changes_ waits
    QList<StoreCondition> waitConditions_; // what those wait for
    bool nextChangeScheduled_ = false;
    // Set while an image settles for a condition of its own file's folder.
    bool settlingForAFile_ = false;
    qint64 keptBytes_ = 0; // of changes_
    int maxWaitingChanges_ = defaultMaxWaitingChanges;
    qint64 maxWaitingBytes_ = defaultMaxWaitingBytes;
    // Events whose changes were set aside past the bound in this run, until
    // a snapshot of each sent after them is stored; whether each was asked
    // again since.
    QHash<QUuid, bool> setAside_;
    QTimer* changeRetry_ = nullptr; // when the context itself does not retry
    qint64 storeRoomWhenFull_ = -1; // the store's disk's free bytes when a change met it full
    int changeRetryFirstMsec_ = 1000;
    int changeRetryMsec_ = 1000;
    // Events to ask again, and whether a snapshot of an event not stored
    // here is asked too (an import's own); whether the file holds any.
    QMap<QUuid, bool> askAgain_;
    bool askAgainSaved_ = false;
    // Of the events set aside in this run: the number of the last change
    // that came before the latest of theirs set aside. Only a snapshot that
    // came later holds it (those listed by an earlier run: any).
    QHash<QUuid, quint64> askAgainAfter_;
    // What the file holds, as last read or written; whether it was read (a
    // list that could not be read is read before it is written over), and
    // whether it is in its reserved layout.
    QMap<QUuid, bool> askAgainKept_;
    // The capture images asked of the phone in this run and not yet in
    // place, by event: listed to ask again until each has come.
    QHash<QUuid, QSet<QString>> imagesAsked_;
    // The media requests sent at this connection and the one before, by
    // message id, until answered (see mediaNotFoundCode).
    QHash<QUuid, ImageAsked> imageRequests_;
    QHash<QUuid, ImageAsked> imageRequestsBefore_;
    // The requests of stored captures still to send, a batch a turn; the
    // round of askForMissingImages() they belong to.
    std::deque<ImageAsked> imagesToAsk_;
    quint64 imageAskRound_ = 0;
    int imageRequestBatch_ = defaultImageRequestBatch;
    // The events' lists of images not on the phone; those to write again,
    // shortly after they change (and at the end of the run).
    QHash<QUuid, ImagesLacked> imagesLacked_;
    QSet<QUuid> imagesLackedUnsaved_;
    QTimer* imagesLackedSave_ = nullptr;
    bool askAgainRead_ = false;
    bool askAgainReserved_ = false;
    QString askAgainNotKept_;
    // Every event is asked again, and whether the file says so.
    bool askEveryEventAgain_ = false;
    bool askEveryEventKept_ = false;
    // The events asked again on the connection there is (each once).
    QSet<QUuid> askedOnLink_;
    // The snapshot requests of one event sent at this connection and the
    // one before, by message id (see eventNotFoundCode).
    QHash<QUuid, QUuid> snapshotRequests_;
    QHash<QUuid, QUuid> snapshotRequestsBefore_;
    // The events asked again at this connection whose snapshot has not come,
    // and their deadline; those whose time ran out, still listed.
    QSet<QUuid> askedAgainAwaited_;
    QTimer* askedAgainDeadline_ = nullptr;
    QSet<QUuid> askedAgainLate_;
    // Events the phone said it no longer has, in this run: the mark of
    // every event does not stand for them, until the phone sends a change
    // of one.
    QSet<QUuid> notOnPhone_;
    // Imports this run listed (not listed before), and those of them that
    // ended as failed, to leave the list once no message is in hand.
    QSet<QUuid> importsListed_;
    QSet<QUuid> failedImports_;
    // Events deleted here: those whose deletion is not yet stored, and those
    // forgotten from the list in this run.
    QSet<QUuid> deletionsUnsaved_;
    QSet<QUuid> deletedHere_;
    // Messages taken from the link are in hand (the file is to say every
    // event); how many the link told taken and has not handed on yet (or
    // dropped); every take and receipt counted; those received and not yet
    // read and taken up by arrived(). The quiet time since the last take,
    // and whether a turn is queued behind the link's reports.
    bool inHand_ = false;
    int takenNotReceived_ = 0;
    quint64 takes_ = 0;
    int reading_ = 0;
    QTimer* inHandQuiet_ = nullptr;
    int inHandQuietMsec_ = defaultInHandQuietMsec;
    bool inHandFence_ = false;
    // A message's first bytes were taken and not yet its last.
    bool messageInPart_ = false;
    // Of the message being handled: its kept file, and whether it could not
    // be kept; by change number, the files of the changes kept so, and the
    // changes that could not be.
    QString keepingFile_;
    bool keepingFailed_ = false;
    KeptMessages::Unkept keepingUnkept_;
    QHash<quint64, QString> keptChanges_;
    QSet<quint64> unkept_;
    // Of those, the messages to keep again, by change number; a round of
    // keeping them is under way.
    QHash<quint64, KeptMessages::Unkept> toKeepAgain_;
    bool keepingAgain_ = false;
    // Snapshots asked of the phone in this run (one at a time or by a full
    // sync) and not yet come.
    QSet<QUuid> snapshotsAsked_;
    MessagesKeeping keeping_;
    // The list could not be read whole and could not be kept aside either.
    bool askAgainDamaged_ = false;
    QString askAgainKeptAside_;

    int relayTimeoutMsec_ = 60000;
    int pushResetMsec_ = 2000;
    int importTimeoutMsec_ = defaultImportTimeoutMsec;
    int importStepMsec_ = defaultImportStepMsec;

    // Changes from the phone refused for what they hold (see lastRefusedChange()).
    QString lastRefusedChange_;
    QHash<QUuid, QString> refusedSnapshots_;
};

} // namespace qm
