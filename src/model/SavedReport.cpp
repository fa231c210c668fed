/*
 * Builds reports and translates their chosen sections between stored text and a set of enum
 * values. Reading goes through sectionsJSON first, which rewrites the older comma-separated form
 * as a JSON array, so the parser in sections has one format to handle. Reading leaves the stored
 * text itself untouched.
 */
#include "model/SavedReport.h"

#include "model/Event.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace qm {

QM_RECORD_DEFINE(SavedReport, QM_SAVED_REPORT_PROPERTIES)

SavedReport::SavedReport(const QString& reportType, const QString& reportContent, Event* event) : SavedReport()
{
    setReportType(reportType);
    setReportContent(reportContent);
    setEvent(event);
}

SavedReport::SavedReport(const QString& reportType, const QString& reportContent,
                         const std::optional<QString>& providerUsed, Event* event, const QString& detailLevel)
    : SavedReport(reportType, reportContent, event)
{
    setProviderUsed(providerUsed);
    setDetailLevel(detailLevel);
}

QString SavedReport::sectionsText(const QStringList& sections)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(sections)).toJson(QJsonDocument::Compact));
}

QString SavedReport::sectionsJSON(const QString& stored)
{
    // JSON text starts with a bracket, a brace, a quote, a digit or a
    // keyword; the earlier form is raw values and commas only.
    if (stored.isEmpty() || stored.startsWith(QLatin1Char('['))) return stored;
    const QStringList pieces = stored.split(QLatin1Char(','));
    // One unknown piece returns the text unchanged: keyThemes,dataGaps becomes
    // ["keyThemes","dataGaps"], but with a space after the comma it stays as it is, because the
    // second piece then matches no raw value.
    for (const QString& piece : pieces)
        if (!qm::fromRaw<qm::ReportSection>(piece)) return stored;
    return sectionsText(pieces);
}

std::optional<QSet<qm::ReportSection>> SavedReport::sections() const
{
    const QString text = sectionsJSON();
    if (text.isEmpty()) return std::nullopt;

    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;

    const QJsonArray array = doc.array();
    for (const QJsonValue& v : array)
        if (!v.isString()) return std::nullopt;

    // Unknown texts are skipped and duplicates merge, so ["keyThemes","x","keyThemes"] gives one
    // section. An empty array gives an empty set, which differs from none.
    QSet<qm::ReportSection> out;
    for (const QJsonValue& v : array)
        if (const auto section = qm::fromRaw<qm::ReportSection>(v.toString())) out.insert(*section);
    return out;
}

} // namespace qm
