/*
 * Groups contacts into companies by their company key and derives the figures shown for a list of
 * members. A group holds the caller's contact pointers and neither copies nor deletes them. The
 * met count and the count of unowned members rest on the same test of who has been met, and owners
 * are put in order by the scalar comparison at the end.
 */
#include "views/companies/Company.h"

#include "views/kit/CompanyKey.h"
#include "model/Contact.h"
#include "model/ShortDisplayName.h"

#include <QHash>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace qm {

QList<Company> Company::group(const QList<Contact*>& contacts)
{
    QList<Company> out;
    QHash<QString, qsizetype> indexOfKey;
    for (Contact* c : contacts) {
        const QString key = companyKeyOf(c->company());
        if (key.isEmpty()) continue;
        auto it = indexOfKey.constFind(key);
        if (it == indexOfKey.constEnd()) {
            // Stores the position the append below is about to fill. An index stays valid when the
            // list reallocates. Keys a, b, a give two groups: a with two members, then b with one.
            indexOfKey.insert(key, out.size());
            out.append(Company{ c->company(), { c } });
        } else {
            out[*it].contacts.append(c);
        }
    }
    return out;
}

double Company::averageRating() const
{
    double sum = 0;
    int n = 0;
    for (const Contact* c : contacts) {
        const std::optional<int> r = c->interactionRating();
        // Absent ratings and those of 0 or less stay out of both sum and count: 4, 0 and 5 average
        // to 4.5, which filledStars() rounds to 5.
        if (r && *r > 0) {
            sum += *r;
            ++n;
        }
    }
    return n ? sum / n : 0.0;
}

int Company::filledStars() const { return int(std::round(averageRating())); }

int Company::metCount() const { return int(std::count_if(contacts.begin(), contacts.end(), isMetByAnyone)); }

QString Company::industry() const
{
    if (contacts.isEmpty()) return {};
    return industryOf(contacts.first()).value_or(QString());
}

bool isMetByAnyone(const Contact* contact)
{
    return contact->statusValue() == Contact::MeetingStatus::met || !contact->alsoMetBy().isEmpty();
}

std::optional<QString> industryOf(const Contact* contact)
{
    if (std::optional<QString> v = contact->companyIndustry()) return v;
    return contact->industry();
}

OwnerSummary ownerSummary(const QList<Contact*>& members)
{
    QStringList owners;
    OwnerSummary summary;
    for (const Contact* c : members) {
        const QString owner = c->ownedBy().value_or(QString());
        // An owned member never counts as unowned, met or not; a member neither owned nor met is
        // left out of both figures.
        if (!owner.isEmpty()) {
            if (!owners.contains(owner)) owners.append(owner);
        } else if (isMetByAnyone(c)) {
            ++summary.unowned;
        }
    }
    // Sorted and made distinct by full name before shortening, so two owners whose short forms
    // coincide are both listed.
    std::sort(owners.begin(), owners.end(), scalarLess);
    for (QString& o : owners) o = shortDisplayName(o);
    summary.owners = owners.join(QStringLiteral(", "));
    return summary;
}

bool scalarLess(const QString& a, const QString& b)
{
    if (a == b) return false;
    // Compares code points because UTF-16 units would sort U+1F600, stored as a surrogate pair
    // from 0xD83D, before U+FF5E.
    const QList<uint> x = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> y = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

} // namespace qm
