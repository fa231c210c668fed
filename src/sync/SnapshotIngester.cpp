#include "sync/SnapshotIngester.h"

#include "model/Contact.h"
#include "model/ContactNote.h"
#include "model/Event.h"
#include "model/Opportunity.h"
#include "model/PipelineManager.h"
#include "peer/PairingBond.h"
#include "platform/LogCategories.h"
#include "platform/store/BackgroundInsert.h"
#include "platform/store/ModelContext.h"
#include "platform/store/StoredChange.h"
#include "sync/ContactMatcher.h"
#include "sync/SyncMergeEngine.h"
#include "sync/SyncModelConversion.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QPointer>
#include <algorithm>
#include <optional>

namespace qm {

SnapshotIngester::SnapshotIngester() : senderName_(&SnapshotIngester::storedSenderName) {}

SnapshotIngester::SnapshotIngester(std::function<QString()> senderName, PipelineManager* pipeline)
    : senderName_(std::move(senderName)), pipeline_(pipeline)
{
}

QString SnapshotIngester::storedSenderName()
{
    if (const auto bond = PairingBond::load()) return bond->peerDisplayName;
    return QStringLiteral("iPhone");
}

bool SnapshotIngester::ingest(const EventSnapshotPayload& snapshot, ModelContext* context, QString* saveError,
                              int* saveErrorCode) const
{
    std::optional<bool> saved;
    QString error;
    int code = 0;
    // No receiver: a put-off answer is not told here (this frame is gone by then).
    ingest(snapshot, context, nullptr,
           [&](const EventSnapshotPayload&, bool stored, const QString& e, int c, StoreCondition, const QStringList&) {
        saved = stored;
        error = e;
        code = c;
    });
    if (!saved) { // waits for rows written apart: applied later, told to no one, and logged then
        error = QStringLiteral("the save is put off until the rows being written apart are written");
        code = 0;
    }
    if (saved.value_or(false)) return true;
    if (saveError) *saveError = error;
    if (saveErrorCode) *saveErrorCode = code;
    return false;
}

void SnapshotIngester::ingest(const EventSnapshotPayload& snapshot, ModelContext* context, QObject* receiver,
                              Applied done) const
{
    ingest(std::make_shared<const EventSnapshotPayload>(snapshot), nullptr, context, receiver, std::move(done));
}

void SnapshotIngester::ingest(std::shared_ptr<StoredEventMerge> ready, ModelContext* context, QObject* receiver,
                              Applied done) const
{
    std::shared_ptr<const EventSnapshotPayload> snapshot = ready->snapshot_;
    ingest(std::move(snapshot), std::move(ready), context, receiver, std::move(done));
}

void SnapshotIngester::ingest(std::shared_ptr<const EventSnapshotPayload> kept, std::shared_ptr<StoredEventMerge> ready,
                              ModelContext* context, QObject* receiver, Applied done) const
{
    const EventSnapshotPayload& snapshot = *kept;
    // The import is a change of its own (see storeChange()): applied and
    // saved whole, or refused whole with nothing of it left pending (no
    // contact moved into an event that is not stored, no half of an import
    // stored by a later save), so that it can be asked again. While rows are
    // being written apart it waits for them, and is reported once it has run.
    if (context->isWritingApart())
        qCInfo(lcSync, "Snapshot of %s waits for the rows being written apart to be saved",
               qUtf8Printable(snapshot.event.name));
    auto counts = std::make_shared<Counts>();
    const SnapshotIngester self = *this; // this one may be gone by then
    QPointer<QObject> told(receiver);
    auto atOnce = std::make_shared<bool>(true);
    // The context carries the import; it is reported whether or not the
    // receiver is still there, and told later only to a receiver still there.
    storeChange(
        *context, context,
        [self, kept, ready, context, counts](QString* unread) {
            MergeSession* session = ready ? ready->session_.get() : nullptr;
            return self.apply(*kept, context, *counts, unread, session,
                              ready ? ready->takeMatcher() : std::shared_ptr<ContactMatcher>());
        },
        [self, kept, counts, told, atOnce, done = std::move(done)](const ChangeOutcome& outcome) {
            if (outcome.refused()) {
                qCCritical(lcSync, "Snapshot of %s could not be matched: %s", qUtf8Printable(kept->event.name),
                           qUtf8Printable(outcome.error));
            } else {
                reportSaved(*kept, outcome.stored(), outcome.error, counts->created, counts->merged,
                            counts->unchanged);
                // The stages are the import's too: taken over once it is stored.
                if (outcome.stored()) self.applyPipelineStages(*kept);
            }
            if (done && (*atOnce || told))
                done(*kept, outcome.stored(), outcome.error, outcome.code, outcome.condition(),
                     outcome.stored() ? counts->setAside : QStringList());
        });
    *atOnce = false;
}

bool SnapshotIngester::apply(const EventSnapshotPayload& snapshot, ModelContext* context, Counts& counts,
                             QString* unread, MergeSession* ready, std::shared_ptr<ContactMatcher> matcher) const
{
    const EventSyncModel& wireEvent = snapshot.event;

    // What the matching and the merges read is read first, before anything
    // changes: a read that fails leaves the snapshot unapplied (see
    // MatchReads), with nothing of it waiting in the context.
    const MatchReads reads(context);

    // 1. Find the event by its id; a new one is made apart and inserted
    // once the reads are done.
    Event* event = context->find<Event>(wireEvent.id);
    std::unique_ptr<Event> made;
    if (event) {
        reads.readValues(event);
    } else {
        made = std::make_unique<Event>(wireEvent.id, wireEvent.name, wireEvent.eventDate, wireEvent.startDate,
                                       wireEvent.endDate, wireEvent.location, wireEvent.createdAt, wireEvent.updatedAt);
        event = made.get();
    }

    // 2. The candidates: the event's contacts before this snapshot, indexed
    // once. Contacts created below are not candidates.
    // Made as the contacts were read, when it could be; its indexes are
    // freed on a later turn: of a large event, that takes a while.
    const QList<Contact*> candidates = event->contacts();
    if (!matcher || made || matcher->size() != candidates.size()) matcher = std::make_shared<ContactMatcher>(candidates);
    const auto freeLater = qScopeGuard([&] {
        QMetaObject::invokeMethod(context, [matcher] { (void)matcher; }, Qt::QueuedConnection);
    });

    // Contacts that the iPhone moved here from another event: their id is
    // the strongest rule, stronger than an e-mail match within this event.
    QList<QUuid> idsNotHere;
    for (const ContactSyncModel& incoming : snapshot.contacts)
        if (!matcher->holdsId(incoming.id)) idsNotHere.append(incoming.id);
    const QHash<QUuid, Contact*> movedHere = SyncMergeEngine::contactsOutsideEvent(idsNotHere, event, context);

    // The stored contacts that the merges below reach: a merge may fill a
    // matched contact's e-mail or LinkedIn address so that a later incoming
    // contact matches it, but that contact is one matched here already.
    reads.readOpportunities(event);
    for (const ContactSyncModel& incoming : snapshot.contacts) {
        Contact* reached = movedHere.value(incoming.id, nullptr);
        reads.readContact(reached ? reached : matcher->findMatch(incoming));
    }
    // The stored records that hold the ids of the incoming notes and
    // opportunities: none of them is taken over by a record of another
    // contact or event.
    MergeSession fresh;
    MergeSession& session = ready ? *ready : fresh;
    SyncMergeEngine::lookUpIncomingIds(snapshot.contacts, context, session);
    if (reads.failed()) {
        *unread = reads.reason();
        return false;
    }

    // 3. Update or create the event.
    applyEventSyncModel(wireEvent, event);
    if (made) {
        context->insert(made.release());
        qCInfo(lcSync, "Created new event: %s", qUtf8Printable(wireEvent.name));
    } else {
        qCInfo(lcSync, "Updated existing event: %s", qUtf8Printable(wireEvent.name));
    }

    // 4. One sender name for the whole snapshot.
    const QString senderName = senderName_ ? senderName_() : storedSenderName();

    // 5. Merge or create every incoming contact, in order.
    for (const ContactSyncModel& incoming : snapshot.contacts) {
        if (Contact* moved = movedHere.value(incoming.id, nullptr)) {
            // Moving is a change even when the merge finds nothing else.
            const bool wasElsewhere = moved->event() != event;
            SyncMergeEngine::moveToEvent(moved, event);
            if (SyncMergeEngine::mergeContact(incoming, moved, senderName, context, session) || wasElsewhere)
                ++counts.merged;
            else
                ++counts.unchanged;
            continue;
        }
        if (Contact* match = matcher->findMatch(incoming)) {
            if (SyncMergeEngine::mergeContact(incoming, match, senderName, context, session)) ++counts.merged;
            else ++counts.unchanged;
            // The merge may have filled the e-mail or LinkedIn address.
            matcher->refresh(match);
            continue;
        }
        Contact* contact = SyncMergeEngine::createContact(incoming, event, senderName, session);
        context->insert(contact);
        ++counts.created;
        // The opportunities of a new contact are added when the event does
        // not hold them yet; a stored one is left as it is.
        for (const auto& wire : incoming.opportunities) {
            if (session.opportunity(event, wire.id)) continue;
            if (!SyncMergeEngine::mayCreateOpportunity(wire, event, context, session)) continue;
            Opportunity* o = SyncMergeEngine::createOpportunity(wire, event);
            context->insert(o);
            session.noteOpportunity(event, o);
        }
    }
    counts.setAside = session.setAside();
    return true;
}

void SnapshotIngester::reportSaved(const EventSnapshotPayload& snapshot, bool saved, const QString& error, long created,
                                   long merged, long unchanged)
{
    if (saved)
        qCInfo(lcSync, "Snapshot ingested for %s: %ld new, %ld merged, %ld unchanged",
               qUtf8Printable(snapshot.event.name), created, merged, unchanged);
    else
        qCCritical(lcSync, "Failed to save snapshot: %s", qUtf8Printable(error));
}

// 8. The snapshot's pipeline stages replace the desktop's once it is stored.
void SnapshotIngester::applyPipelineStages(const EventSnapshotPayload& snapshot) const
{
    if (!snapshot.pipelineStages || snapshot.pipelineStages->isEmpty()) return;
    QList<PipelineStageSyncModel> incoming = *snapshot.pipelineStages;
    std::stable_sort(incoming.begin(), incoming.end(),
                     [](const PipelineStageSyncModel& a, const PipelineStageSyncModel& b) {
                         return a.sortOrder < b.sortOrder;
                     });
    QList<PipelineStage> stages;
    stages.reserve(incoming.size());
    for (const PipelineStageSyncModel& s : incoming)
        stages.append(PipelineStage{ s.id, s.name, s.sortOrder, s.colorHex });
    PipelineManager& pipeline = pipeline_ ? *pipeline_ : PipelineManager::shared();
    pipeline.setStages(stages);
    QString error;
    if (!pipeline.save(&error)) {
        qCCritical(lcSync, "The %ld pipeline stages from the snapshot could not be saved: %s", long(stages.size()),
                   qUtf8Printable(error));
        return;
    }
    qCInfo(lcSync, "Applied %ld pipeline stages from snapshot", long(stages.size()));
}

// ---------------------------------------------------------------- in steps

StoredEventMerge::StoredEventMerge(std::shared_ptr<const EventSnapshotPayload> snapshot)
    : snapshot_(std::move(snapshot)), session_(std::make_unique<MergeSession>())
{
    for (const ContactSyncModel& c : snapshot_->contacts) {
        for (const auto& n : c.notes) noteIds_.append(n.id);
        for (const auto& o : c.opportunities) opportunityIds_.append(o.id);
    }
}

StoredEventMerge::~StoredEventMerge() { dropMatcher(); }

void StoredEventMerge::startMatcher(ModelContext* context)
{
    dropMatcher();
    matcher_ = std::make_shared<ContactMatcher>();
    auto drop = [this] { dropMatcher(); };
    watch_.push_back(QObject::connect(context, &ModelContext::recordChanged, drop));
    watch_.push_back(QObject::connect(context, &ModelContext::recordInserted, drop));
    watch_.push_back(QObject::connect(context, &ModelContext::recordRemoved, drop));
    watch_.push_back(QObject::connect(context, &ModelContext::rowsAdded, drop));
    watch_.push_back(QObject::connect(context, &ModelContext::keysReassigned, drop));
}

void StoredEventMerge::dropMatcher()
{
    for (const QMetaObject::Connection& c : std::exchange(watch_, {})) QObject::disconnect(c);
    matcher_.reset();
}

std::shared_ptr<ContactMatcher> StoredEventMerge::takeMatcher()
{
    std::shared_ptr<ContactMatcher> taken = std::move(matcher_);
    dropMatcher();
    return taken && taken->size() == contactsRead_ ? taken : nullptr;
}

std::unique_ptr<StoredEventMerge> SnapshotIngester::beginStoredEvent(
    std::shared_ptr<const EventSnapshotPayload> snapshot, ModelContext* context) const
{
    const MatchReads reads(context);
    if (!context->find<Event>(snapshot->event.id) || reads.failed()) return nullptr;
    return std::unique_ptr<StoredEventMerge>(new StoredEventMerge(std::move(snapshot)));
}

bool SnapshotIngester::readSome(StoredEventMerge& merge, ModelContext* context, int budgetMs) const
{
    if (merge.ready_) return true;
    QElapsedTimer clock;
    clock.start();
    // Records are found again at each step: the user may have changed or
    // removed any of them in between. What is read stays read, and the
    // merge reads again whatever is not (a contact added meanwhile).
    const MatchReads reads(context);
    Event* event = context->find<Event>(merge.snapshot_->event.id);
    if (!event) { // gone meanwhile (or not found): the merge looks for it again
        merge.ready_ = true;
        return true;
    }
    if (merge.contactsRead_ == 0) {
        reads.readValues(event);
        reads.readOpportunities(event);
        merge.startMatcher(context);
    }
    const QList<Contact*> stored = reads.failed() ? QList<Contact*>() : event->contacts();
    // The ids are looked up a bounded number at a time, as the merge does.
    constexpr qsizetype idSlice = 64;
    MergeSession& session = *merge.session_;
    do {
        if (reads.failed()) break;
        if (merge.contactsRead_ < stored.size()) {
            Contact* contact = stored[merge.contactsRead_++];
            reads.readContact(contact);
            if (merge.matcher_) merge.matcher_->append(contact);
        } else if (merge.notesLookedUp_ < merge.noteIds_.size()) {
            session.lookUpNoteIds(merge.noteIds_.mid(merge.notesLookedUp_, idSlice), context);
            merge.notesLookedUp_ += idSlice;
        } else if (merge.opportunitiesLookedUp_ < merge.opportunityIds_.size()) {
            session.lookUpOpportunityIds(merge.opportunityIds_.mid(merge.opportunitiesLookedUp_, idSlice), context);
            merge.opportunitiesLookedUp_ += idSlice;
        } else {
            merge.ready_ = true;
        }
    } while (!merge.ready_ && clock.elapsed() < budgetMs);
    if (reads.failed()) {
        // An id whose look-up failed counts as held: looked up afresh.
        merge.session_ = std::make_unique<MergeSession>();
        merge.dropMatcher();
        merge.ready_ = true;
    }
    return merge.ready_;
}

NewEventBuild::NewEventBuild(std::shared_ptr<const EventSnapshotPayload> snapshot)
    : snapshot_(std::move(snapshot)), session_(std::make_unique<MergeSession>())
{
}

NewEventBuild::~NewEventBuild()
{
    if (writer_ && writer_->outcome() != BackgroundInsert::Outcome::Pending) writer_.release()->deleteLater();
    writer_.reset(); // an unfinished write is rolled back at once
    if (committed_ || !event_) return;
    // Nothing of it joined the store: every record made hangs off the event.
    std::vector<Record*> made{ event_ };
    for (Contact* c : event_->contacts()) {
        for (ContactNote* n : c->notes()) made.push_back(n);
        made.push_back(c);
    }
    for (Opportunity* o : event_->opportunities()) made.push_back(o);
    for (Record* r : made) delete r;
}

std::unique_ptr<NewEventBuild> SnapshotIngester::beginNewEvent(std::shared_ptr<const EventSnapshotPayload> snapshot,
                                                                ModelContext* context) const
{
    const EventSyncModel& wireEvent = snapshot->event;
    // An event that could not be looked for is no event the store lacks:
    // ingest() looks again, and refuses the snapshot when that fails too.
    const MatchReads reads(context);
    if (context->find<Event>(wireEvent.id) || reads.failed()) return nullptr;
    // A contact stored under another event that moves here changes stored
    // records, which the one-step ingest does: the write finds it (and any
    // note or opportunity already stored) and writes nothing; see
    // finishWrite().

    std::unique_ptr<NewEventBuild> build(new NewEventBuild(std::move(snapshot)));
    build->event_ = new Event(wireEvent.id, wireEvent.name, wireEvent.eventDate, wireEvent.startDate,
                              wireEvent.endDate, wireEvent.location, wireEvent.createdAt, wireEvent.updatedAt);
    applyEventSyncModel(wireEvent, build->event_);
    build->senderName_ = senderName_ ? senderName_() : storedSenderName();
    return build;
}

bool SnapshotIngester::buildSome(NewEventBuild& build, int budgetMs) const
{
    QElapsedTimer clock;
    clock.start();
    const QList<ContactSyncModel>& contacts = build.snapshot_->contacts;
    Event* event = build.event_;
    MergeSession& session = *build.session_;
    // A new event holds no candidates to match, and contacts made here are
    // none either: every incoming contact is made, as ingest() makes it.
    do {
        if (build.isComplete()) break;
        const ContactSyncModel& incoming = contacts[build.next_++];
        SyncMergeEngine::createContact(incoming, event, build.senderName_, session);
        ++build.created_;
        for (const auto& wire : incoming.opportunities) {
            if (session.opportunity(event, wire.id)) continue;
            session.noteOpportunity(event, SyncMergeEngine::createOpportunity(wire, event));
        }
    } while (clock.elapsed() < budgetMs);
    return build.isComplete();
}

BackgroundInsert* SnapshotIngester::write(NewEventBuild& build, ModelContext* context) const
{
    while (!buildSome(build, 1000)) {}
    build.writer_ = std::make_unique<BackgroundInsert>(context, build.event_);
    build.writer_->setDescription(QStringLiteral("the imported event \"%1\"").arg(build.snapshot_->event.name));
    build.committed_ = build.writer_->tookRecords();
    return build.writer_.get();
}

SnapshotIngester::Written SnapshotIngester::finishWrite(NewEventBuild& build, QString* saveError, int* saveErrorCode) const
{
    Q_ASSERT(build.writer_);
    QString error;
    const BackgroundInsert::Outcome outcome = build.writer_->finish(&error);
    if (outcome == BackgroundInsert::Outcome::Conflict) return Written::Conflict;
    const bool saved = outcome == BackgroundInsert::Outcome::Stored;
    if (saved) qCInfo(lcSync, "Created new event: %s", qUtf8Printable(build.snapshot_->event.name));
    reportSaved(*build.snapshot_, saved, error, build.created_, 0, 0);
    if (!saved && saveError) *saveError = error;
    if (!saved && saveErrorCode) *saveErrorCode = build.writer_->errorCode();
    if (saved) applyPipelineStages(*build.snapshot_);
    return saved ? Written::Stored : Written::Failed;
}

} // namespace qm
