// Conversions between stored records and the wire forms that are not
// matching or merging: a stored contact (with its notes, the opportunities of
// its company and its capture file names) into its wire form for a push to
// the iPhone, and the iPhone's event form onto a stored event.
#pragma once

#include "model/RecordTypes.h"
#include "peer/ContactSyncModel.h"
#include "peer/EventSyncModel.h"

namespace qm {

// The wire form of a stored contact. Only reads; never fails: an absent
// relationship gives an empty list, an absent value stays absent.
ContactSyncModel makeContactSyncModel(const Contact* contact);

// The wire form of a stored opportunity.
ContactSyncModel::OpportunitySyncModel makeOpportunitySyncModel(const Opportunity* opportunity);

// Overwrites the event's descriptive fields with the incoming ones, whatever
// either side's updatedAt says; an absent optional clears the stored value.
// The id, createdAt, euResidency flag and the event's records stay.
void applyEventSyncModel(const EventSyncModel& wire, Event* event);

} // namespace qm
