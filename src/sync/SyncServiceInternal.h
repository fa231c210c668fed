// Small helpers shared by the parts of the sync service (its files split by
// seam); not for use outside src/sync.
#pragma once

namespace qm::detail {

// Booleans in log lines read "true" or "false".
inline const char* boolText(bool b) { return b ? "true" : "false"; }

} // namespace qm::detail
