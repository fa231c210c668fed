// The portfolio's pipeline by event: one row for each listed event whose
// opportunities add up to more than 0 (largest total first, equals in the
// events' order), and the summary line over the events it lists.
#pragma once

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace qm {

class Event;

struct EventPipelineRow {
    QUuid id;
    QString name;
    qint64 oppCount = 0; // every opportunity of the event, valued or not
    double total = 0;
    QString currency;
};

struct PipelineOverview {
    QList<EventPipelineRow> rows;
    // The opportunities of the listed rows' events, so that the summary's
    // "N opportunities across M events" speaks of the same events.
    qint64 listedOpportunityCount = 0;

    static PipelineOverview compute(const QList<Event*>& events);
    // Nothing when the event's total is not greater than 0.
    static std::optional<EventPipelineRow> pipelineRow(const Event* event);
    // "N opportunit(y|ies) across M event(s)".
    QString summary() const;
};

} // namespace qm
