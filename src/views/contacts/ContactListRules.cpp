#include "views/contacts/ContactListRules.h"

#include "views/contacts/ContactSortKeyCache.h"

#include "model/Contact.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <limits>
#include <numeric>

namespace qm {

namespace {

const QList<QPair<ContactSortField, const char*>>& fieldTexts()
{
    static const QList<QPair<ContactSortField, const char*>> texts{
        { ContactSortField::name, "Name" },
        { ContactSortField::company, "Company" },
        { ContactSortField::tier, "Tier" },
        { ContactSortField::score, "Score" },
        { ContactSortField::status, "Status" },
        { ContactSortField::targetsFirst, "Targets First" },
        { ContactSortField::recentlyMet, "Recently Met" },
        { ContactSortField::highestRated, "Highest Rated" },
        { ContactSortField::lowestRated, "Lowest Rated" },
    };
    return texts;
}

QString folded(const QString& s) { return s.normalized(QString::NormalizationForm_C).toLower(); }

int statusOrder(Contact::MeetingStatus s)
{
    switch (s) {
    case Contact::MeetingStatus::met: return 0;
    case Contact::MeetingStatus::notMet: return 1;
    case Contact::MeetingStatus::declined: return 2;
    case Contact::MeetingStatus::noShow: return 3;
    }
    return 1;
}

template <class T> int cmp(const T& a, const T& b) { return a < b ? -1 : (b < a ? 1 : 0); }

// Code point order of the canonically composed texts.
int comparePlain(const QString& a, const QString& b)
{
    const QList<uint> ua = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> ub = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end())
               ? -1
               : (std::lexicographical_compare(ub.begin(), ub.end(), ua.begin(), ua.end()) ? 1 : 0);
}

// The values one contact is compared by, worked out once per sort.
struct SortKey {
    const Contact* contact;
    int name;    // place of the full name in collation order
    int company; // place of the company in collation order
    QString fullName;
    int tier;
    double score;
    int status;
    bool target;
    qint64 rank;
    qint64 metAt;
    std::optional<int> rating;
};

// The column whose collation places the field compares, if any.
std::optional<ContactSortKeyCache::Column> collatedColumn(ContactSortField field)
{
    switch (field) {
    case ContactSortField::name:
    case ContactSortField::targetsFirst: return ContactSortKeyCache::Column::name;
    case ContactSortField::company: return ContactSortKeyCache::Column::company;
    default: return std::nullopt;
    }
}

// Reads only what the field compares: every read of a stored value costs.
// place is the contact's place in the collation of collatedColumn(field).
SortKey keyOf(const Contact& c, ContactSortField field, int place)
{
    using F = ContactSortField;
    SortKey k{ &c, 0, 0, {}, 3, 0.0, 1, false, 0, 0, std::nullopt };
    switch (field) {
    case F::name: k.name = place; break;
    case F::company: k.company = place; break;
    case F::tier:
        k.tier = ContactListRules::tierRank(c.tier());
        k.fullName = c.fullName();
        break;
    case F::score: k.score = c.overallScore().value_or(0.0); break;
    case F::status: k.status = statusOrder(c.statusValue()); break;
    case F::targetsFirst:
        k.target = c.isTarget();
        k.rank = k.target && c.rank() ? qint64(*c.rank()) : std::numeric_limits<qint64>::max();
        k.name = place;
        break;
    case F::recentlyMet:
        k.metAt = c.metAt() ? c.metAt()->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        break;
    case F::highestRated:
    case F::lowestRated: k.rating = c.interactionRating(); break;
    }
    return k;
}

// Negative when a comes first in the given direction, 0 when equal.
int compareKeys(const SortKey& a, const SortKey& b, ContactSortField field, bool ascending)
{
    const int dir = ascending ? 1 : -1;
    switch (field) {
    case ContactSortField::name: return dir * cmp(a.name, b.name);
    case ContactSortField::company: return dir * cmp(a.company, b.company);
    case ContactSortField::tier: {
        int r = cmp(a.tier, b.tier);
        if (r == 0 && a.fullName != b.fullName) r = comparePlain(a.fullName, b.fullName);
        return dir * r;
    }
    case ContactSortField::score: return dir * cmp(b.score, a.score);
    case ContactSortField::status: return dir * cmp(a.status, b.status);
    case ContactSortField::targetsFirst:
        // Targets first and smaller ranks first in both directions; only the
        // names follow the direction.
        if (a.target != b.target) return a.target ? -1 : 1;
        if (a.target && a.rank != b.rank) return cmp(a.rank, b.rank);
        return dir * cmp(a.name, b.name);
    case ContactSortField::recentlyMet: return dir * cmp(b.metAt, a.metAt);
    case ContactSortField::highestRated: return dir * cmp(b.rating.value_or(0), a.rating.value_or(0));
    case ContactSortField::lowestRated: {
        int r = 0;
        if (a.rating && b.rating) r = cmp(*a.rating, *b.rating);
        else if (a.rating) r = -1;
        else if (b.rating) r = 1;
        return dir * r;
    }
    }
    return 0;
}

} // namespace

QString ContactListRules::rawText(ContactSortField field)
{
    for (const auto& [f, text] : fieldTexts())
        if (f == field) return QString::fromLatin1(text);
    return {};
}

std::optional<ContactSortField> ContactListRules::sortFieldFromRaw(const QString& raw)
{
    for (const auto& [f, text] : fieldTexts())
        if (raw == QLatin1String(text)) return f;
    return std::nullopt;
}

QList<ContactSortField> ContactListRules::allSortFields()
{
    QList<ContactSortField> out;
    for (const auto& entry : fieldTexts()) out.append(entry.first);
    return out;
}

bool ContactListRules::passesFilters(const Contact& c, const ContactFilters& f)
{
    if (f.activeCount() == 0) return true;
    using S = Contact::MeetingStatus;
    const S status = c.statusValue();
    if (f.favorites && !c.isFavorite()) return false;
    if (f.targets && !c.isTarget()) return false;
    if (f.met || f.notMet) {
        const bool teamMates = !c.alsoMetBy().isEmpty();
        if (f.met && !(status == S::met || teamMates)) return false;
        if (f.notMet && !(status == S::notMet && !teamMates)) return false;
    }
    if (f.needsFollowUp &&
        !(status == S::met && c.interactionRating().value_or(0) >= 3 && !c.actionPlanEditedByUser()))
        return false;
    if (f.hasNotes && c.notes().isEmpty()) return false;
    if (f.teamMet && c.listStatus() != Contact::ListStatus::teamMet) return false;
    return true;
}

QString ContactListRules::searchQuery(const QString& searchText) { return folded(searchText); }

bool ContactListRules::matchesSearch(const Contact& c, const QString& query)
{
    for (const QString& field : { c.fullName(), c.company(), c.title().value_or(QString()),
                                  c.email().value_or(QString()) })
        if (folded(field).contains(query)) return true;
    return false;
}

int ContactListRules::tierRank(const std::optional<QString>& tier)
{
    if (!tier) return 3;
    const QString t = tier->toUpper();
    if (t == QLatin1String("A")) return 0;
    if (t == QLatin1String("B")) return 1;
    if (t == QLatin1String("C")) return 2;
    return 3;
}

bool ContactListRules::sortPrecedes(const Contact& a, const Contact& b, ContactSortField field, bool ascending)
{
    std::vector<int> places{ 0, 0 };
    if (const auto column = collatedColumn(field)) {
        ContactSortKeyCache cache;
        places = cache.ranks({ &a, &b }, *column);
    }
    return compareKeys(keyOf(a, field, places[0]), keyOf(b, field, places[1]), field, ascending) < 0;
}

QList<Contact*> ContactListRules::sorted(const QList<Contact*>& contacts, ContactSortField field, bool ascending,
                                         ContactSortKeyCache* cache, std::vector<bool>* tiedWithNext)
{
    std::vector<int> places;
    if (const auto column = collatedColumn(field)) {
        ContactSortKeyCache local;
        places = (cache ? *cache : local).ranks(QList<const Contact*>(contacts.cbegin(), contacts.cend()), *column);
    }
    std::vector<SortKey> keys;
    keys.reserve(size_t(contacts.size()));
    for (qsizetype i = 0; i < contacts.size(); ++i)
        keys.push_back(keyOf(*contacts[i], field, places.empty() ? 0 : places[size_t(i)]));
    std::vector<int> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int x, int y) { return compareKeys(keys[size_t(x)], keys[size_t(y)], field, ascending) < 0; });
    QList<Contact*> out;
    out.reserve(contacts.size());
    for (int i : order) out.append(contacts[i]);
    if (tiedWithNext) {
        tiedWithNext->assign(order.size(), false);
        for (size_t j = 0; j + 1 < order.size(); ++j)
            (*tiedWithNext)[j] = compareKeys(keys[size_t(order[j])], keys[size_t(order[j + 1])], field, ascending) == 0;
    }
    return out;
}

bool ContactListRules::directionReverses(ContactSortField field) { return field != ContactSortField::targetsFirst; }

QList<Contact*> ContactListRules::reversedRuns(const QList<Contact*>& sorted, std::vector<bool>* tiedWithNext)
{
    const qsizetype n = sorted.size();
    QList<Contact*> out;
    out.reserve(n);
    std::vector<bool> ties;
    ties.reserve(size_t(n));
    for (qsizetype end = n; end > 0;) {
        qsizetype begin = end - 1;
        while (begin > 0 && (*tiedWithNext)[size_t(begin - 1)]) --begin;
        for (qsizetype i = begin; i < end; ++i) {
            out.append(sorted[i]);
            ties.push_back(i + 1 < end);
        }
        end = begin;
    }
    *tiedWithNext = std::move(ties);
    return out;
}

QList<Contact*> ContactListRules::filteredContacts(const Event* event, const ContactFilters& filters,
                                                   const QString& searchText, ContactSortField field, bool ascending)
{
    if (!event || event->isDeleted()) return {};
    const QString query = searchQuery(searchText);
    QList<Contact*> kept;
    for (Contact* c : event->contacts()) {
        if (!c || c->isDeleted() || !passesFilters(*c, filters)) continue;
        if (!searchText.isEmpty() && !matchesSearch(*c, query)) continue;
        kept.append(c);
    }
    return sorted(kept, field, ascending);
}

QSet<QUuid> ContactListRules::contactIDsWithDrafts(const QList<FollowUpDraft*>& drafts)
{
    QSet<QUuid> ids;
    for (const FollowUpDraft* d : drafts)
        if (d && !d->isDeleted() && d->contact()) ids.insert(d->contact()->id());
    return ids;
}

} // namespace qm
