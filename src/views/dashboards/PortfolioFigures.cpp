/*
 * Gathers the header figures for a list of events: the one-argument form counts the contacts first
 * and passes them to the other, which a caller that already holds such counts can use directly.
 */
#include "views/dashboards/PortfolioFigures.h"

#include "views/dashboards/DashboardText.h"
#include "views/kit/MoneyTotals.h"
#include "model/Event.h"
#include "model/Opportunity.h"

#include <QCoreApplication>

namespace qm {

PortfolioFigures PortfolioFigures::compute(const QList<Event*>& events)
{
    return compute(events, ContactFigures::compute(events));
}

PortfolioFigures PortfolioFigures::compute(const QList<Event*>& events, const ContactFigures& contacts)
{
    PortfolioFigures f;
    f.eventCount = events.size();
    // The opportunities are joined in the order of the events; the sum and the currency below both
    // read this one list, so they describe the same records.
    for (const Event* e : events) f.allOpportunities.append(e->opportunities());
    const EventContactFigures all = contacts.total();
    f.contactCount = all.contacts;
    f.metCount = all.met;
    f.pipelineTotal = opportunityValueSum(f.allOpportunities);
    f.pipelineCurrency = totalCurrency(f.allOpportunities);
    f.recentContacts = ContactFigures::mostRecent(events, recentLimit);
    return f;
}

QString PortfolioFigures::subtitle(qint64 eventCount)
{
    return QCoreApplication::translate("qm::PortfolioFigures", "Across %1 event%2")
        .arg(DashboardText::count(eventCount), DashboardText::pluralS(eventCount));
}

} // namespace qm
