// Matching of many incoming contacts against the stored contacts of one
// event without scanning them all for each: the candidates are indexed once
// by id, e-mail key, LinkedIn key and name-and-company key, keeping for every
// key the candidates in list order so that the first one in the list wins,
// exactly as SyncMergeEngine::findMatch decides.
#pragma once

#include "peer/ContactSyncModel.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>
#include <utility>
#include <vector>

namespace qm {

class Contact;

class ContactMatcher {
public:
    explicit ContactMatcher(const QList<Contact*>& candidates);
    // Indexed a candidate at a time, in list order (see append()).
    ContactMatcher() = default;

    // Indexes one more candidate, after those indexed: the same as a
    // matcher made from the whole list at once.
    void append(Contact* candidate);

    // The candidate that SyncMergeEngine::findMatch would give for the same
    // list in its present state, or null.
    Contact* findMatch(const ContactSyncModel& incoming) const;
    // Whether a candidate has this id.
    bool holdsId(const QUuid& id) const { return byId_.contains(id); }

    // Reads a candidate's e-mail and LinkedIn address again; call after a
    // merge that may have changed them. Other contacts are ignored.
    void refresh(Contact* candidate);

    int size() const { return int(candidates_.size()); }

private:
    using Positions = std::vector<int>; // ascending
    struct Keys {
        QString email;    // empty: not indexed
        QString linkedin; // empty: not indexed
    };

    static void add(QHash<QString, Positions>& index, const QString& key, int position);
    static void drop(QHash<QString, Positions>& index, const QString& key, int position);
    static int first(const QHash<QString, Positions>& index, const QString& key);

    QList<Contact*> candidates_;
    std::vector<Keys> keys_;
    QHash<Contact*, Positions> positions_;
    QHash<QUuid, int> byId_;
    QHash<QString, Positions> byEmail_;
    QHash<QString, Positions> byLinkedin_;
    QHash<std::pair<QString, QString>, int> byNameAndCompany_;
};

// The keys of the matching rules; an empty key never matches.
QString emailMatchKey(const std::optional<QString>& email);
QString nameMatchKey(const QString& firstName, const QString& lastName);

} // namespace qm
