/*
 * Expands the header's field table into the event's JSON conversions.
 */
#include "peer/EventSyncModel.h"

namespace qm {

QM_WIRE_DEFINE(EventSyncModel, QM_EVENT_WIRE_FIELDS)

} // namespace qm
