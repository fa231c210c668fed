/*
 * Turns a saved report into the plain values a viewer can show: section chips, and meta entries
 * that pair a symbol with a text. The functions keep no state, so a result depends only on the
 * arguments passed in. Chip titles are built from the ordered chip sections, and the meta entries
 * pass the detail level through the word capitaliser.
 */
#include "views/drafts/ReportViewerRules.h"

#include "model/SavedReport.h"
#include "views/kit/DateText.h"

namespace qm {

QList<ReportSection> ReportViewerRules::chipSections(const std::optional<QSet<ReportSection>>& sections)
{
    QList<ReportSection> out;
    if (!sections) return out;
    // Walks the declared cases and not the set, because a QSet iterates in no dependable order.
    for (ReportSection s : allCases<ReportSection>())
        if (sections->contains(s)) out.append(s);
    return out;
}

QStringList ReportViewerRules::chipTitles(const std::optional<QSet<ReportSection>>& sections)
{
    QStringList out;
    for (ReportSection s : chipSections(sections)) out.append(displayName(s));
    return out;
}

QString ReportViewerRules::capitalizedWords(const QString& text)
{
    // Lower-casing first drops capitals inside words: "VERY in-depth" becomes "Very In-depth",
    // since only white space starts a new word.
    QString out = text.toLower();
    bool atWordStart = true;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        if (c.isSpace()) {
            atWordStart = true;
        } else if (atWordStart) {
            out[i] = c.toUpper();
            atWordStart = false;
        }
    }
    return out;
}

QList<ReportViewerRules::MetaItem> ReportViewerRules::metaItems(const SavedReport& report, const QLocale& locale)
{
    QList<MetaItem> items;
    items.append({ Symbol::calendar, abbreviatedDateTimeText(report.generatedAt(), locale) });
    const std::optional<QString> provider = report.providerUsed();
    if (provider && !provider->isEmpty()) items.append({ Symbol::vovavivs, *provider });
    items.append({ Symbol::docPlaintext, capitalizedWords(report.detailLevel()) });
    return items;
}

} // namespace qm
