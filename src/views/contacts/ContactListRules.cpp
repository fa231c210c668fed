/*
 * Decides which contacts a list shows and in what order. A contact is tested against a bit mask
 * made from the filter flags, then against the folded search text, and those that stay are turned
 * into SortValue triples that already carry the direction, so one ascending stable sort serves
 * every field. Fields that compare text take their numbers from sortPlaces, which ranks the texts
 * of one set of contacts, so a place means nothing beside one from another call. A single table
 * ties each sort field to its text and its position in the menu.
 */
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

// rawText, sortFieldFromRaw and allSortFields all read this table, so a field added to the enum
// needs a row here; without one it has no text, cannot be read back and is not offered in the
// menu.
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

// Composing first lets an e followed by a combining acute match the single character é. Accents
// are kept, so a plain e does not find é.
QString folded(const QString& s) { return s.normalized(QString::NormalizationForm_C).toLower(); }

int statusOrder(Contact::MeetingStatus s)
{
    switch (s) {
    case Contact::MeetingStatus::met: return 0;
    case Contact::MeetingStatus::notMet: return 1;
    case Contact::MeetingStatus::declined: return 2;
    case Contact::MeetingStatus::noShow: return 3;
    }
    // Reached only by a value outside the four cases, which then sorts with notMet.
    return 1;
}

// The place of each text in code point order of its canonically composed
// form; equal texts share a place.
std::vector<qint64> plainPlaces(const QList<QString>& texts)
{
    const size_t n = size_t(texts.size());
    std::vector<QList<uint>> composed(n);
    // Compared as UCS-4 because UTF-16 surrogates (D800 to DFFF) would put U+1F600 before U+FF5E,
    // which is not code point order. Each text is converted once here instead of in every
    // comparison.
    for (size_t i = 0; i < n; ++i) composed[i] = texts[qsizetype(i)].normalized(QString::NormalizationForm_C).toUcs4();
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t(0));
    const auto less = [&](size_t x, size_t y) {
        return std::lexicographical_compare(composed[x].begin(), composed[x].end(), composed[y].begin(),
                                            composed[y].end());
    };
    // An unstable sort is enough, because equal texts get the same place below whatever their
    // order here.
    std::sort(order.begin(), order.end(), less);
    std::vector<qint64> out(n);
    qint64 place = 0;
    for (size_t j = 0; j < n; ++j) {
        // The place rises only where the text changes: Ann, Bob, Ann gives 0, 1, 0.
        if (j > 0 && less(order[j - 1], order[j])) ++place;
        out[order[j]] = place;
    }
    return out;
}

// The column whose collation places the field compares, if any.
std::optional<ContactSortKeyCache::Column> collatedColumn(ContactSortField field)
{
    switch (field) {
    case ContactSortField::name:
    case ContactSortField::targetsFirst: return ContactSortKeyCache::Column::name;
    case ContactSortField::company: return ContactSortKeyCache::Column::company;
    // tier compares names too but has no column here, since it ranks them by code point;
    // sortsByPlace and sortPlaces treat it separately.
    default: return std::nullopt;
    }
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
    // The match is exact in case and spacing: "Targets First" is found, "targets first" gives
    // nullopt.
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

namespace {
// Each flag has a bit of its own, and requiredBits and filterBits must agree on it, because
// passesFilters compares their results as whole numbers.
enum FilterBit : unsigned {
    favoriteBit = 1u << 0,
    targetBit = 1u << 1,
    metBit = 1u << 2,
    notMetBit = 1u << 3,
    needsFollowUpBit = 1u << 4,
    hasNotesBit = 1u << 5,
    teamMetBit = 1u << 6,
};
} // namespace

unsigned ContactListRules::requiredBits(const ContactFilters& f)
{
    return (f.favorites ? favoriteBit : 0u) | (f.targets ? targetBit : 0u) | (f.met ? metBit : 0u) |
           (f.notMet ? notMetBit : 0u) | (f.needsFollowUp ? needsFollowUpBit : 0u) |
           (f.hasNotes ? hasNotesBit : 0u) | (f.teamMet ? teamMetBit : 0u);
}

// A bit left out of wanted comes back as 0 without being looked at, so a caller that keeps the
// result must also keep which bits it asked for.
unsigned ContactListRules::filterBits(const Contact& c, unsigned wanted)
{
    using S = Contact::MeetingStatus;
    unsigned bits = 0;
    if ((wanted & favoriteBit) && c.isFavorite()) bits |= favoriteBit;
    if ((wanted & targetBit) && c.isTarget()) bits |= targetBit;
    if (wanted & (metBit | notMetBit | needsFollowUpBit)) {
        const S status = c.statusValue();
        if (wanted & (metBit | notMetBit)) {
            // A non-empty alsoMetBy() makes any status count as met, even declined. With an empty
            // one, declined and noShow get neither bit, and no contact ever gets both.
            const bool teamMates = !c.alsoMetBy().isEmpty();
            if (status == S::met || teamMates) bits |= metBit;
            if (status == S::notMet && !teamMates) bits |= notMetBit;
        }
        // Only the contact's own status counts here, not alsoMetBy(). A missing rating is taken as
        // 0 and fails; 3 is the lowest that passes.
        if ((wanted & needsFollowUpBit) && status == S::met && c.interactionRating().value_or(0) >= 3 &&
            !c.actionPlanEditedByUser())
            bits |= needsFollowUpBit;
    }
    if ((wanted & hasNotesBit) && !c.notes().isEmpty()) bits |= hasNotesBit;
    if ((wanted & teamMetBit) && c.listStatus() == Contact::ListStatus::teamMet) bits |= teamMetBit;
    // The two met bits are worked out together, so one may be set that was not asked for; the mask
    // drops it.
    return bits & wanted;
}

bool ContactListRules::passesFilters(const Contact& c, const ContactFilters& f)
{
    // Flags combine with "and": favorites and targets require 1 | 2 = 3, and a contact that is
    // only a favorite has 1 and fails. With no flag set the contact is not read at all.
    const unsigned required = requiredBits(f);
    return required == 0 || filterBits(c, required) == required;
}

QString ContactListRules::searchQuery(const QString& searchText) { return folded(searchText); }

bool ContactListRules::matchesSearch(const Contact& c, const QString& query)
{
    // Fields are searched one at a time, so a query cannot match across the end of one into the
    // next.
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

// Must be true for every field whose sortValue uses place; otherwise sorted() passes 0 for all
// contacts and their texts no longer order them.
bool ContactListRules::sortsByPlace(ContactSortField field)
{
    return field == ContactSortField::tier || collatedColumn(field).has_value();
}

std::vector<qint64> ContactListRules::sortPlaces(const QList<const Contact*>& contacts, ContactSortField field,
                                                 ContactSortKeyCache* cache)
{
    if (field == ContactSortField::tier) {
        QList<QString> names;
        names.reserve(contacts.size());
        for (const Contact* c : contacts) names.append(c->fullName());
        return plainPlaces(names);
    }
    const auto column = collatedColumn(field);
    // One zero per contact keeps the result as long as the input, so sortPrecedes can index it for
    // any field.
    if (!column) return std::vector<qint64>(size_t(contacts.size()), 0);
    ContactSortKeyCache local;
    const std::vector<int> ranks = (cache ? *cache : local).ranks(contacts, *column);
    return std::vector<qint64>(ranks.begin(), ranks.end());
}

ContactListRules::SortValue ContactListRules::sortValue(const Contact& c, ContactSortField field, bool ascending,
                                                        qint64 place)
{
    using F = ContactSortField;
    const qint64 dir = ascending ? 1 : -1;
    SortValue v;
    switch (field) {
    case F::name:
    case F::company: v.first = double(dir * place); break;
    // Tier B at place 4 gives (1, 4) ascending and (-1, -4) descending, so names turn round
    // together with tiers.
    case F::tier:
        v.first = double(dir * tierRank(c.tier()));
        v.second = dir * place;
        break;
    case F::score: {
        // Higher scores first when ascending.
        const double score = c.overallScore().value_or(0.0);
        v.first = ascending ? -score : score;
        break;
    }
    case F::status: v.first = double(dir * statusOrder(c.statusValue())); break;
    case F::targetsFirst: {
        // Targets first and smaller ranks first in both directions; only the
        // names follow the direction.
        const bool target = c.isTarget();
        v.first = target ? 0 : 1;
        // A target without a rank takes the largest value and follows the ranked ones. Other
        // contacts take 0 and are ordered by name alone.
        v.second = target && c.rank() ? qint64(*c.rank()) : (target ? std::numeric_limits<qint64>::max() : 0);
        v.third = dir * place;
        break;
    }
    case F::recentlyMet: {
        // Newest first when ascending; never met last. ~ turns the order
        // round without overflowing.
        const qint64 metAt = c.metAt() ? c.metAt()->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        // Times 1000 and 2000 become -1001 and -2001, so the later one leads; the minimum used for
        // never met becomes the maximum.
        v.second = ascending ? ~metAt : metAt;
        break;
    }
    // No rating counts as 0: ascending, 5 gives -5 and leads, while none gives 0 and comes after
    // it.
    case F::highestRated: v.second = -dir * qint64(c.interactionRating().value_or(0)); break;
    case F::lowestRated: {
        // Rated ones first when ascending, lowest first.
        const std::optional<int> rating = c.interactionRating();
        // Ratings 4, none and 1 are shown as 1, 4, none ascending and none, 4, 1 descending, an
        // exact reversal as directionReverses promises.
        v.second = ascending ? (rating ? 0 : 1) : (rating ? 1 : 0);
        v.third = rating ? dir * qint64(*rating) : 0;
        break;
    }
    }
    return v;
}

bool ContactListRules::sortPrecedes(const Contact& a, const Contact& b, ContactSortField field, bool ascending)
{
    // Places made from just these two suffice, since only their relative order counts. The keys
    // are made anew on every call, so sort lists with sorted() instead.
    const std::vector<qint64> places = sortPlaces({ &a, &b }, field);
    return sortValue(a, field, ascending, places[0]) < sortValue(b, field, ascending, places[1]);
}

QList<Contact*> ContactListRules::sorted(const QList<Contact*>& contacts, ContactSortField field, bool ascending,
                                         ContactSortKeyCache* cache, std::vector<bool>* tiedWithNext)
{
    std::vector<qint64> places;
    // Ranked for the whole list in one call, because places from separate calls cannot be
    // compared.
    if (sortsByPlace(field))
        places = sortPlaces(QList<const Contact*>(contacts.cbegin(), contacts.cend()), field, cache);
    struct Entry {
        SortValue value;
        qsizetype index;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(contacts.size()));
    for (qsizetype i = 0; i < contacts.size(); ++i)
        entries.push_back({ sortValue(*contacts[i], field, ascending, places.empty() ? 0 : places[size_t(i)]), i });
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) { return x.value < y.value; });
    QList<Contact*> out;
    out.reserve(contacts.size());
    for (const Entry& e : entries) out.append(contacts[e.index]);
    if (tiedWithNext) {
        // The last contact has no next one and stays false: first values 1, 1, 2 give true, false,
        // false.
        tiedWithNext->assign(entries.size(), false);
        for (size_t j = 0; j + 1 < entries.size(); ++j)
            (*tiedWithNext)[j] = entries[j].value.tiesWith(entries[j + 1].value);
    }
    return out;
}

bool ContactListRules::directionReverses(ContactSortField field) { return field != ContactSortField::targetsFirst; }

QList<Contact*> ContactListRules::filteredContacts(const Event* event, const ContactFilters& filters,
                                                   const QString& searchText, ContactSortField field, bool ascending)
{
    if (!event || event->isDeleted()) return {};
    const QString query = searchQuery(searchText);
    QList<Contact*> kept;
    for (Contact* c : event->contacts()) {
        if (!c || c->isDeleted() || !passesFilters(*c, filters)) continue;
        // The raw text is tested for emptiness so that a list without a search reads none of the
        // four fields.
        if (!searchText.isEmpty() && !matchesSearch(*c, query)) continue;
        kept.append(c);
    }
    return sorted(kept, field, ascending);
}

QSet<QUuid> ContactListRules::contactIDsWithDrafts(const QList<FollowUpDraft*>& drafts)
{
    QSet<QUuid> ids;
    // Several drafts of one contact yield one id; null or deleted drafts and those without a
    // contact are passed over.
    for (const FollowUpDraft* d : drafts)
        if (d && !d->isDeleted() && d->contact()) ids.insert(d->contact()->id());
    return ids;
}

} // namespace qm
