// What the contact list shows: which contacts pass the filter flags and the
// search, the nine sort orders in both directions (stable: contacts that
// compare equal keep the event's order), and which contacts have a draft.
#pragma once

#include "model/RecordTypes.h"
#include "views/contacts/ContactFilters.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>
#include <vector>

namespace qm {

class ContactSortKeyCache;

enum class ContactSortField { name, company, tier, score, status, targetsFirst, recentlyMet, highestRated, lowestRated };

namespace ContactListRules {

// The menu text of a sort field ("Name", "Targets First", …), which is also
// its raw text; the fields in menu order.
QString rawText(ContactSortField field);
std::optional<ContactSortField> sortFieldFromRaw(const QString& raw);
QList<ContactSortField> allSortFields();

bool passesFilters(const Contact& contact, const ContactFilters& filters);

// The filter flags as bits: requiredBits(filters) names those a contact must
// have, filterBits(contact, wanted) works out those of wanted it has (reading
// only what they need). A contact passes when it has every required bit.
unsigned requiredBits(const ContactFilters& filters);
unsigned filterBits(const Contact& contact, unsigned wanted);

// The search text as it is matched: canonically composed and lower-cased,
// not trimmed.
QString searchQuery(const QString& searchText);
// Whether the query (made by searchQuery) occurs in the full name, company,
// title or e-mail, each composed and lower-cased.
bool matchesSearch(const Contact& contact, const QString& query);

// "A" 0, "B" 1, "C" 2 (upper-cased, not trimmed); anything else and no tier 3.
int tierRank(const std::optional<QString>& tier);

// Whether a is shown before b.
bool sortPrecedes(const Contact& a, const Contact& b, ContactSortField field, bool ascending);

// A contact's place under a sort field and direction as three numbers:
// contacts are shown in ascending order of (first, second, third), equal
// ones in their given order. Compared with <, so that values that do not
// compare (a score that is not a number) count as equal, as the field does.
struct SortValue {
    double first = 0;
    qint64 second = 0;
    qint64 third = 0;
    bool operator<(const SortValue& o) const
    {
        if (first < o.first) return true;
        if (o.first < first) return false;
        return second != o.second ? second < o.second : third < o.third;
    }
    bool tiesWith(const SortValue& o) const { return !(*this < o) && !(o < *this); }
};
// Whether the field's value depends on the contacts' name or company places
// (sortPlaces), which are only comparable among the contacts of one call.
bool sortsByPlace(ContactSortField field);
// For the fields that sortsByPlace: each contact's place among these
// contacts (collation order of the full name or company; for tier, code
// point order of the composed full name), in their order.
std::vector<qint64> sortPlaces(const QList<const Contact*>& contacts, ContactSortField field,
                               ContactSortKeyCache* cache = nullptr);
// Reads only what the field compares; place as sortPlaces gave it.
SortValue sortValue(const Contact& contact, ContactSortField field, bool ascending, qint64 place);

// Sorts stably by the field and direction. A cache keeps the collation keys
// of names and companies between sorts (its owner tells it of every write to
// a contact). When asked, tiedWithNext tells for each place of the result
// whether that contact compares equal to the next one.
QList<Contact*> sorted(const QList<Contact*>& contacts, ContactSortField field, bool ascending,
                       ContactSortKeyCache* cache = nullptr, std::vector<bool>* tiedWithNext = nullptr);

// Whether the order of the other direction is this one's runs of equal
// contacts in reverse order (true for every field but targetsFirst, whose
// targets and ranks come first in both directions).
bool directionReverses(ContactSortField field);

// The event's contacts that pass the flags and the search, in display
// order. Empty for a deleted event.
QList<Contact*> filteredContacts(const Event* event, const ContactFilters& filters, const QString& searchText,
                                 ContactSortField field, bool ascending);

// Ids of the contacts that have at least one draft, whatever its status.
QSet<QUuid> contactIDsWithDrafts(const QList<FollowUpDraft*>& drafts);

} // namespace ContactListRules

} // namespace qm
