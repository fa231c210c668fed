/*
 * Turns a list of events into display rows, one for each event and in the given order. Both public
 * rows() functions lead to the private one and differ only in where the draft counts come from: a
 * list of drafts counted here, or contact figures computed beforehand. Contact counts and ratings
 * are read from ContactFigures, while opportunities are read from each event.
 */
#include "views/dashboards/EventTable.h"

#include "views/dashboards/CompactCurrencyText.h"
#include "views/dashboards/DashboardText.h"
#include "views/kit/DateText.h"
#include "views/kit/MoneyTotals.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"
#include "model/Opportunity.h"

#include <QCoreApplication>
#include <QHash>
#include <cmath>

namespace qm {

std::optional<double> EventTable::averageRating(const Event* event)
{
    // The cast is needed only because compute() takes a list of non-const events.
    return ContactFigures::compute({ const_cast<Event*>(event) }).of(event).averageRating();
}

int EventTable::filledStars(const std::optional<double>& average)
{
    // An average of 3.5 fills 4 stars and 3.4 fills 3.
    return average ? int(std::round(*average)) : 0;
}

QList<EventTableRow> EventTable::rows(const QList<Event*>& events, const QList<FollowUpDraft*>& allDrafts)
{
    // Drafts per event, counted once: the draft's contact exists and has an event.
    QHash<const Event*, qint64> drafts;
    for (const FollowUpDraft* d : allDrafts) {
        const Contact* c = d->contact();
        // Drafts without a contact, or whose contact is deleted, belong to no row.
        if (!c || c->isDeleted()) continue;
        if (const Event* e = c->event()) ++drafts[e];
    }
    // An event that got no drafts is absent from the hash, and value() then gives 0.
    return rows(events, ContactFigures::compute(events), [&](const Event* e) { return drafts.value(e); });
}

QList<EventTableRow> EventTable::rows(const QList<Event*>& events, const ContactFigures& contacts)
{
    return rows(events, contacts, [&](const Event* e) { return contacts.of(e).drafts; });
}

QList<EventTableRow> EventTable::rows(const QList<Event*>& events, const ContactFigures& contacts,
                                      const std::function<qint64(const Event*)>& draftsOf)
{
    QList<EventTableRow> out;
    out.reserve(events.size());
    for (const Event* e : events) {
        const EventContactFigures figures = contacts.of(e);
        EventTableRow row;
        row.id = e->id();
        row.name = e->name();
        if (const auto loc = e->location(); loc && !loc->isEmpty()) row.location = loc;
        if (const auto start = e->startDate()) row.startDateText = abbreviatedDateText(*start);
        // Both numbers go into one arg() call, so the text put in for the first is not searched
        // for the second marker.
        row.metText = QCoreApplication::translate("qm::EventTable", "%1/%2")
                          .arg(DashboardText::count(figures.met), DashboardText::count(figures.contacts));
        const QList<Opportunity*> opportunities = e->opportunities();
        row.opportunityCount = opportunities.size();
        row.pipelineValue = opportunityValueSum(opportunities);
        // Opportunities whose values sum to 0 or less still show in opportunityCount, but the row
        // has no pipeline.
        row.hasPipeline = row.pipelineValue > 0;
        row.pipelineText = row.hasPipeline
            ? compactCurrencyText(row.pipelineValue, totalCurrency(opportunities))
            : DashboardText::missing();
        // For a deleted event the draft source is not asked at all.
        row.draftCount = e->isDeleted() ? 0 : draftsOf(e);
        row.averageRating = figures.averageRating();
        row.filledStars = filledStars(row.averageRating);
        out.append(std::move(row));
    }
    return out;
}

} // namespace qm
