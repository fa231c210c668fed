// The one-file export of everything the store holds about the user's events:
// one UTF-8 JSON document (formatVersion 1) with every event, its contacts
// with their notes and capture metadata, its opportunities with their
// stakeholders, its drafts and its reports, and the records that belong to no
// event. docs/all-data-export.md describes the form.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace qm {

class ModelContext;

class AllDataExport {
public:
    static constexpr int formatVersion = 1;

    // "Quillmere_Export_2025-03-14.json" for that day (taken in UTC).
    static QString proposedFileName(const QDateTime& now);

    static QJsonObject build(ModelContext& context, const QDateTime& exportedAt);
    // Pretty-printed UTF-8 JSON.
    static QByteArray serialise(const QJsonObject& document);
    // Writes the export to path, replacing a file there only once the whole
    // new file is written. False, with the reason, when nothing was written.
    static bool write(ModelContext& context, const QString& path, const QDateTime& exportedAt, QString* error);
};

} // namespace qm
