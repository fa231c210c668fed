/*
 * Supplies the definitions behind the ContactReviewState record from its property list.
 */
#include "model/ContactReviewState.h"

namespace qm {

QM_RECORD_DEFINE(ContactReviewState, QM_CONTACT_REVIEW_STATE_PROPERTIES)

} // namespace qm
