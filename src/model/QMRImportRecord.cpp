#include "model/QMRImportRecord.h"


QM_RECORD_DEFINE(QMRImportRecord, QM_QMR_IMPORT_RECORD_PROPERTIES)

