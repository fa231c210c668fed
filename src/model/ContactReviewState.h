// The review state of one contact, which it names by id (no relationship).
// Part of the store's layout; made with its defaults and set afterwards.
#pragma once

#include "model/RecordTypes.h"
#include "platform/store/RecordMacros.h"

#define QM_CONTACT_REVIEW_STATE_PROPERTIES(A, R)                                                      \
    A(Uuid, id, Id, QM_NEW_UUID, qm::Unique)                                                          \
    A(Uuid, contactID, ContactID, QM_NONE, 0)                                                         \
    A(Text, state, State, QM_VAL(QStringLiteral("unreviewed")), 0)                                    \
    A(OptDate, reviewedAt, ReviewedAt, QM_NONE, 0)                                                    \
    A(OptText, flaggedReason, FlaggedReason, QM_NONE, 0)                                              \
    A(OptText, notes, Notes, QM_NONE, 0)

namespace qm {

class ContactReviewState : public qm::Record {
    QM_RECORD(ContactReviewState, QM_CONTACT_REVIEW_STATE_PROPERTIES)
};

} // namespace qm
