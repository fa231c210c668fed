#include "model/ContactReviewState.h"

#include "model/Schema.h"

QM_RECORD_DEFINE(ContactReviewState, QM_CONTACT_REVIEW_STATE_PROPERTIES)

// Link the relationship ends of all record types when the program starts, so
// that records made before the store is opened keep both ends in step.
[[maybe_unused]] static const bool relationshipsLinked = (qm::modelTypes(), true);
