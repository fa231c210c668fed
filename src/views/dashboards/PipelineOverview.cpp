/*
 * Reduces events to pipeline rows, sorts them by total and words a summary from the rows that were
 * kept.
 */
#include "views/dashboards/PipelineOverview.h"

#include "views/dashboards/DashboardText.h"
#include "views/kit/MoneyTotals.h"
#include "model/Event.h"
#include "model/Opportunity.h"

#include <QCoreApplication>
#include <algorithm>

namespace qm {

std::optional<EventPipelineRow> PipelineOverview::pipelineRow(const Event* event)
{
    const QList<Opportunity*> opportunities = event->opportunities();
    const double total = opportunityValueSum(opportunities);
    // Written as a negation so that a NaN total, for which every comparison is false, gives no row
    // either.
    if (!(total > 0)) return std::nullopt;
    return EventPipelineRow{ event->id(), event->name(), opportunities.size(), total,
                             totalCurrency(opportunities) };
}

PipelineOverview PipelineOverview::compute(const QList<Event*>& events)
{
    PipelineOverview o;
    for (const Event* e : events)
        if (auto row = pipelineRow(e)) {
            // The count is taken before the row is moved into the list.
            o.listedOpportunityCount += row->oppCount;
            o.rows.append(std::move(*row));
        }
    // Stability keeps equal totals in the events' order: 500, 900, 500 becomes 900, then the first
    // 500, then the second.
    std::stable_sort(o.rows.begin(), o.rows.end(),
                     [](const EventPipelineRow& a, const EventPipelineRow& b) { return a.total > b.total; });
    return o;
}

QString PipelineOverview::summary() const
{
    const qint64 n = listedOpportunityCount, m = rows.size();
    return QCoreApplication::translate("qm::PipelineOverview", "%1 opportunit%2 across %3 event%4")
        .arg(DashboardText::count(n), DashboardText::pluralY(n), DashboardText::count(m), DashboardText::pluralS(m));
}

} // namespace qm
