#include "model/RecordTypes.h"
// The figures across all active events (the events in the portfolio's order,
// latest start first): contacts of the events (a deleted event has none),
// opportunities, met contacts, the pipeline total and its currency, and the
// contacts with the newest activity. The contact figures are counted by the
// store; no contact is read for them.
#pragma once

#include "views/dashboards/ContactFigures.h"

#include <QList>
#include <QString>

namespace qm {

struct PortfolioFigures {
    qint64 eventCount = 0;
    qint64 contactCount = 0;
    QList<Opportunity*> allOpportunities;
    qint64 metCount = 0;
    double pipelineTotal = 0;
    QString pipelineCurrency;
    QList<Contact*> recentContacts; // at most 10

    static constexpr int recentLimit = 10;

    static PortfolioFigures compute(const QList<Event*>& events);
    static PortfolioFigures compute(const QList<Event*>& events, const ContactFigures& contacts);
    // "Across N event(s)".
    static QString subtitle(qint64 eventCount);
};

} // namespace qm
