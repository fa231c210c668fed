// Incoming messages: the signature check, the dispatch by type and the
// handlers of snapshots, event lists and deltas.
#include "sync/SyncService.h"

#include "model/Contact.h"
#include "model/Event.h"
#include "model/Opportunity.h"
#include "model/SavedReport.h"
#include "peer/ErrorPayload.h"
#include "peer/EventListResponsePayload.h"
#include "peer/PairHandshakePayload.h"
#include "peer/PairingBond.h"
#include "peer/QMRImportResultPayload.h"
#include "peer/SyncJson.h"
#include "platform/LogCategories.h"
#include "platform/OffThread.h"
#include "platform/UuidText.h"
#include "platform/store/BackgroundInsert.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/StoredChange.h"
#include "sync/IncomingMessage.h"
#include "sync/SnapshotIngester.h"
#include "sync/SyncLink.h"
#include "sync/SyncMergeEngine.h"
#include "sync/SyncServiceInternal.h"

#include <QTimer>
#include <sqlite3.h>

namespace qm {

using detail::boolText;
using detail::saveFailureText;

namespace {

// The bytes a payload from the phone holds: as it came (given), or, for one
// handed over already decoded, those of its encoding.
template <class Payload> qint64 phonePayloadBytes(const Payload& payload, qint64 given)
{
    if (given >= 0) return given;
    const std::optional<QByteArray> bytes = syncEncode(payload);
    return bytes ? bytes->size() : 0;
}

// The records a snapshot touches, beyond its event: its contacts, by id and
// sync id (a contact moved here from another event among them).
QList<QUuid> recordsOfSnapshot(const EventSnapshotPayload& snapshot)
{
    QList<QUuid> records;
    records.reserve(snapshot.contacts.size() * 2);
    for (const ContactSyncModel& c : snapshot.contacts) records << c.id << c.syncID;
    return records;
}

// The stored bond's key text, read afresh for every message: a pairing
// forgotten or renewed takes effect at once.
std::optional<QString> storedBondKey()
{
    const std::optional<PairingBond> bond = PairingBond::load();
    return bond ? std::optional<QString>(bond->sharedSecretBase64) : std::nullopt;
}

} // namespace

QString detail::saveFailureText(const QString& eventName, const QString& engineText, int code)
{
    const QString head = QStringLiteral("\"%1\" could not be saved").arg(eventName);
    auto because = [&](const QString& why) { return head + QStringLiteral(": ") + why; };
    switch (code) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY: {
        // "UNIQUE constraint failed: Contact.id": the table names what came twice.
        const QString table = engineText.section(QLatin1Char(':'), 1).section(QLatin1Char('.'), 0, 0).trimmed();
        if (table == QLatin1String("Contact")) return because(QStringLiteral("the iPhone sent the same contact twice"));
        if (table == QLatin1String("ContactNote")) return because(QStringLiteral("the iPhone sent the same note twice"));
        if (table == QLatin1String("Opportunity"))
            return because(QStringLiteral("the iPhone sent the same opportunity twice"));
        return because(QStringLiteral("the iPhone sent the same record twice"));
    }
    case 0:
        // Not the engine's: the store's own words (a closed store, a cancel).
        return engineText.isEmpty() ? head : because(engineText);
    default:
        break;
    }
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return because(QStringLiteral("another program kept the store busy; try again"));
    case SQLITE_FULL:
        return because(QStringLiteral("the disk is full"));
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return because(QStringLiteral("the store cannot be written to"));
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return because(QStringLiteral("the store file is damaged"));
    default:
        return head + QStringLiteral(" (error %1)").arg(code);
    }
}

void SyncService::handleIncoming(const QByteArray& data)
{
    dispatch(IncomingMessage::read(data, storedBondKey()), false);
}

void SyncService::begun()
{
    // Counts from its first byte: the mark stays until it is taken whole,
    // or the connection is lost.
    messageInPart_ = true;
    markInHand();
}

void SyncService::taken()
{
    messageInPart_ = false;
    ++takenNotReceived_;
    markInHand();
}

void SyncService::receive(const QByteArray& data)
{
    // Accounted for before it is read (when the link did not tell it taken).
    if (takenNotReceived_ > 0) --takenNotReceived_;
    ++reading_;
    markInHand();
    const std::optional<QString> key = storedBondKey();
    reader_.start([this, data, key, asked = snapshotsAwaited()] {
        // Made here, in this worker's memory: freed off the main thread too.
        auto message = makeSharedDeletedOffThread(IncomingMessage::read(data, key));
        // On disk before it counts as read, when no request brings it back.
        keepWhenUnaskable(*message, data, asked);
        handOver(std::move(message));
    });
}

void SyncService::handOver(std::shared_ptr<IncomingMessage> message)
{
    {
        const QMutexLocker locker(&readLock_);
        read_.push_back(std::move(message));
    }
    QMetaObject::invokeMethod(this, [this] { takeRead(); }, Qt::QueuedConnection);
}

std::shared_ptr<IncomingMessage> SyncService::nextRead()
{
    const QMutexLocker locker(&readLock_);
    if (read_.empty()) return nullptr;
    std::shared_ptr<IncomingMessage> next = std::move(read_.front());
    read_.pop_front();
    return next;
}

void SyncService::takeRead()
{
    while (std::shared_ptr<IncomingMessage> message = nextRead()) arrived(std::move(message));
}

void SyncService::receiveLinkLoss()
{
    // A message cut short is asked for again, whatever it was.
    if (std::exchange(messageInPart_, false)) {
        qCWarning(lcSync, "The connection to the iPhone was lost within a message; every event is asked for again");
        askEveryEventAgain_ = true;
        saveEventsToAskAgain();
        leaveInHandWhenSettled();
    }
    reader_.start([this] {
        auto loss = std::make_shared<IncomingMessage>();
        loss->linkLost = true;
        handOver(std::move(loss));
    });
}

void SyncService::receiveTooLarge(qint64 size, qint64 limit)
{
    reader_.start([this, size, limit] {
        auto refused = std::make_shared<IncomingMessage>();
        refused->tooLargeSize = size;
        refused->sizeLimit = limit;
        handOver(std::move(refused));
    });
}

void SyncService::arrived(std::shared_ptr<IncomingMessage> message)
{
    if (!message->linkLost && message->tooLargeSize == 0) --reading_;
    if (message->snapshot) snapshotsAsked_.remove(message->snapshot->event.id);
    if (!message->notKept.isEmpty()) {
        MessagesKeeping keeping = keeping_;
        keeping.notKept = message->notKept;
        setKeeping(keeping);
    }
    // An awaited snapshot that came is not late, however long it then waits
    // behind another event being written: its deadline stops here.
    if (message->signatureHolds && message->snapshot)
        if (QTimer* deadline = awaitedSnapshots_.value(message->snapshot->event.id)) deadline->stop();
    // A change that cannot be taken up on this turn (it comes behind other
    // messages, a new event being written, changes in hand or a lock held
    // elsewhere) has its event listed before it waits on anything.
    const bool change = message->signatureHolds && !message->changeEventID.isNull();
    const bool now = arrived_.empty() && changes_.empty() && !building_ && !context().isWriteLockHeldElsewhere()
                     && !context().isRetrying() && !context().isWritingApart();
    const QUuid eventID = message->changeEventID;
    const bool snapshot = message->changeIsSnapshot;
    arrived_.push_back(std::move(message));
    if (change && !now) keepAccountOf(eventID, snapshot);
    handleNextArrived();
}

// One message per turn of the main loop; none while a snapshot is applied.
void SyncService::handleNextArrived()
{
    if (handlingScheduled_ || building_ || arrived_.empty()) return;
    handlingScheduled_ = true;
    QMetaObject::invokeMethod(this, [this] {
        handlingScheduled_ = false;
        if (building_ || arrived_.empty()) return;
        const std::shared_ptr<IncomingMessage> next = std::move(arrived_.front());
        arrived_.pop_front();
        keepingFile_ = next->keptAs;
        keepingFailed_ = !next->notKept.isEmpty();
        keepingUnkept_ = std::move(next->unkept);
        dispatch(*next, true);
        letGoKeeping();
        leaveInHandWhenSettled();
        handleNextArrived();
    }, Qt::QueuedConnection);
}

void SyncService::dispatch(const IncomingMessage& message, bool inSteps)
{
    if (message.linkLost) {
        failAwaitedSnapshots(QStringLiteral("the connection to the iPhone was lost"));
        return;
    }
    if (message.tooLargeSize > 0) {
        snapshotTooLarge(message.tooLargeSize, message.sizeLimit);
        return;
    }
    if (!message.keptUnread.isEmpty()) {
        qCCritical(lcSync, "A message from the iPhone kept by an earlier run could not be read: %s%s",
                   qUtf8Printable(message.keptUnread),
                   qUtf8Printable(message.keptAside.isEmpty() ? QString() : QStringLiteral(" (kept aside as %1)").arg(message.keptAside)));
        MessagesKeeping keeping = keeping_;
        keeping.unread = message.keptUnread;
        if (!message.keptAside.isEmpty()) keeping.keptAside = message.keptAside;
        setKeeping(keeping);
        return;
    }
    QString error = message.error;
    if (!message.envelope) {
        qCCritical(lcSync, "Failed to decode incoming message: %s", qUtf8Printable(error));
        return;
    }
    const SyncEnvelope* env = &*message.envelope;
    if (!message.signatureHolds) {
        qCCritical(lcSync, "HMAC verification failed for message %s — dropping",
                   qUtf8Printable(uuidText(env->messageID)));
        // An import does not wait two minutes for a snapshot that came and was refused.
        if (message.refusedSnapshot)
            snapshotUnreadable(message.refusedSnapshot->id, QStringLiteral("its signature does not match the pairing"));
        return;
    }
    if (message.payloadFailed) {
        qCCritical(lcSync, "Failed to decode incoming message: %s", qUtf8Printable(error));
        const RefusedSnapshotEvent* refused = message.refusedSnapshot ? &*message.refusedSnapshot : nullptr;
        changeRefused(*env, error, refused);
        if (refused) snapshotUnreadable(refused->id, error);
        return;
    }
    if (message.snapshot) {
        const qint64 bytes = message.payloadBytes;
        // The payload shares what the worker that read it made: it is let go
        // of off the main thread, which never waits on that worker's memory.
        if (inSteps) applySnapshotInSteps(makeSharedDeletedOffThread(*message.snapshot), bytes);
        else handleEventSnapshot(*message.snapshot, bytes);
        return;
    }
    if (message.mediaBlob) {
        handleMediaBlob(*message.mediaBlob);
        return;
    }

    auto decode = [&](auto tag) -> std::optional<decltype(tag)> {
        std::optional<decltype(tag)> p = env->decodePayload<decltype(tag)>(&error);
        if (!p) {
            qCCritical(lcSync, "Failed to decode incoming message: %s", qUtf8Printable(error));
            changeRefused(*env, error);
        }
        return p;
    };

    switch (env->type) {
    case SyncMessageType::pairHandshake:
        if (auto p = decode(PairHandshakePayload{})) link_->handleHandshake(*p);
        break;
    case SyncMessageType::eventSnapshot: // decoded when read
        break;
    case SyncMessageType::eventListResponse:
        if (auto p = decode(EventListResponsePayload{})) handleEventList(p->items);
        else eventListRefused(error);
        break;
    case SyncMessageType::deltaContact:
        if (auto p = decode(DeltaContactPayload{})) handleDeltaContact(*p, message.payloadBytes);
        break;
    case SyncMessageType::deltaNote:
        if (auto p = decode(DeltaNotePayload{})) handleDeltaNote(*p, message.payloadBytes);
        break;
    case SyncMessageType::deltaOpportunity:
        if (auto p = decode(DeltaOpportunityPayload{})) handleDeltaOpportunity(*p, message.payloadBytes);
        break;
    case SyncMessageType::deltaReport:
        if (auto p = decode(DeltaReportPayload{})) handleDeltaReport(*p, message.payloadBytes);
        break;
    case SyncMessageType::mediaBlob: // decoded when read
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
        if (auto p = decode(ErrorPayload{}); p && p->code == QLatin1String(mediaNotFoundCode))
            imageNotOnPhone(env->correlationID, p->message);
        else if (p && p->code == QLatin1String(eventNotFoundCode))
            eventNotOnPhone(env->correlationID, p->message);
        else if (p)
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

void SyncService::handleEventSnapshot(const EventSnapshotPayload& payload, qint64 payloadBytes)
{
    auto kept = std::make_shared<const EventSnapshotPayload>(payload);
    submitChange({ payload.event.id, true, recordsOfSnapshot(payload),
                   phonePayloadBytes(payload, payloadBytes),
                   [this, kept](Settle settle) { ingestSnapshot(*kept, std::move(settle)); },
                   QStringLiteral("Snapshot of %1").arg(payload.event.name) });
}

void SyncService::ingestSnapshot(const EventSnapshotPayload& payload, Settle settle)
{
    // Applied once stored: at once, or after rows being written apart.
    snapshotIngester_->ingest(payload, &context(), this, snapshotIngested(std::move(settle)));
}

std::function<void(const EventSnapshotPayload&, bool, const QString&, int, StoreCondition, const QStringList&)>
SyncService::snapshotIngested(Settle settle)
{
    return [this, settle = std::move(settle)](const EventSnapshotPayload& snapshot, bool saved,
                                              const QString& saveError, int saveErrorCode, StoreCondition waitsFor,
                                              const QStringList& setAside) {
        if (!saved && waitsFor != StoreCondition::none) {
            qCWarning(lcSync, "Snapshot of %s waits until the store can be read: %s",
                      qUtf8Printable(snapshot.event.name), qUtf8Printable(saveError));
            settle(waitsFor);
            return;
        }
        snapshotApplied(snapshot, saved, saveError, saveErrorCode, setAside);
        settle(StoreCondition::none);
    };
}

void SyncService::applySnapshotInSteps(std::shared_ptr<const EventSnapshotPayload> snapshot, qint64 payloadBytes)
{
    const QUuid eventID = snapshot->event.id;
    submitChange({ eventID, true, recordsOfSnapshot(*snapshot), payloadBytes,
                   [this, snapshot](Settle settle) { beginSnapshotInSteps(snapshot, std::move(settle)); },
                   QStringLiteral("Snapshot of %1").arg(snapshot->event.name) });
}

void SyncService::beginSnapshotInSteps(std::shared_ptr<const EventSnapshotPayload> snapshot, Settle settle)
{
    building_ = snapshotIngester_->beginNewEvent(snapshot, &context());
    if (!building_) {
        // An event the store holds: read in steps, then merged in one.
        std::unique_ptr<StoredEventMerge> merge = snapshotIngester_->beginStoredEvent(snapshot, &context());
        if (!merge) {
            ingestSnapshot(*snapshot, std::move(settle));
            return;
        }
        readStep(std::shared_ptr<StoredEventMerge>(std::move(merge)), std::move(settle));
        return;
    }
    buildSettled_ = std::move(settle);
    buildStep();
}

// Reads what the merge of a stored event's snapshot reads for a few
// milliseconds, then lets the main loop run (the changes behind it wait, as
// it is the change running); once all is read, it is merged and saved as one
// change.
void SyncService::readStep(std::shared_ptr<StoredEventMerge> merge, Settle settle)
{
    readingStoredEvent_ = !snapshotIngester_->readSome(*merge, &context(), importStepMsec_);
    if (readingStoredEvent_) {
        QTimer::singleShot(0, this, [this, merge, settle = std::move(settle)]() mutable {
            readStep(std::move(merge), std::move(settle));
        });
        return;
    }
    snapshotIngester_->ingest(std::move(merge), &context(), this, snapshotIngested(std::move(settle)));
}

// Makes the new event's records for a few milliseconds, then lets the main
// loop run; once they are all made, they are written on a worker thread and
// join the store when the write is done (a large event step by step, each
// step stored whole: see BackgroundInsert).
void SyncService::buildStep()
{
    if (!building_) return;
    if (!snapshotIngester_->buildSome(*building_, importStepMsec_)) {
        QTimer::singleShot(0, this, [this] { buildStep(); });
        return;
    }
    BackgroundInsert* writer = snapshotIngester_->write(*building_, &context());
    connect(writer, &BackgroundInsert::written, this, &SyncService::writeDone);
}

void SyncService::writeDone()
{
    if (!building_) return;
    // This runs inside the writer's written(): the build deletes it later.
    const std::unique_ptr<NewEventBuild> build = std::move(building_);
    Settle settle = std::exchange(buildSettled_, {});
    QString saveError;
    int saveErrorCode = 0;
    switch (snapshotIngester_->finishWrite(*build, &saveError, &saveErrorCode)) {
    case SnapshotIngester::Written::Stored:
        snapshotApplied(build->snapshot(), true, QString(), 0);
        settle(StoreCondition::none);
        break;
    case SnapshotIngester::Written::Failed:
        // Rows the store could not read or write for a condition that
        // passes (an I/O error, a full disk, a lock held elsewhere): the
        // snapshot waits and is written again once the store takes it.
        if (const StoreCondition waitsFor = storeConditionOf(saveErrorCode); waitsFor != StoreCondition::none) {
            qCWarning(lcSync, "Snapshot of %s waits until the store can be read: %s",
                      qUtf8Printable(build->snapshot().event.name), qUtf8Printable(saveError));
            settle(waitsFor);
            break;
        }
        snapshotApplied(build->snapshot(), false, saveError, saveErrorCode);
        settle(StoreCondition::none);
        break;
    case SnapshotIngester::Written::Conflict:
        // Records of it are stored already (contacts moved from another
        // event since it began): merged in one step.
        ingestSnapshot(build->snapshot(), std::move(settle));
        break;
    }
    handleNextArrived();
}

void SyncService::snapshotApplied(const EventSnapshotPayload& payload, bool saved, const QString& saveError,
                                  int saveErrorCode, const QStringList& setAside)
{
    const QUuid eventID = payload.event.id;
    if (!saved) {
        qCCritical(lcSync, "Snapshot of %s could not be saved: %s (%d)", qUtf8Printable(payload.event.name),
                   qUtf8Printable(saveError), saveErrorCode);
        const QString message = saveFailureText(payload.event.name, saveError, saveErrorCode);
        setLastSyncError(message);
        finishImportOf(eventID, payload.event.name, false, message);
        return;
    }

    setEventSyncTime(eventID);
    // The snapshot is the change running now.
    forgetAskAgain(eventID, runningChange_);
    requestMedia(eventID, payload.contacts);
    // Only snapshots that the current import asked for count towards it.
    finishImportOf(eventID, payload.event.name, true, QString());
    if (!setAside.isEmpty())
        setLastSyncError(QStringLiteral("From the iPhone's \"%1\", %2")
                             .arg(payload.event.name, setAside.join(QStringLiteral("; "))));
    qCInfo(lcSync, "Processed event snapshot: %s", qUtf8Printable(payload.event.name));
}

void SyncService::deltaNotMatched(const char* kind, const QString& reason)
{
    qCCritical(lcSync, "Delta %s could not be matched: %s", kind, qUtf8Printable(reason));
    setLastSyncError(QStringLiteral("The iPhone's %1 change could not be merged: %2").arg(QLatin1String(kind), reason));
}

bool SyncService::deltaSettled(const char* kind, const ChangeOutcome& outcome, const Settle& settle)
{
    if (outcome.stored()) return false;
    if (outcome.passing()) {
        qCWarning(lcSync, "Delta %s waits until the store can be read: %s", kind, qUtf8Printable(outcome.error));
        settle(outcome.condition());
        return true;
    }
    deltaNotApplied(kind, outcome);
    settle(StoreCondition::none);
    return true;
}

void SyncService::deltaNotApplied(const char* kind, const ChangeOutcome& outcome)
{
    if (outcome.refused()) {
        deltaNotMatched(kind, outcome.error);
        return;
    }
    qCCritical(lcSync, "Delta %s could not be saved: %s", kind, qUtf8Printable(outcome.error));
    setLastSyncError(
        QStringLiteral("The iPhone's %1 change was not applied. %2").arg(QLatin1String(kind), outcome.error));
}

// Each delta is a change of its own (see storeChange()): merged and saved
// whole, or refused whole, with nothing of it left for a later save, so that
// the same delta applies whole when it comes again. Only a stored delta
// counts: its event's sync time, its media requests and its log line follow
// the save.

void SyncService::handleDeltaContact(const DeltaContactPayload& payload, qint64 payloadBytes)
{
    QList<QUuid> records{ payload.contact.id, payload.contact.syncID };
    for (const ContactSyncModel::OpportunitySyncModel& o : payload.contact.opportunities) records.append(o.id);
    submitChange({ payload.eventID, false, std::move(records), phonePayloadBytes(payload, payloadBytes),
                   [this, payload](Settle settle) { applyDeltaContact(payload, std::move(settle)); },
                   QStringLiteral("Delta contact") });
}

void SyncService::applyDeltaContact(const DeltaContactPayload& payload, Settle settle)
{
    struct Merge {
        bool eventKnown = false;
        long created = 0;
        long merged = 0;
        QStringList setAside;
    };
    auto merge = std::make_shared<Merge>();
    ModelContext& ctx = context();
    auto change = [this, &ctx, payload, merge](QString* unread) {
        // What the matching and the merge read is read before anything
        // changes (see MatchReads).
        const MatchReads reads(&ctx);
        Event* event = findEvent(payload.eventID);
        if (reads.failed()) {
            *unread = reads.reason();
            return false;
        }
        if (!event) return true;
        merge->eventKnown = true;
        // The id is the strongest rule, across events too (a contact the
        // iPhone moved here from another event): looked up in its index.
        // Only a contact of no stored id is matched among the event's.
        Contact* match = ctx.find<Contact>(payload.contact.id);
        Contact* elsewhere = match && match->event() != event ? match : nullptr;
        if (!match && !reads.failed()) match = SyncMergeEngine::findMatch(payload.contact, event->contacts());
        reads.readContact(match);
        reads.readOpportunities(event);
        // The records that hold the ids of its notes and opportunities are
        // never taken over (see SyncMergeEngine::addMissingNotes()).
        MergeSession session;
        if (!reads.failed()) SyncMergeEngine::lookUpIncomingIds({ payload.contact }, &ctx, session);
        if (reads.failed()) {
            *unread = reads.reason();
            return false;
        }
        const bool moved = elsewhere != nullptr;
        if (moved) SyncMergeEngine::moveToEvent(elsewhere, event);
        if (!match) {
            Contact* contact = SyncMergeEngine::createContact(payload.contact, event, payload.senderName, session);
            ctx.insert(contact);
            for (const ContactSyncModel::OpportunitySyncModel& o : payload.contact.opportunities) {
                bool known = false;
                for (const Opportunity* stored : event->opportunities())
                    if (stored->id() == o.id) known = true;
                if (!known && SyncMergeEngine::mayCreateOpportunity(o, event, &ctx, session))
                    ctx.insert(SyncMergeEngine::createOpportunity(o, event));
            }
            merge->created = 1;
        } else if (SyncMergeEngine::mergeContact(payload.contact, match, payload.senderName, &ctx, session) || moved) {
            merge->merged = 1;
        }
        merge->setAside = session.setAside();
        return true;
    };
    storeChange(ctx, this, std::move(change),
                [this, payload, merge, settle = std::move(settle)](const ChangeOutcome& outcome) {
        if (deltaSettled("contact", outcome, settle)) return;
        if (!merge->eventKnown) {
            qCCritical(lcSync, "Delta contact for unknown event: %s", qUtf8Printable(uuidText(payload.eventID)));
        } else {
            setEventSyncTime(payload.eventID);
            requestMedia(payload.eventID, { payload.contact });
            qCInfo(lcSync, "Delta contact merged: new=%ld, merged=%ld", merge->created, merge->merged);
            if (!merge->setAside.isEmpty())
                setLastSyncError(QStringLiteral("From the iPhone's contact change, %1")
                                     .arg(merge->setAside.join(QStringLiteral("; "))));
        }
        settle(StoreCondition::none);
    });
}

void SyncService::handleDeltaNote(const DeltaNotePayload& payload, qint64 payloadBytes)
{
    submitChange({ payload.eventID, false, { payload.contactSyncID, payload.note.id, payload.note.syncID },
                   phonePayloadBytes(payload, payloadBytes),
                   [this, payload](Settle settle) { applyDeltaNote(payload, std::move(settle)); },
                   QStringLiteral("Delta note") });
}

void SyncService::applyDeltaNote(const DeltaNotePayload& payload, Settle settle)
{
    // Null: the event is not held here, and nothing happens.
    auto added = std::make_shared<std::optional<bool>>();
    ModelContext& ctx = context();
    auto change = [this, &ctx, payload, added](QString* unread) {
        const MatchReads reads(&ctx);
        Event* event = findEvent(payload.eventID);
        // The note's contact, looked up in the sync id's index and kept when
        // it is of the event: only the rows of that sync id are read. (Asked
        // for the event too, SQLite may walk the event's rows instead, and a
        // page of another contact of the event that cannot be read would
        // hold the note back.)
        QList<Contact*> contacts;
        if (event && !reads.failed()) {
            FetchDescriptor<Contact> bySyncID;
            bySyncID.where = Contact::syncIDKey == payload.contactSyncID;
            bySyncID.predicate = [event](const Contact* c) { return c->event() == event; };
            bySyncID.fetchLimit = 1;
            contacts = ctx.fetch(bySyncID);
        }
        if (reads.failed()) {
            *unread = reads.reason();
            return false;
        }
        if (!event) return true;
        *added = SyncMergeEngine::mergeDeltaNote(payload.note, payload.contactSyncID, contacts, &ctx, unread);
        return unread->isEmpty();
    };
    storeChange(ctx, this, std::move(change),
                [this, added, settle = std::move(settle)](const ChangeOutcome& outcome) {
        if (deltaSettled("note", outcome, settle)) return;
        if (added->has_value()) qCInfo(lcSync, "Delta note merged: %s", boolText(**added));
        settle(StoreCondition::none);
    });
}

void SyncService::handleDeltaOpportunity(const DeltaOpportunityPayload& payload, qint64 payloadBytes)
{
    submitChange({ payload.eventID, false, { payload.opportunity.id }, phonePayloadBytes(payload, payloadBytes),
                   [this, payload](Settle settle) { applyDeltaOpportunity(payload, std::move(settle)); },
                   QStringLiteral("Delta opportunity") });
}

void SyncService::applyDeltaOpportunity(const DeltaOpportunityPayload& payload, Settle settle)
{
    auto changed = std::make_shared<bool>(false);
    ModelContext& ctx = context();
    auto change = [&ctx, payload, changed](QString* error) {
        QString refusal;
        *changed = SyncMergeEngine::mergeDeltaOpportunity(payload.opportunity, payload.eventID, &ctx, error, &refusal);
        if (error->isEmpty()) *error = refusal;
        return error->isEmpty();
    };
    storeChange(ctx, this, std::move(change),
                [this, changed, settle = std::move(settle)](const ChangeOutcome& outcome) {
        if (deltaSettled("opportunity", outcome, settle)) return;
        qCInfo(lcSync, "Delta opportunity merged: %s", boolText(*changed));
        settle(StoreCondition::none);
    });
}

void SyncService::handleDeltaReport(const DeltaReportPayload& payload, qint64 payloadBytes)
{
    submitChange({ payload.eventID, false, { payload.reportID }, phonePayloadBytes(payload, payloadBytes),
                   [this, payload](Settle settle) { applyDeltaReport(payload, std::move(settle)); },
                   QStringLiteral("Delta report") });
}

void SyncService::applyDeltaReport(const DeltaReportPayload& payload, Settle settle)
{
    auto processed = std::make_shared<bool>(false);
    ModelContext& ctx = context();
    auto change = [this, &ctx, payload, processed](QString* error) {
        const QUuid reportID = payload.reportID;
        // The stored report (its values compared and written over, and the
        // event that holds it), or else the event a new one joins, read
        // before anything changes.
        const MatchReads reads(&ctx);
        SavedReport* report = ctx.find<SavedReport>(reportID);
        Event* event = nullptr;
        // Why the stored report is not this event's to write over, when so.
        QString notThisEvents;
        if (report) {
            reads.readValues(report);
            const Event* holder = reads.failed() ? nullptr : report->event();
            if (!holder)
                notThisEvents = QStringLiteral("its id is that of a report of no event");
            else if (holder->id() != payload.eventID)
                notThisEvents = QStringLiteral("its id is that of a report of another event");
        } else {
            event = findEvent(payload.eventID);
        }
        if (reads.failed()) {
            *error = reads.reason();
            return false;
        }
        // A report of another event (or of none) is not this one: never
        // written over by it, which is refused.
        if (!notThisEvents.isEmpty()) {
            qCCritical(lcSync, "The iPhone's report %s for event %s was refused: %s", qUtf8Printable(uuidText(reportID)),
                       qUtf8Printable(uuidText(payload.eventID)), qUtf8Printable(notThisEvents));
            *error = notThisEvents;
            return false;
        }
        if (report) {
            *processed = true;
            const QDateTime incoming = payload.updatedAt.value_or(payload.generatedAt);
            if (incoming > report->generatedAt()) {
                report->setReportContent(payload.reportContent);
                report->setGeneratedAt(incoming);
                if (payload.providerUsed) report->setProviderUsed(payload.providerUsed);
                if (payload.selectedSections) report->setSelectedSections(*payload.selectedSections);
            }
            return true;
        }
        if (!event) return true;
        *processed = true;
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
        return true;
    };
    storeChange(ctx, this, std::move(change),
                [this, reportID = payload.reportID, processed,
                 settle = std::move(settle)](const ChangeOutcome& outcome) {
        if (deltaSettled("report", outcome, settle)) return;
        if (*processed) qCInfo(lcSync, "Delta report processed: %s", qUtf8Printable(uuidText(reportID)));
        settle(StoreCondition::none);
    });
}

} // namespace qm
