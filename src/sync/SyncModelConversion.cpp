/*
 * Copies values between stored records and wire structs, one field at a time. A contact's wire
 * form is built from the top down: its own fields first, then nested lists filled by the note and
 * opportunity builders. Events go the other way, through setters on a record the caller already
 * holds.
 */
#include "sync/SyncModelConversion.h"

#include "model/CaptureMedia.h"
#include "model/Contact.h"
#include "model/ContactNote.h"
#include "model/Event.h"
#include "model/Opportunity.h"
#include "sync/TextMatching.h"

namespace qm {

namespace {

ContactSyncModel::NoteSyncModel makeNoteSyncModel(const ContactNote* record)
{
    ContactSyncModel::NoteSyncModel wire;
    QM_NOTE_WIRE_FIELDS(QM_WIRE_FROM_RECORD, QM_WIRE_BY_HAND)
    wire.noteType = toRaw(record->noteTypeValue());
    // Set by hand because the two sides name it differently: authorName on the wire, createdByName
    // on the record.
    wire.authorName = record->createdByName();
    return wire;
}

} // namespace

ContactSyncModel makeContactSyncModel(const Contact* record)
{
    ContactSyncModel wire;
    QM_CONTACT_WIRE_FIELDS(QM_WIRE_FROM_RECORD, QM_WIRE_BY_HAND)
    wire.source = toRaw(record->sourceValue());
    wire.status = toRaw(record->statusValue());

    for (const ContactNote* n : record->notes()) wire.notes.append(makeNoteSyncModel(n));

    // The opportunities of the contact's company in this event, chosen by
    // company name alone.
    if (const Event* event = record->event()) {
        // Both sides go through companyKey(), so names match when their keys are equal. Two
        // contacts of one company each carry the same opportunities.
        const QString key = companyKey(record->company());
        for (const Opportunity* o : event->opportunities())
            if (companyKey(o->companyName()) == key) wire.opportunities.append(makeOpportunitySyncModel(o));
    }

    for (const CaptureMedia* m : record->captures()) {
        const QString name = m->imageFileName();
        // Captures without a file name are skipped, so this list can be shorter than captures().
        if (!name.isEmpty()) wire.captureFileNames.append(name);
    }
    return wire;
}

ContactSyncModel::OpportunitySyncModel makeOpportunitySyncModel(const Opportunity* record)
{
    ContactSyncModel::OpportunitySyncModel wire;
    QM_OPPORTUNITY_WIRE_FIELDS(QM_WIRE_FROM_RECORD, QM_WIRE_BY_HAND)
    const auto timeline = record->timelineValue();
    // The explicit optional gives both branches a common type; QString and nullopt alone have
    // none.
    wire.timeline = timeline ? std::optional<QString>(toRaw(*timeline)) : std::nullopt;
    const auto confidence = record->confidenceValue();
    wire.confidence = confidence ? std::optional<QString>(toRaw(*confidence)) : std::nullopt;
    return wire;
}

void applyEventSyncModel(const EventSyncModel& w, Event* e)
{
    e->setName(w.name);
    e->setEventDate(w.eventDate);
    e->setStartDate(w.startDate);
    e->setEndDate(w.endDate);
    e->setLocation(w.location);
    // Takes the incoming time, not the time of this call.
    e->setUpdatedAt(w.updatedAt);
    e->setTeamCode(w.teamCode);
    e->setIsAdminDevice(w.isAdminDevice);
    e->setAdminDeviceID(w.adminDeviceID);
    e->setTeamMemberDeviceIDs(w.teamMemberDeviceIDs);
    e->setIsArchived(w.isArchived);
    e->setEventDescription(w.eventDescription);
    e->setEventWebsite(w.eventWebsite);
    e->setOurBoothNumber(w.ourBoothNumber);
}

} // namespace qm
