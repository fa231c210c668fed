// The rows of the portfolio's event table, one per listed event in the
// portfolio's order: name, place and start date, met and all contacts,
// opportunities, pipeline value, drafts written for its contacts and the
// mean positive meeting rating.
#pragma once

#include "views/dashboards/ContactFigures.h"

#include <functional>

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace qm {

class Event;
class FollowUpDraft;

struct EventTableRow {
    QUuid id;
    QString name;
    std::optional<QString> location; // set only when not empty
    QString startDateText;           // empty without a start date
    QString metText;                 // "met/all"
    qint64 opportunityCount = 0;
    double pipelineValue = 0;
    QString pipelineText; // compact money text, or the em dash when not above 0
    bool hasPipeline = false;
    qint64 draftCount = 0;
    std::optional<double> averageRating;
    int filledStars = 0;
};

struct EventTable {
    // The contact figures computed here and the drafts counted from the list.
    static QList<EventTableRow> rows(const QList<Event*>& events, const QList<FollowUpDraft*>& allDrafts);
    // The draft counts taken from contacts (computed with countDrafts).
    static QList<EventTableRow> rows(const QList<Event*>& events, const ContactFigures& contacts);
    // The mean of the contacts' ratings above 0; nothing for a deleted event
    // or when no contact has one.
    static std::optional<double> averageRating(const Event* event);
    // The average rounded half away from zero, 0 without one.
    static int filledStars(const std::optional<double>& average);

private:
    static QList<EventTableRow> rows(const QList<Event*>& events, const ContactFigures& contacts,
                                     const std::function<qint64(const Event*)>& draftsOf);
};

} // namespace qm
