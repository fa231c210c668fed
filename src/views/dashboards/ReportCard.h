// The texts of the latest-report card: the plain preview of a report's
// Markdown, the meta line's date and detail level, the sections badge and
// the note on earlier reports.
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace qm {

class SavedReport;

struct ReportCard {
    // Up to four lines of body text after the title lines, with bold marks,
    // sub-heading marks and list dashes taken out, joined by blanks; the
    // fallback text when nothing is left. A carriage return before a line
    // feed belongs to the line break.
    static QString preview(const QString& content);
    static QString fallbackPreview();
    // The first letter of each word upper-cased, the others lower-cased.
    static QString detailLevelText(const QString& detailLevel);
    // "N sections" when the stored selection decodes; nothing otherwise.
    static std::optional<QString> sectionsBadge(const SavedReport* report);
    // "N earlier report(s)" for two saved reports or more; nothing otherwise.
    static std::optional<QString> earlierReportsText(qint64 savedReportCount);
    // The provider when it holds at least one character.
    static std::optional<QString> providerText(const SavedReport* report);
};

} // namespace qm
