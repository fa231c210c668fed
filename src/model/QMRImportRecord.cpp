/*
 * Supplies the import record's out-of-line definitions from its property list.
 */
#include "model/QMRImportRecord.h"

namespace qm {

QM_RECORD_DEFINE(QMRImportRecord, QM_QMR_IMPORT_RECORD_PROPERTIES)

} // namespace qm
