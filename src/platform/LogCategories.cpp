/*
 * Defines the five logging categories; with no level named, each logs everything unless a filter
 * rule says otherwise.
 */
#include "platform/LogCategories.h"

namespace qm {

Q_LOGGING_CATEGORY(lcPairing, "com.quillmere.mac.pairing")
Q_LOGGING_CATEGORY(lcSync, "com.quillmere.mac.sync")
Q_LOGGING_CATEGORY(lcData, "com.quillmere.mac.data")
Q_LOGGING_CATEGORY(lcMcp, "com.quillmere.mac.mcp")
Q_LOGGING_CATEGORY(lcProxy, "com.quillmere.mac.proxy")

} // namespace qm
