// The contact figures of one stored event's dashboard, kept between
// refreshes: each contact's part in them (its flags, approved drafts, score
// and newest activity) by key, and their sums. The context's change notices
// name the contacts to count again; only those are read, their old part taken
// off and the new one added. A change the context does not name (a rollback,
// rows written by another connection or apart) counts the event afresh in
// SQL, over the narrow contact indexes. Figures whose reads failed are not
// kept: the event is counted afresh on the next fill.
#pragma once

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QSet>
#include <limits>
#include <optional>
#include <vector>

namespace qm {

class Contact;
class Event;
class ModelContext;
class Record;
struct EventStats;

class EventStatsCache {
public:
    explicit EventStatsCache(Event* event);
    ~EventStatsCache();
    EventStatsCache(const EventStatsCache&) = delete;
    EventStatsCache& operator=(const EventStatsCache&) = delete;

    // Whether this keeps the figures of that event in that context.
    bool holds(const Event* event, const ModelContext* context) const;
    // Brings the kept figures up to date and writes the contact figures and
    // lists of s (every field but the opportunities and reports).
    void fill(EventStats& s);

    // How often every contact of the event was counted, and how many
    // contacts were counted again one by one since this was made.
    qint64 fullCounts() const { return fullCounts_; }
    qint64 contactsRecounted() const { return contactsRecounted_; }

private:
    enum Flag : quint16 {
        Met = 1 << 0,
        MissingEmail = 1 << 1,
        Target = 1 << 2,
        TierA = 1 << 3,
        CRMReady = 1 << 4,
        DataIssue = 1 << 5,
        UnownedMet = 1 << 6,
    };
    struct Part {
        quint16 flags = 0;
        qint32 approvedDrafts = 0;
        double score = 0; // overallScore of tier A, none as 0
        qint64 activity = std::numeric_limits<qint64>::min(); // met, or else last synced (ms); none lowest
    };
    struct Sums {
        qint64 contacts = 0, met = 0, missingEmail = 0, targets = 0, tierA = 0, tierANotMet = 0, crmReady = 0,
               dataIssues = 0, unownedMet = 0, approvedDrafts = 0;
        void add(const Part& p, int sign);
    };

    void noteContact(Record* contact);
    void noteDraft(Record* draft);
    void countAll();
    void countAgain(const QSet<qint64>& keys);
    Part partOf(Contact* contact) const;
    void countApprovedDrafts(const QList<Contact*>& contacts);
    std::vector<qint64> priorityKeys() const;
    std::vector<qint64> recentKeys() const;

    ModelContext* context_;
    Event* event_;
    qint64 eventKey_;
    std::vector<QMetaObject::Connection> connections_;
    QHash<qint64, Part> parts_; // by contact key
    Sums sums_;
    QSet<qint64> changed_;      // contacts to count again
    bool stale_ = true;         // count every contact afresh
    std::optional<qint64> unannounced_;
    qint64 fullCounts_ = 0;
    qint64 contactsRecounted_ = 0;
};

} // namespace qm
