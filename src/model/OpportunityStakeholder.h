// The link between an opportunity and one contact, with the contact's role.
// Made with the declared defaults (new id, addedAt now) and set afterwards.
#pragma once

#include "model/RecordTypes.h"
#include "platform/store/RecordMacros.h"

#define QM_OPPORTUNITY_STAKEHOLDER_PROPERTIES(A, R)                                                   \
    A(Uuid, id, Id, QM_NEW_UUID, qm::Unique)                                                          \
    A(OptText, role, Role, QM_NONE, 0)                                                                \
    A(OptText, notes, Notes, QM_NONE, 0)                                                              \
    A(Date, addedAt, AddedAt, QM_NOW, 0)                                                              \
    R(ToOne, contact, Contact, Contact, stakeholders, Nullify, qm::ExplicitRule | qm::InverseDeclared) \
    R(ToOne, opportunity, Opportunity, Opportunity, stakeholders, Nullify, 0)

namespace qm {

class OpportunityStakeholder : public qm::Record {
    QM_RECORD(OpportunityStakeholder, QM_OPPORTUNITY_STAKEHOLDER_PROPERTIES)
};

} // namespace qm
