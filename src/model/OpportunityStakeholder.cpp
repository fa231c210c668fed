#include "model/OpportunityStakeholder.h"

#include "model/Contact.h"
#include "model/Opportunity.h"
#include "model/Schema.h"

QM_RECORD_DEFINE(OpportunityStakeholder, QM_OPPORTUNITY_STAKEHOLDER_PROPERTIES)

// Link the relationship ends of all record types when the program starts, so
// that records made before the store is opened keep both ends in step.
[[maybe_unused]] static const bool relationshipsLinked = (qm::modelTypes(), true);
