/*
 * Ranks contacts by one date each and names what happened to them. The ranking reduces the date to
 * a number, so contacts without a date need no special case in the comparisons.
 */
#include "views/dashboards/ActivityFeed.h"

#include "model/Contact.h"

#include <QCoreApplication>
#include <algorithm>
#include <limits>
#include <vector>

namespace qm {

namespace {
// Milliseconds since the epoch; the smallest value for no date.
qint64 activityKey(const Contact* c)
{
    const auto d = ActivityFeed::activityDate(c);
    return d ? d->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}
} // namespace

std::optional<QDateTime> ActivityFeed::activityDate(const Contact* contact)
{
    if (auto met = contact->metAt()) return met;
    return contact->lastSyncedAt();
}

bool ActivityFeed::isMoreRecentActivity(const Contact* a, const Contact* b) { return activityKey(a) > activityKey(b); }

QList<Contact*> ActivityFeed::mostRecent(const QList<Contact*>& contacts, int limit)
{
    struct Keyed {
        qint64 key;
        qsizetype index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(contacts.size()));
    // Each key is read once here, so the sort compares plain numbers instead of asking the
    // contacts for their dates at each comparison.
    for (qsizetype i = 0; i < contacts.size(); ++i) keyed.push_back({ activityKey(contacts[i]), i });
    // Newest first; the list's order among equal dates, as a stable sort gives.
    const auto before = [](const Keyed& a, const Keyed& b) {
        // partial_sort is not stable, so the original position decides between equal keys.
        return a.key != b.key ? a.key > b.key : a.index < b.index;
    };
    // A negative limit becomes 0 and gives an empty list; a limit beyond the list's size gives the
    // whole list, sorted.
    const size_t n = std::min(keyed.size(), size_t(std::max(limit, 0)));
    // Only the first n places are put in order; the rest stay unsorted and are not read again.
    std::partial_sort(keyed.begin(), keyed.begin() + qsizetype(n), keyed.end(), before);
    QList<Contact*> out;
    out.reserve(qsizetype(n));
    for (size_t i = 0; i < n; ++i) out.append(contacts[keyed[i].index]);
    return out;
}

bool ActivityFeed::isMet(const Contact* contact) { return contact->status() == QLatin1String("met"); }

// The order of the tests is the priority: a contact who was met and is also an enriched target
// reads "Met", and "Added" is left for those that match none of the tests.
QString ActivityFeed::actionLabel(const Contact* contact)
{
    if (isMet(contact)) return QCoreApplication::translate("qm::ActivityFeed", "Met");
    if (contact->isTarget()) return QCoreApplication::translate("qm::ActivityFeed", "Promoted to Target");
    if (contact->enrichmentStatusValue() == Contact::EnrichmentStatus::complete)
        return QCoreApplication::translate("qm::ActivityFeed", "Enriched");
    return QCoreApplication::translate("qm::ActivityFeed", "Added");
}

} // namespace qm
