#include "views/dashboards/EventStats.h"

#include "views/dashboards/ActivityFeed.h"
#include "views/kit/MoneyTotals.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"
#include "model/Opportunity.h"
#include "model/SavedReport.h"

#include <QSet>
#include <algorithm>
#include <vector>

namespace qm {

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

EventStats EventStats::compute(const Event* event, const QList<FollowUpDraft*>& allDrafts)
{
    EventStats s;
    if (!event) return s; // an event that is gone has no figures
    const QList<Contact*> all = event->contacts();
    s.contactCount = all.size();
    const QList<Contact*> contacts = event->isDeleted() ? QList<Contact*>{} : all;
    if (event->isDeleted()) s.targetCount = event->targetCount();

    // One pass that reads each value of a contact once.
    QSet<const Contact*> members;
    members.reserve(contacts.size());
    struct Scored {
        double score;
        Contact* contact;
    };
    std::vector<Scored> priority;
    for (Contact* c : contacts) {
        members.insert(c);
        const bool met = ActivityFeed::isMet(c);
        const auto tier = c->tier();
        const bool tierA = tierMatches(tier, QLatin1StringView("A"));
        const auto email = c->email();
        const bool hasEmail = email && !email->isEmpty();
        const Contact::EnrichmentStatus enrichment = c->enrichmentStatusValue();
        if (met) ++s.metContactCount;
        if (tierA) {
            priority.push_back({ c->overallScore().value_or(0), c });
            if (!met) ++s.highPriorityCount;
        }
        // Ready for the CRM: as isCRMReady() tells.
        if ((tierA || tierMatches(tier, QLatin1StringView("B"))) && hasEmail
            && enrichment == Contact::EnrichmentStatus::complete)
            ++s.crmReadyCount;
        if (!hasEmail) ++s.missingEmailCount;
        if (enrichment == Contact::EnrichmentStatus::partial || !c->decodedConflicts().isEmpty()) ++s.dataIssueCount;
        if ((met || !c->alsoMetBy().isEmpty()) && !c->ownedBy()) ++s.unownedMetCount;
        if (c->isTarget()) ++s.targetCount;
    }

    if (!members.isEmpty()) {
        for (const FollowUpDraft* d : allDrafts) {
            const Contact* c = d->contact();
            if (!c || c->isDeleted() || !members.contains(c)) continue;
            if (d->status() == QLatin1String("approved")) ++s.draftsToReviewCount;
        }
    }

    // Best score first, the list's order among equal scores.
    std::stable_sort(priority.begin(), priority.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
    s.priorityContacts.reserve(qsizetype(priority.size()));
    for (const Scored& p : priority) s.priorityContacts.append(p.contact);
    s.recentActivityContacts = ActivityFeed::mostRecent(contacts, recentActivityLimit);

    const QList<Opportunity*> opportunities = event->opportunities();
    s.pipelineTotal = opportunityValueSum(opportunities);
    s.pipelineCurrency = totalCurrency(opportunities);
    s.opportunitiesByValue = opportunities;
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
