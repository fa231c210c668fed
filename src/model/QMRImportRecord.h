// One imported bundle: its file identifier (at most one record per file),
// a client name, an event name and the import time. Has no `id`: its
// identity is the store's persistent identifier. Made empty and set
// afterwards.
#pragma once

#include "model/RecordTypes.h"
#include "platform/store/RecordMacros.h"

#define QM_QMR_IMPORT_RECORD_PROPERTIES(A, R)                                                         \
    A(Text, fileID, FileID, QM_NONE, qm::Unique)                                                      \
    A(Text, clientName, ClientName, QM_NONE, 0)                                                       \
    A(Text, eventName, EventName, QM_NONE, 0)                                                         \
    A(Date, importedAt, ImportedAt, QM_NONE, 0)

namespace qm {

class QMRImportRecord final : public qm::Record {
    QM_RECORD(QMRImportRecord, QM_QMR_IMPORT_RECORD_PROPERTIES)
};

} // namespace qm
