// One AI-generated report about an event, written on the iPhone: type, text,
// provider, the sections chosen for it and its detail level.
#pragma once

#include "model/RecordTypes.h"
#include "model/ReportSection.h"
#include "platform/store/RecordMacros.h"

#include <QSet>
#include <QStringList>

#define QM_SAVED_REPORT_PROPERTIES(A, R)                                                              \
    A(Uuid, id, Id, QM_NEW_UUID, qm::Unique)                                                          \
    A(Text, reportType, ReportType, QM_NONE, 0)                                                       \
    A(Date, generatedAt, GeneratedAt, QM_NOW, 0)                                                      \
    A(Text, reportContent, ReportContent, QM_NONE, 0)                                                 \
    A(OptText, providerUsed, ProviderUsed, QM_NONE, 0)                                                \
    R(ToOne, event, Event, Event, savedReports, Nullify, 0)                                           \
    A(Text, selectedSections, SelectedSections, QM_VAL(QString()), 0)                                 \
    A(OptBytes, pdfData, PdfData, QM_NONE, qm::ExternalStorage)                                       \
    A(OptText, companyTableJSON, CompanyTableJSON, QM_NONE, 0)                                        \
    A(OptText, contactTableJSON, ContactTableJSON, QM_NONE, 0)                                        \
    A(Text, detailLevel, DetailLevel, QM_VAL(QStringLiteral("detailed")), 0)

namespace qm {

class SavedReport : public qm::Record {
    QM_RECORD(SavedReport, QM_SAVED_REPORT_PROPERTIES)

    // A new, unattached report of the event: new id, generated now, detail
    // level "detailed", no sections chosen. The caller inserts it.
    SavedReport(const QString& reportType, const QString& reportContent, Event* event);
    // The same, also setting the provider and the detail level.
    SavedReport(const QString& reportType, const QString& reportContent,
                const std::optional<QString>& providerUsed, Event* event, const QString& detailLevel);

    // The sections chosen, decoded from `selectedSections` on every read:
    // none when the text is empty or is not a JSON array of texts; otherwise
    // the sections whose raw values occur in it (other texts skipped).
    std::optional<QSet<qm::ReportSection>> sections() const;

    // The chosen sections as JSON array text: `selectedSections` itself,
    // except that the comma-separated form written by earlier versions
    // ("executiveSummary,keyThemes", every piece a section's raw value) is
    // given as the array it stood for.
    QString sectionsJSON() const { return sectionsJSON(selectedSections()); }
    static QString sectionsJSON(const QString& stored);
    // A list of section texts as the JSON array text that is stored.
    static QString sectionsText(const QStringList& sections);
};

} // namespace qm
