/*
 * Builds the figures of one event's dashboard. The contact figures come from one of three places:
 * the cache when it holds the event, SQL when the event is in a context, or a walk over its
 * contact list in memory. Opportunities and reports are then read from the event's own lists
 * whichever way was taken. The walk, the SQL predicates here and the terms in EventStatsCache
 * state the same conditions separately, so a changed rule has to be changed in each of them or the
 * figures will depend on the path.
 */
#include "views/dashboards/EventStats.h"

#include "views/dashboards/ActivityFeed.h"
#include "views/dashboards/ContactFigures.h"
#include "views/dashboards/EventStatsCache.h"
#include "views/kit/MoneyTotals.h"
#include "model/Contact.h"
#include "model/EnrichmentConflict.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"
#include "model/Opportunity.h"
#include "model/SavedReport.h"
#include "platform/store/ModelContext.h"

#include <algorithm>
#include <vector>

namespace qm {

// Only the tier is raised to upper case, so the letter must be passed in upper case: tier "a"
// matches "A", but tier "a" does not match "a". A missing tier matches nothing.
bool EventStats::tierMatches(const std::optional<QString>& tier, QLatin1StringView letter)
{
    return tier && tier->toUpper() == letter;
}

bool EventStats::isCRMReady(const Contact* c)
{
    const auto tier = c->tier();
    if (!(tierMatches(tier, QLatin1StringView("A")) || tierMatches(tier, QLatin1StringView("B")))) return false;
    const auto email = c->email();
    if (!email || email->isEmpty()) return false;
    return c->enrichmentStatusValue() == Contact::EnrichmentStatus::complete;
}

namespace {

// The contacts of an event that is in no context (or deleted), in one pass
// over its list that reads each value of a contact once.
void countInMemory(EventStats& s, const QList<Contact*>& contacts)
{
    // Holds the score beside the contact so that the sort compares stored numbers and does not
    // read the record at each comparison.
    struct Scored {
        double score;
        Contact* contact;
    };
    std::vector<Scored> priority;
    for (Contact* c : contacts) {
        const bool met = ActivityFeed::isMet(c);
        const auto tier = c->tier();
        const bool tierA = EventStats::tierMatches(tier, QLatin1StringView("A"));
        const auto email = c->email();
        const bool hasEmail = email && !email->isEmpty();
        const Contact::EnrichmentStatus enrichment = c->enrichmentStatusValue();
        if (met) ++s.metContactCount;
        if (tierA) {
            // A missing score becomes 0 and so ranks above a negative one.
            priority.push_back({ c->overallScore().value_or(0), c });
            // Tier A splits here: with 7 such contacts of which 3 are met, highPriorityCount is 4
            // while priorityContactCount below becomes 7.
            if (!met) ++s.highPriorityCount;
        }
        // Ready for the CRM: as isCRMReady() tells.
        if ((tierA || EventStats::tierMatches(tier, QLatin1StringView("B"))) && hasEmail
            && enrichment == Contact::EnrichmentStatus::complete)
            ++s.crmReadyCount;
        if (!hasEmail) ++s.missingEmailCount;
        // One contact adds at most one, even when it is both partial and in conflict; for a
        // partial one the conflicts are not decoded at all.
        if (enrichment == Contact::EnrichmentStatus::partial || !c->decodedConflicts().isEmpty()) ++s.dataIssueCount;
        if ((met || !c->alsoMetBy().isEmpty()) && !c->ownedBy()) ++s.unownedMetCount;
        if (c->isTarget()) ++s.targetCount;
        // This counts drafts and not contacts: two approved drafts of one contact add 2.
        for (const FollowUpDraft* d : c->drafts())
            if (!d->isDeleted() && d->status() == QLatin1String("approved")) ++s.draftsToReviewCount;
    }

    // Best score first, the list's order among equal scores.
    std::stable_sort(priority.begin(), priority.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
    // Taken before the limit is applied, so the count can exceed the length of the list: 7
    // contacts give a count of 7 and a list of 5.
    s.priorityContactCount = qint64(priority.size());
    for (size_t i = 0; i < priority.size() && i < size_t(EventStats::priorityLimit); ++i)
        s.priorityContacts.append(priority[i].contact);
    s.recentActivityContacts = ActivityFeed::mostRecent(contacts, EventStats::recentActivityLimit);
}

// The same asked of the store: counts in grouped queries over the event's
// rows of the narrow contact indexes, and only the listed contacts made.
void countInStore(EventStats& s, Event* event, ModelContext* ctx)
{
    const ContactFigures figures = ContactFigures::compute({ event }, EventStats::recentActivityLimit);
    const EventContactFigures counted = figures.of(event);
    s.contactCount = counted.contacts;
    s.metContactCount = counted.met;
    s.missingEmailCount = counted.missingEmail;
    s.recentActivityContacts = figures.recent();

    const Predicate<Contact> ofEvent = Contact::eventKey == event;
    const Predicate<Contact> met = Contact::statusKey == QStringLiteral("met");
    // Both cases are listed because the stored text is compared as it is; this gives what
    // upper-casing gives in tierMatches().
    const Predicate<Contact> tierA = Contact::tierKey.in({ QStringLiteral("A"), QStringLiteral("a") });
    const Predicate<Contact> tierB = Contact::tierKey.in({ QStringLiteral("B"), QStringLiteral("b") });
    const Predicate<Contact> hasEmail = !Contact::emailKey.isNil() && Contact::emailKey != QString();
    const Predicate<Contact> partial = Contact::enrichmentStatusKey == QStringLiteral("partial");
    // Each count() returns a handle, and the single aggregate() call below answers them all. No
    // grouping key is passed, so the results are read from group 0.
    Aggregates<Contact> asked;
    const auto targets = asked.count(Contact::isTargetKey == true);
    const auto highPriority = asked.count(tierA && !met);
    const auto priority = asked.count(tierA);
    const auto crmReady =
        asked.count((tierA || tierB) && hasEmail && Contact::enrichmentStatusKey == QStringLiteral("complete"));
    // Only the partial half of the data issues; the contacts with conflicts are added further
    // down, after this value has been assigned.
    const auto dataIssues = asked.count(partial);
    const auto unownedMet = asked.count((met || !Contact::alsoMetByKey.isEmpty()) && Contact::ownedByKey.isNil());
    const AggregateResult more = ctx->aggregate<Contact>(ofEvent, asked);
    s.targetCount = more.count(0, targets);
    s.highPriorityCount = more.count(0, highPriority);
    s.priorityContactCount = more.count(0, priority);
    s.crmReadyCount = more.count(0, crmReady);
    s.dataIssueCount = more.count(0, dataIssues);
    s.unownedMetCount = more.count(0, unownedMet);

    // Conflicts are JSON texts: the few contacts that hold one are read and
    // the texts decoded.
    FetchDescriptor<Contact> withConflicts;
    // Partial contacts are left out because they are already counted. With 4 partial contacts, one
    // of them also in conflict, and 2 others in conflict, the figure is 4 + 2 = 6; without this
    // term it would be 7.
    withConflicts.where = ofEvent && !Contact::enrichmentConflictsKey.isNil() && !partial;
    Projection<Contact> conflictColumns;
    const auto conflicts = conflictColumns.add(Contact::enrichmentConflictsKey);
    ctx->project(withConflicts, conflictColumns, [&](const ProjectedRow& row) {
        // A text that does not decode is treated as an empty list and adds nothing.
        if (!EnrichmentConflict::decodeList(row.text(conflicts)).value_or(QList<EnrichmentConflict>()).isEmpty())
            ++s.dataIssueCount;
    });

    s.draftsToReviewCount = FollowUpDraft::countPerEvent(ctx, FollowUpDraft::statusKey == QStringLiteral("approved"))
                                .value(event->persistentID());

    // Best score first, no score as 0, key order among equals: the scores
    // above 0 sorted in SQL, then those of 0 or none, then those below.
    std::vector<qint64> chosen;
    // Appends up to as many keys as there are places left. With 3 scores above 0, the first call
    // takes 3 and the second may take 2; if it does, the third returns without a query. The
    // conditions passed in must not overlap, or a contact could be listed twice.
    const auto take = [&](const Predicate<Contact>& where, bool sorted) {
        const int wanted = EventStats::priorityLimit - int(chosen.size());
        if (wanted <= 0) return;
        FetchDescriptor<Contact> d;
        d.where = ofEvent && tierA && where;
        if (sorted) d.sortBy = { SortDescriptor<Contact>::by(Contact::overallScoreKey, SortOrder::Reverse) };
        d.fetchLimit = wanted;
        Projection<Contact> scoreColumns;
        scoreColumns.add(Contact::overallScoreKey);
        ctx->project(d, scoreColumns, [&](const ProjectedRow& row) { chosen.push_back(row.key()); });
    };
    // The order of these three calls is the ranking itself, since each one only appends. Scores 4,
    // none, -1 and 9 come out as 9, 4, none, -1.
    take(Contact::overallScoreKey > 0.0, true);
    take(Contact::overallScoreKey.isNil() || Contact::overallScoreKey == 0.0, false);
    take(Contact::overallScoreKey < 0.0, true);
    s.priorityContacts = ctx->records<Contact>(chosen);
}

} // namespace

EventStats EventStats::compute(Event* event, EventStatsCache* cache)
{
    EventStats s;
    if (!event) return s; // an event that is gone has no figures
    // A deleted event is handled as if it had no context, which keeps it away from both the cache
    // and the queries.
    ModelContext* ctx = event->isDeleted() ? nullptr : event->modelContext();
    // A cache made for another event or context is passed over, and the event is counted directly.
    if (ctx && cache && cache->holds(event, ctx)) {
        cache->fill(s);
    } else if (ctx) {
        countInStore(s, event, ctx);
    } else {
        const QList<Contact*> all = event->contacts();
        s.contactCount = all.size();
        // For a deleted event the target count is the event's own value; the other contact
        // counters stay 0 and the contact lists empty.
        if (event->isDeleted()) s.targetCount = event->targetCount();
        else countInMemory(s, all);
    }

    const QList<Opportunity*> opportunities = event->opportunities();
    s.pipelineTotal = opportunityValueSum(opportunities);
    s.pipelineCurrency = totalCurrency(opportunities);
    s.opportunitiesByValue = opportunities;
    // An opportunity without a value sorts as 0, and equal values keep the order of the event's
    // list.
    std::stable_sort(s.opportunitiesByValue.begin(), s.opportunitiesByValue.end(),
                     [](const Opportunity* a, const Opportunity* b) {
                         return a->value().value_or(0) > b->value().value_or(0);
                     });

    const QList<SavedReport*> reports = event->savedReports();
    s.savedReportCount = reports.size();
    for (SavedReport* r : reports)
        if (!s.latestReport || r->generatedAt() > s.latestReport->generatedAt()) s.latestReport = r;
    return s;
}

} // namespace qm
