#include "views/dashboards/PortfolioFigures.h"

#include "views/dashboards/ActivityFeed.h"
#include "views/dashboards/DashboardText.h"
#include "views/kit/MoneyTotals.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/Opportunity.h"

#include <QCoreApplication>

namespace qm {

PortfolioFigures PortfolioFigures::compute(const QList<Event*>& events)
{
    PortfolioFigures f;
    f.eventCount = events.size();
    for (const Event* e : events) {
        if (!e->isDeleted()) f.allContacts.append(e->contacts());
        f.allOpportunities.append(e->opportunities());
    }
    for (const Contact* c : f.allContacts)
        if (ActivityFeed::isMet(c)) ++f.metCount;
    f.pipelineTotal = opportunityValueSum(f.allOpportunities);
    f.pipelineCurrency = totalCurrency(f.allOpportunities);
    f.recentContacts = ActivityFeed::mostRecent(f.allContacts, recentLimit);
    return f;
}

QString PortfolioFigures::subtitle(qint64 eventCount)
{
    return QCoreApplication::translate("qm::PortfolioFigures", "Across %1 event%2")
        .arg(DashboardText::count(eventCount), DashboardText::pluralS(eventCount));
}

} // namespace qm
