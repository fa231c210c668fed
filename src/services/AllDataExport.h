// The one-file export of everything the store holds about the user's events:
// one UTF-8 JSON document (formatVersion 1) with every event, its contacts
// with their notes and capture metadata, its opportunities with their
// stakeholders, its drafts and its reports, and the records that belong to no
// event. docs/all-data-export.md describes the form.
//
// The export reads the store file over a read-only connection of its own, in
// one read transaction (one consistent snapshot while others write), and
// writes each record as it reads it: memory stays flat however large the
// store is, and it may run on any thread. The file is written beside its
// place under a temporary name and put in place only once it is complete.
#pragma once

#include "services/WorkerJob.h"

#include <QDateTime>
#include <QString>

#include <atomic>
#include <functional>

namespace qm {

class AllDataExport {
public:
    static constexpr int formatVersion = 1;

    // "Quillmere_Export_2025-03-14.json" for that day (taken in UTC).
    static QString proposedFileName(const QDateTime& now);

    // How far a running export is: records written of the records it writes.
    using Progress = JobProgress;

    enum class Outcome { Written, Failed, Cancelled };

    // Writes the export of the store file at storePath to path, replacing a
    // file there only once the whole new file is written. Asks stop before
    // each record and stops, leaving nothing behind, once it says so. On
    // failure error says why.
    static Outcome write(const QString& storePath, const QString& path, const QDateTime& exportedAt, Progress* progress,
                         const std::function<bool()>& stop, QString* error);
};

} // namespace qm
