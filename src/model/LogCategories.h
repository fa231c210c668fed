// Logging categories of the unified-logging subsystem "com.quillmere.mac".
#pragma once

#include <QLoggingCategory>

namespace qm {

Q_DECLARE_LOGGING_CATEGORY(lcPairing)
Q_DECLARE_LOGGING_CATEGORY(lcSync)
Q_DECLARE_LOGGING_CATEGORY(lcData)
Q_DECLARE_LOGGING_CATEGORY(lcMcp)
Q_DECLARE_LOGGING_CATEGORY(lcProxy)

} // namespace qm
