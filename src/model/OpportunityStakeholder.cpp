/*
 * Supplies the stakeholder link's out-of-line definitions, with both related record headers
 * included.
 */
#include "model/OpportunityStakeholder.h"

#include "model/Contact.h"
#include "model/Opportunity.h"

namespace qm {

QM_RECORD_DEFINE(OpportunityStakeholder, QM_OPPORTUNITY_STAKEHOLDER_PROPERTIES)

} // namespace qm
