/*
 * Turns a saved report into the short texts of its card. The preview walks the Markdown line by
 * line in two states: it passes over title lines until a section heading or body text starts it,
 * then collects up to four cleaned lines. The other texts do not depend on it, and those that can
 * have nothing to show return nullopt instead of an empty text.
 */
#include "views/dashboards/ReportCard.h"

#include "views/dashboards/DashboardText.h"
#include "model/SavedReport.h"

#include <QCoreApplication>
#include <QStringList>

namespace qm {

namespace {

// Tabs and Unicode space separators count as blank, other control characters do not;
// QString::trimmed() would cut more.
bool isBlank(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

QString trimBlanks(QStringView line)
{
    qsizetype from = 0, to = line.size();
    while (from < to && isBlank(line[from])) ++from;
    while (to > from && isBlank(line[to - 1])) --to;
    return line.mid(from, to - from).toString();
}

} // namespace

QString ReportCard::fallbackPreview()
{
    return QCoreApplication::translate("qm::ReportCard", "Report content available \u2014 tap to view.");
}

QString ReportCard::preview(const QString& content)
{
    QStringList collected;
    bool taking = false;
    for (QStringView raw : QStringView(content).split(u'\n')) {
        if (raw.endsWith(u'\r')) raw.chop(1); // CR LF is one line break
        const QString line = trimBlanks(raw);
        // Before the body starts, a line led by bold marks counts as a title; after the first
        // section heading it is body text. "# A", "## B", "**c** d" gives "c d".
        if (!taking) {
            if (line.startsWith(QLatin1String("# ")) || line.startsWith(QLatin1String("**"))
                || line.startsWith(QLatin1String("---")) || line.isEmpty())
                continue;
            if (line.startsWith(QLatin1String("## "))) {
                taking = true;
                continue;
            }
        }
        // Empty lines right after the heading are passed over, as nothing is collected yet; the
        // first one after collected text ends the preview.
        if (line.isEmpty() && !collected.isEmpty()) break;
        if (line.startsWith(QLatin1String("## ")) && !collected.isEmpty()) break;
        QString cleaned = line;
        cleaned.remove(QLatin1String("**"));
        cleaned.remove(QLatin1String("### "));
        cleaned.remove(QLatin1String("- "));
        if (!cleaned.isEmpty()) collected.append(cleaned);
        taking = true;
        if (collected.size() == 4) break;
    }
    return collected.isEmpty() ? fallbackPreview() : collected.join(u' ');
}

QString ReportCard::detailLevelText(const QString& detailLevel)
{
    QString out = detailLevel.toLower();
    bool wordStart = true;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out[i].isLetterOrNumber()) {
            if (wordStart) out[i] = out[i].toUpper();
            wordStart = false;
        } else {
            // Any character that is neither letter nor digit starts a new word: "very-DETAILED"
            // becomes "Very-Detailed".
            wordStart = true;
        }
    }
    return out;
}

std::optional<QString> ReportCard::sectionsBadge(const SavedReport* report)
{
    const auto sections = report->sections();
    if (!sections) return std::nullopt;
    return QCoreApplication::translate("qm::ReportCard", "%1 sections").arg(DashboardText::count(sections->size()));
}

std::optional<QString> ReportCard::earlierReportsText(qint64 savedReportCount)
{
    if (savedReportCount < 2) return std::nullopt;
    // The latest report is not an earlier one: 2 saved reports give "1 earlier report", 3 give "2
    // earlier reports".
    const qint64 n = savedReportCount - 1;
    return QCoreApplication::translate("qm::ReportCard", "%1 earlier report%2")
        .arg(DashboardText::count(n), savedReportCount == 2 ? QString() : QStringLiteral("s"));
}

std::optional<QString> ReportCard::providerText(const SavedReport* report)
{
    const auto p = report->providerUsed();
    if (!p || p->isEmpty()) return std::nullopt;
    return p;
}

} // namespace qm
