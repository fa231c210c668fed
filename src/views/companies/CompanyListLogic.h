// What the company list shows: the companies of an event after the search,
// in the chosen order, and the texts of its sort bar, footer and rows.
#pragma once

#include "views/companies/Company.h"

#include <QList>
#include <QString>

namespace qm {

class Event;

struct CompanyListLogic {
    enum class SortField { alphabetical, mostContacts, bestRated, mostMet };

    // "A–Z", "Most Contacts", "Best Rated", "Most Met": the menu labels.
    static QString toRaw(SortField field);
    static QList<SortField> allSortFields();

    // Grouped, searched and sorted; empty for a missing or deleted event.
    static QList<Company> companies(const Event* event, const QString& searchText, SortField sort);
    static QList<Company> companies(const QList<Contact*>& contacts, const QString& searchText, SortField sort);

    // Keeps a company whose name or any member's full name contains the
    // lower-cased search text (not trimmed); an empty text keeps all.
    static bool matches(const Company& company, const QString& searchText);
    // Stable sort by the field; ties keep the grouping order.
    static void sort(QList<Company>& companies, SortField field);

    // "1 company", "2 companies".
    static QString countText(qsizetype shown);
    // "n companies" for every n.
    static QString footerText(qsizetype shown);
    // "1 contact", "2 contacts".
    static QString memberCountText(qsizetype members);
    // "· Software", or empty without an industry.
    static QString industryText(const QString& industry);
    // "Owner: Ann S., Bo K.", "·" and "2 unowned", each empty when not shown.
    static QString ownersText(const OwnerSummary& summary);
    static QString unownedText(const OwnerSummary& summary);
};

} // namespace qm
