// What the report viewer derives from a saved report: the section chips in
// the order the sections are declared (whatever order the report keeps),
// the detail level with each word capitalised, and the meta line.
#pragma once

#include "views/kit/SymbolTable.h"

#include "model/ReportSection.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QSet>
#include <QString>
#include <optional>

namespace qm {

class SavedReport;

struct ReportViewerRules {
    struct MetaItem {
        Symbol symbol = Symbol::None;
        QString text;
    };

    // The chips: none when the set is absent or empty.
    static QList<ReportSection> chipSections(const std::optional<QSet<ReportSection>>& sections);
    static QStringList chipTitles(const std::optional<QSet<ReportSection>>& sections);
    // "standard" → "Standard", "very detailed" → "Very Detailed".
    static QString capitalizedWords(const QString& text);
    // Generated date and time, the provider when set and not empty, the detail level.
    static QList<MetaItem> metaItems(const SavedReport& report, const QLocale& locale);
};

} // namespace qm
