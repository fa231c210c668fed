/*
 * Bridges the views, which know records by identifier and tones by raw text, to a service that
 * works on Event and Contact objects and tone enums. Calls that need records look them up afresh
 * in the service's main context and hand them on; a record that is not found ends the call or is
 * skipped, with no signal from here. The other calls and getters go straight through, and no copy
 * of the state is kept. Changes travel back through the connections made in the constructor, where
 * several service signals may share one signal of the handle.
 */
#include "views/handles/SyncServiceControl.h"

#include "views/main/StoreWindowData.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "platform/store/ModelContainer.h"
#include "sync/SyncService.h"

namespace qm {

// The service must not be null, since its signals are connected here at once. The forwarded
// signals carry no values, so a view reads the matching getter again when one arrives.
SyncServiceControl::SyncServiceControl(std::unique_ptr<SyncService> service, QObject* parent)
    : SyncControl(parent), service_(std::move(service))
{
    // Taken from the member, because the parameter is already empty after the move.
    SyncService* s = service_.get();
    connect(s, &SyncService::eventSyncTimestampsChanged, this, &SyncControl::eventSyncTimestampsChanged);
    connect(s, &SyncService::lastPushResultChanged, this, &SyncControl::lastPushResultChanged);
    connect(s, &SyncService::generatingDraftForContactIDChanged, this,
            &SyncControl::generatingDraftForContactIDChanged);
    connect(s, &SyncService::batchGenerationStateChanged, this, &SyncControl::batchGenerationStateChanged);
    connect(s, &SyncService::availableEventsChanged, this, &SyncControl::availableEventsChanged);
    connect(s, &SyncService::isLoadingEventListChanged, this, &SyncControl::isLoadingEventListChanged);
    // Four signals end in one, so an update that moves both a count and a name list can reach the
    // views as several importProgressChanged() in a row.
    for (auto signal : { &SyncService::pendingImportCountChanged, &SyncService::totalImportCountChanged,
                         &SyncService::importedEventNamesChanged, &SyncService::failedImportEventNamesChanged })
        connect(s, signal, this, &SyncControl::importProgressChanged);
    connect(s, &SyncService::lastSyncErrorChanged, this, &SyncControl::lastSyncErrorChanged);
    // These three and the journal's trouble below share one signal, so a receiver cannot tell
    // which value moved and has to read them all again.
    connect(s, &SyncService::changesWaitForStoreChanged, this, &SyncControl::phoneChangesWaitChanged);
    connect(s, &SyncService::changesSetAsideChanged, this, &SyncControl::phoneChangesWaitChanged);
    connect(s, &SyncService::eventsToAskAgainNotKeptChanged, this, &SyncControl::phoneChangesWaitChanged);
    connect(&s->deltaJournal(), &DeltaJournal::troubleChanged, this, &SyncControl::phoneChangesWaitChanged);
    connect(s, &SyncService::refusedChangesChanged, this, &SyncControl::phoneChangesRefusedChanged);
}

QList<StoreCondition> SyncServiceControl::phoneChangesWaitFor() const { return service_->changesWaitFor(); }
bool SyncServiceControl::phoneChangesSetAside() const { return service_->changesSetAside(); }
QString SyncServiceControl::phoneEventsNotKept() const { return service_->eventsToAskAgainNotKept(); }
MessagesKeeping SyncServiceControl::phoneMessagesKeeping() const { return service_->messagesKeeping(); }
QString SyncServiceControl::phoneEventsKeptAside() const { return service_->eventsToAskAgainKeptAside(); }
bool SyncServiceControl::asksEventsAgain() const { return service_->asksEventsAgain(); }
DeltaJournal::Trouble SyncServiceControl::phoneMessagesTrouble() const { return service_->deltaJournal().trouble(); }
QString SyncServiceControl::phoneChangeRefused() const { return service_->lastRefusedChange(); }
QHash<QUuid, QString> SyncServiceControl::phoneEventsRefused() const { return service_->refusedSnapshots(); }
int SyncServiceControl::phoneChangesInHand() const { return service_->changesInHand(); }

SyncServiceControl::~SyncServiceControl() = default;

void SyncServiceControl::requestFullSync() { service_->requestFullSync(); }

QHash<QUuid, QDateTime> SyncServiceControl::eventSyncTimestamps() const { return service_->eventSyncTimestamps(); }

std::optional<IncompleteBatch> SyncServiceControl::incompleteBatch() const
{
    const auto batch = service_->incompleteBatch();
    if (!batch) return std::nullopt;
    // The service gives a pair of event identifier and tone; the tone becomes raw text, the form
    // startBatchGeneration() takes back.
    return IncompleteBatch{ batch->first, toRaw(batch->second) };
}

QList<QUuid> SyncServiceControl::contactsNeedingDrafts(const QUuid& eventID, QString* error) const
{
    ModelContext* context = service_->modelContainer().mainContext();
    const StoreWindowData data(context);
    // Set up before the lookup below, so that a failed read of the event itself is noticed and not
    // taken for an event that does not exist.
    const ReadWatch reads(context);
    QList<QUuid> out;
    QString why;
    if (Event* e = data.event(eventID))
        for (Contact* c : service_->contactsNeedingDrafts(*e, &why)) out.append(c->id());
    // The service's own reason comes first; the watch fills in when there is none, such as when
    // data.event() gave null because the read failed.
    if (why.isEmpty() && reads.failed()) why = reads.error();
    if (why.isEmpty()) return out;
    // Identifiers gathered before the failure are dropped, so a partial list does not pass for a
    // whole one. On success error is not written, and the caller's string keeps what it held.
    if (error) *error = why;
    return {};
}

void SyncServiceControl::startBatchGeneration(const QList<QUuid>& contactIDs, const QUuid& eventID, const QString& tone)
{
    const StoreWindowData data(service_->modelContainer().mainContext());
    Event* event = data.event(eventID);
    if (!event) return;
    QList<Contact*> contacts;
    // Unknown contacts are skipped: of three identifiers with one no longer stored, two contacts
    // go on. If none is found, the service is still called, with an empty list.
    for (const QUuid& id : contactIDs)
        if (Contact* c = data.contact(id)) contacts.append(c);
    // A text that names no tone becomes neutral instead of stopping the batch.
    const auto t = fromRaw<FollowUpDraft::Tone>(tone).value_or(FollowUpDraft::Tone::neutral);
    service_->startBatchGeneration(contacts, *event, t);
}

void SyncServiceControl::cancelBatchGeneration() { service_->cancelBatchGeneration(); }

BatchGenerationState SyncServiceControl::batchGenerationState() const { return service_->batchGenerationState(); }

void SyncServiceControl::pushContact(const QUuid& contactID)
{
    const StoreWindowData data(service_->modelContainer().mainContext());
    Contact* contact = data.contact(contactID);
    // A contact without an event has nothing to be pushed with.
    if (!contact || !contact->event()) return;
    service_->pushContact(*contact, *contact->event());
}

PushResult SyncServiceControl::lastPushResult() const { return service_->lastPushResult(); }

void SyncServiceControl::generateFollowUp(const QUuid& contactID, const QString& tone,
                                          const std::optional<QUuid>& replaceDraftID)
{
    const StoreWindowData data(service_->modelContainer().mainContext());
    Contact* contact = data.contact(contactID);
    // As with a push, a contact without an event is passed over silently.
    if (!contact || !contact->event()) return;
    const auto t = fromRaw<FollowUpDraft::Tone>(tone).value_or(FollowUpDraft::Tone::neutral);
    service_->generateFollowUp(*contact, *contact->event(), t, replaceDraftID);
}

std::optional<QUuid> SyncServiceControl::generatingDraftForContactID() const
{
    return service_->generatingDraftForContactID();
}

void SyncServiceControl::requestEventList() { service_->requestEventList(); }
QList<EventListItem> SyncServiceControl::availableEvents() const { return service_->availableEvents(); }
bool SyncServiceControl::isLoadingEventList() const { return service_->isLoadingEventList(); }
void SyncServiceControl::importEvents(const QList<QUuid>& eventIDs) { service_->importEvents(eventIDs); }
void SyncServiceControl::resetImportState() { service_->resetImportState(); }
int SyncServiceControl::pendingImportCount() const { return service_->pendingImportCount(); }
int SyncServiceControl::totalImportCount() const { return service_->totalImportCount(); }
QStringList SyncServiceControl::importedEventNames() const { return service_->importedEventNames(); }
QStringList SyncServiceControl::failedImportEventNames() const { return service_->failedImportEventNames(); }
std::optional<QString> SyncServiceControl::lastSyncError() const { return service_->lastSyncError(); }

} // namespace qm
