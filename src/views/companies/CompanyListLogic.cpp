/*
 * Turns an event's contacts into the companies to list, and words the counts and row texts shown
 * with them. The contacts are grouped into companies, the groups that miss the search text are
 * dropped, and the rest are put in the chosen order. No state is kept between calls, so the same
 * contacts, text and field can be passed again at each refresh. The text helpers return an empty
 * string for a part that has nothing to say, which lets a caller test for emptiness instead of
 * repeating the condition.
 */
#include "views/companies/CompanyListLogic.h"

#include "model/Contact.h"
#include "model/Event.h"
#include "views/kit/CompanyKey.h"
#include "views/kit/LocaleCount.h"
#include "views/kit/TextContext.h"

#include <QCollator>
#include <QCoreApplication>
#include <QLocale>
#include <algorithm>

namespace qm {

namespace {
constexpr TextContext trCompanyList{ "CompanyList" };
} // namespace

// The labels are returned as they stand, not passed through trCompanyList as the texts further
// down are.
QString CompanyListLogic::toRaw(SortField field)
{
    switch (field) {
    case SortField::alphabetical: return QStringLiteral("A\u2013Z");
    case SortField::mostContacts: return QStringLiteral("Most Contacts");
    case SortField::bestRated: return QStringLiteral("Best Rated");
    case SortField::mostMet: return QStringLiteral("Most Met");
    }
    // Reached only by a value outside the enum, such as one cast from a stray integer; the label
    // is then empty.
    return {};
}

QList<CompanyListLogic::SortField> CompanyListLogic::allSortFields()
{
    return { SortField::alphabetical, SortField::mostContacts, SortField::bestRated, SortField::mostMet };
}

QList<Company> CompanyListLogic::companies(const Event* event, const QString& searchText, SortField sort)
{
    if (!event || event->isDeleted()) return {};
    return companies(event->contacts(), searchText, sort);
}

QList<Company> CompanyListLogic::companies(const QList<Contact*>& contacts, const QString& searchText, SortField sort)
{
    QList<Company> all = Company::group(contacts);
    if (!searchText.isEmpty())
        all.removeIf([&searchText](const Company& c) { return !matches(c, searchText); });
    // The parameter named sort hides the function here, so the call has to be qualified.
    CompanyListLogic::sort(all, sort);
    return all;
}

bool CompanyListLogic::matches(const Company& company, const QString& searchText)
{
    if (searchText.isEmpty()) return true;
    // The query and the names go through the same companySearchForm, so both sides are compared in
    // one form. The query is converted once, before the members are walked.
    const QString query = companySearchForm(searchText);
    if (companySearchForm(company.name).contains(query)) return true;
    return std::any_of(company.contacts.begin(), company.contacts.end(),
                       [&query](const Contact* c) { return companySearchForm(c->fullName()).contains(query); });
}

void CompanyListLogic::sort(QList<Company>& companies, SortField field)
{
    switch (field) {
    case SortField::alphabetical: {
        // Compares by the rules of the default locale rather than by code point. Names that differ
        // only in case count as equal, so "acme" and "Acme" stay in the order the grouping gave
        // them.
        QCollator collator{ QLocale() };
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::stable_sort(companies.begin(), companies.end(), [&collator](const Company& a, const Company& b) {
            return collator.compare(a.name, b.name) < 0;
        });
        break;
    }
    case SortField::mostContacts:
        std::stable_sort(companies.begin(), companies.end(),
                         [](const Company& a, const Company& b) { return a.contacts.size() > b.contacts.size(); });
        break;
    case SortField::bestRated: {
        // The mean is worked out once per company rather than per comparison.
        QList<std::pair<double, Company>> keyed;
        // Each company is moved out and back, so companies holds moved-from entries until the next
        // loop has refilled it. Both lists have the same length, so every slot is written again.
        for (Company& c : companies) keyed.append({ c.averageRating(), std::move(c) });
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (qsizetype i = 0; i < keyed.size(); ++i) companies[i] = std::move(keyed[i].second);
        break;
    }
    case SortField::mostMet:
        std::stable_sort(companies.begin(), companies.end(),
                         [](const Company& a, const Company& b) { return a.metCount() > b.metCount(); });
        break;
    }
}

QString CompanyListLogic::countText(qsizetype shown)
{
    return shown == 1 ? trCompanyList("%1 company").arg(localeCount(shown)) : trCompanyList("%1 companies").arg(localeCount(shown));
}

QString CompanyListLogic::footerText(qsizetype shown) { return trCompanyList("%1 companies").arg(localeCount(shown)); }

QString CompanyListLogic::memberCountText(qsizetype members)
{
    return members == 1 ? trCompanyList("%1 contact").arg(localeCount(members)) : trCompanyList("%1 contacts").arg(localeCount(members));
}

QString CompanyListLogic::industryText(const QString& industry)
{
    return industry.isEmpty() ? QString() : trCompanyList("\u00B7 %1").arg(industry);
}

QString CompanyListLogic::ownersText(const OwnerSummary& summary)
{
    return summary.owners.isEmpty() ? QString() : trCompanyList("Owner: %1").arg(summary.owners);
}

QString CompanyListLogic::unownedText(const OwnerSummary& summary)
{
    // Zero gives an empty text, so a company whose contacts all have owners shows no such part.
    return summary.unowned < 1 ? QString() : trCompanyList("%1 unowned").arg(localeCount(summary.unowned));
}

} // namespace qm
