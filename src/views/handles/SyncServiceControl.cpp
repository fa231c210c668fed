#include "views/handles/SyncServiceControl.h"

#include "views/main/StoreWindowData.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "platform/store/ModelContainer.h"
#include "sync/SyncService.h"

namespace qm {

SyncServiceControl::SyncServiceControl(std::unique_ptr<SyncService> service, QObject* parent)
    : SyncControl(parent), service_(std::move(service))
{
    connect(service_.get(), &SyncService::eventSyncTimestampsChanged, this, &SyncControl::eventSyncTimestampsChanged);
}

SyncServiceControl::~SyncServiceControl() = default;

void SyncServiceControl::requestFullSync() { service_->requestFullSync(); }

QHash<QUuid, QDateTime> SyncServiceControl::eventSyncTimestamps() const { return service_->eventSyncTimestamps(); }

std::optional<IncompleteBatch> SyncServiceControl::incompleteBatch() const
{
    const auto batch = service_->incompleteBatch();
    if (!batch) return std::nullopt;
    return IncompleteBatch{ batch->first, toRaw(batch->second) };
}

QList<QUuid> SyncServiceControl::contactsNeedingDrafts(const QUuid& eventID) const
{
    const StoreWindowData data(service_->modelContainer().mainContext());
    QList<QUuid> out;
    if (Event* e = data.event(eventID))
        for (Contact* c : service_->contactsNeedingDrafts(*e)) out.append(c->id());
    return out;
}

void SyncServiceControl::startBatchGeneration(const QList<QUuid>& contactIDs, const QUuid& eventID, const QString& tone)
{
    const StoreWindowData data(service_->modelContainer().mainContext());
    Event* event = data.event(eventID);
    if (!event) return;
    QList<Contact*> contacts;
    for (const QUuid& id : contactIDs)
        if (Contact* c = data.contact(id)) contacts.append(c);
    const auto t = fromRaw<FollowUpDraft::Tone>(tone).value_or(FollowUpDraft::Tone::neutral);
    service_->startBatchGeneration(contacts, *event, t);
}

} // namespace qm
