#include "model/ContactReviewState.h"


QM_RECORD_DEFINE(ContactReviewState, QM_CONTACT_REVIEW_STATE_PROPERTIES)

