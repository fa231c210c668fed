// The contact figures of the dashboards, asked of the store in SQL: per
// event, how many contacts it holds, how many were met, lack an e-mail
// address or a tier, and the sum and number of positive meeting ratings.
// No contact record is read or made for them.
#pragma once

#include <QHash>
#include <QList>
#include <optional>

namespace qm {

class Contact;
class Event;

struct EventContactFigures {
    qint64 contacts = 0;
    qint64 met = 0;          // status "met"
    qint64 missingEmail = 0; // none or empty
    qint64 untiered = 0;     // none or white space alone
    qint64 rated = 0;        // a rating above 0
    double ratingSum = 0;

    // The mean of the ratings above 0, none without one.
    std::optional<double> averageRating() const
    {
        return rated > 0 ? std::optional<double>(ratingSum / double(rated)) : std::nullopt;
    }
};

class ContactFigures {
public:
    // The figures of each listed event; a deleted event has none. One
    // grouped query for the saved events, one per unsaved event.
    static ContactFigures compute(const QList<Event*>& events);

    // Zero for an event that was not listed or is deleted.
    EventContactFigures of(const Event* event) const { return byEvent_.value(event); }
    EventContactFigures total() const;

    // The contacts of the listed events (deleted ones skipped) with the
    // newest activity (met, or else last synced), newest first; equal dates
    // in the order of the events and then of each event's contact list, and
    // contacts without either date last in that order.
    static QList<Contact*> mostRecent(const QList<Event*>& events, int limit);

private:
    QHash<const Event*, EventContactFigures> byEvent_;
};

} // namespace qm
