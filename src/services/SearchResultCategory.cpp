/*
 * Maps each search category to a fixed raw string and to a translated title, and raw strings back
 * to categories. The way back has no table of its own: it tries the shared category list against
 * toRaw, so a category missing from that list could never be read back.
 */
#include "services/SearchResultCategory.h"

#include <QCoreApplication>

namespace qm {

QString toRaw(SearchResultCategory category)
{
    switch (category) {
    case SearchResultCategory::contacts: return QStringLiteral("contacts");
    case SearchResultCategory::companies: return QStringLiteral("companies");
    case SearchResultCategory::opportunities: return QStringLiteral("opportunities");
    case SearchResultCategory::drafts: return QStringLiteral("drafts");
    case SearchResultCategory::events: return QStringLiteral("events");
    }
    // Reached only by a value that is none of the enumerators, such as a cast integer; the result
    // is then a null string.
    return {};
}

std::optional<SearchResultCategory> searchResultCategoryFromRaw(const QString& raw)
{
    // The comparison is exact and case-sensitive: "drafts" is found, "Drafts" gives nullopt.
    for (SearchResultCategory c : allSearchResultCategories())
        if (toRaw(c) == raw) return c;
    return std::nullopt;
}

QString displayName(SearchResultCategory category)
{
    switch (category) {
    case SearchResultCategory::contacts: return QCoreApplication::translate("SearchResultCategory", "Contacts");
    case SearchResultCategory::companies: return QCoreApplication::translate("SearchResultCategory", "Companies");
    case SearchResultCategory::opportunities:
        return QCoreApplication::translate("SearchResultCategory", "Opportunities");
    case SearchResultCategory::drafts: return QCoreApplication::translate("SearchResultCategory", "Drafts");
    case SearchResultCategory::events: return QCoreApplication::translate("SearchResultCategory", "Events");
    }
    return {};
}

const QList<SearchResultCategory>& allSearchResultCategories()
{
    // Built once, at the first call, so the returned reference stays valid for later callers.
    static const QList<SearchResultCategory> all{ SearchResultCategory::contacts, SearchResultCategory::companies,
                                                  SearchResultCategory::opportunities, SearchResultCategory::drafts,
                                                  SearchResultCategory::events };
    return all;
}

} // namespace qm
