/*
 * Generates the JSON conversions of the three records from the header's member lists.
 */
#include "peer/ContactSyncModel.h"

namespace qm {

QM_WIRE_DEFINE(ContactSyncModel::NoteSyncModel, QM_NOTE_WIRE_FIELDS)
QM_WIRE_DEFINE(ContactSyncModel::OpportunitySyncModel, QM_OPPORTUNITY_WIRE_FIELDS)
QM_WIRE_DEFINE(ContactSyncModel, QM_CONTACT_WIRE_FIELDS)

} // namespace qm
