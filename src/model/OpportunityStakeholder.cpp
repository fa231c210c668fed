#include "model/OpportunityStakeholder.h"

#include "model/Contact.h"
#include "model/Opportunity.h"

QM_RECORD_DEFINE(OpportunityStakeholder, QM_OPPORTUNITY_STAKEHOLDER_PROPERTIES)

