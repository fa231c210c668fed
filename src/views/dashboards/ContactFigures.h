// The contact figures of the dashboards, in one pass over the listed events'
// contacts: per event, how many contacts it holds, how many were met, lack an
// e-mail address or a tier, the sum and number of positive meeting ratings,
// and the contacts with the newest activity.
#pragma once

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QSet>
#include <optional>
#include <vector>

namespace qm {

class Contact;
class ContactFiguresCache;
class Event;
class ModelContext;

struct EventContactFigures {
    qint64 contacts = 0;
    qint64 met = 0;          // status "met"
    qint64 missingEmail = 0; // none or empty
    qint64 untiered = 0;     // none or white space alone
    qint64 rated = 0;        // a rating above 0
    double ratingSum = 0;
    qint64 drafts = 0;       // follow-up drafts of its contacts, when asked for

    // The mean of the ratings above 0, none without one.
    std::optional<double> averageRating() const
    {
        return rated > 0 ? std::optional<double>(ratingSum / double(rated)) : std::nullopt;
    }
};

class ContactFigures {
public:
    // The figures of each listed event; a deleted event has none. With a
    // recent limit, also the contacts with the newest activity (see recent());
    // with countDrafts, also the follow-up drafts of each event's contacts.
    static ContactFigures compute(const QList<Event*>& events, int recentLimit = 0, bool countDrafts = false);
    // The same, with the stored events' figures taken from the cache where
    // none of their contacts changed since they were counted.
    static ContactFigures compute(const QList<Event*>& events, int recentLimit, bool countDrafts,
                                  ContactFiguresCache* cache);

    // Zero for an event that was not listed or is deleted.
    EventContactFigures of(const Event* event) const { return byEvent_.value(event); }
    // Whether a read of the store failed while these were counted: then they
    // are no answer (a count that could not be read stands as zero), and
    // nothing of them is kept in the cache.
    bool failed() const { return !readError_.isEmpty(); }
    const QString& readError() const { return readError_; }
    EventContactFigures total() const;

    // The contacts of the listed events (deleted ones skipped) with the
    // newest activity (met, or else last synced), newest first, at most the
    // recent limit; equal dates in the order of the events and then of each
    // event's contact list, contacts without either date last.
    const QList<Contact*>& recent() const { return recent_; }

private:
    struct Listed;
    void countInMemory(const QList<Event*>& events, int recentLimit, bool countDrafts, Listed& listed);
    QHash<qint64, qint64> countStored(ModelContext* ctx, const QList<Event*>& stored, ContactFiguresCache* cache);
    void countDrafts(ModelContext* ctx, const QList<Event*>& stored, ContactFiguresCache* cache);
    void chooseRecent(Listed& listed, int recentLimit);

    QHash<const Event*, EventContactFigures> byEvent_;
    QList<Contact*> recent_;
    QString readError_;
};

// The figures of stored events as last counted, kept while the context names
// every change: an inserted, changed or deleted contact makes its event's
// figures stale (a move both events', through their contact lists), and a
// change of drafts or of which event a contact is in the draft counts. A
// change the context does not name (a rollback, rows written by another
// connection) makes everything stale. Figures whose reads failed are never
// kept: they are counted again when next asked for.
class ContactFiguresCache {
public:
    explicit ContactFiguresCache(ModelContext* context);
    ~ContactFiguresCache();
    ContactFiguresCache(const ContactFiguresCache&) = delete;
    ContactFiguresCache& operator=(const ContactFiguresCache&) = delete;

    // How many events were counted in SQL since this was made.
    qint64 eventsCounted() const { return eventsCounted_; }

private:
    friend class ContactFigures;
    struct Figures {
        EventContactFigures counts; // without drafts
        qint64 newest;              // newest activity, met or else last synced
    };
    void stale(qint64 eventKey);
    void staleDrafts() { draftsStale_ = true; }

    ModelContext* context_;
    std::vector<QMetaObject::Connection> connections_;
    QHash<qint64, Figures> figures_; // by event key
    QHash<qint64, qint64> drafts_;   // by event key; valid unless draftsStale_
    bool draftsStale_ = true;
    std::optional<qint64> unannounced_;
    qint64 eventsCounted_ = 0;
};

} // namespace qm
