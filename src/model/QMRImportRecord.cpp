#include "model/QMRImportRecord.h"

#include "model/Schema.h"

QM_RECORD_DEFINE(QMRImportRecord, QM_QMR_IMPORT_RECORD_PROPERTIES)

// Link the relationship ends of all record types when the program starts, so
// that records made before the store is opened keep both ends in step.
[[maybe_unused]] static const bool relationshipsLinked = (qm::modelTypes(), true);
