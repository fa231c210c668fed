// The five lists of the global search, in the order in which a search fills
// them and the overlay shows them.
#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace qm {

enum class SearchResultCategory { contacts, companies, opportunities, drafts, events };

QString toRaw(SearchResultCategory category);
std::optional<SearchResultCategory> searchResultCategoryFromRaw(const QString& raw);
// The category's title in the current language ("Contacts", …).
QString displayName(SearchResultCategory category);
const QList<SearchResultCategory>& allSearchResultCategories();

} // namespace qm
