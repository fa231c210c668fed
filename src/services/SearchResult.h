// One hit of the global search: what was found, how it is shown, how well it
// matched and where choosing it leads.
#pragma once

#include "services/NavigationIntent.h"
#include "services/SearchResultCategory.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>
#include <optional>

namespace qm {

struct SearchResult {
    QUuid id; // the record found; a fresh UUID for each company result
    SearchResultCategory category;
    QString primaryText;
    std::optional<QString> secondaryText;
    std::optional<QString> eventName; // set only in searches across all events
    double score;
    NavigationIntent navigationIntent;
};

// One list per category, each sorted best first.
using SearchResults = QMap<SearchResultCategory, QList<SearchResult>>;

} // namespace qm
