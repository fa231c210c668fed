#include "model/RecordTypes.h"
// Every figure and list of one event's dashboard: the counters of the tiles
// and of the next actions, the pipeline total and its currency, and the
// lists of the sections. The contacts of an event in a context are counted
// and chosen in SQL (a few grouped queries over a narrow index); only the
// contacts a list shows get record objects. A deleted event reads as one
// without contacts.
#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace qm {

class EventStatsCache;

struct EventStats {
    qint64 contactCount = 0; // every contact of the event, read directly
    qint64 targetCount = 0;
    qint64 metContactCount = 0;
    qint64 highPriorityCount = 0;
    qint64 draftsToReviewCount = 0;
    qint64 crmReadyCount = 0;
    qint64 missingEmailCount = 0;
    qint64 dataIssueCount = 0;
    qint64 unownedMetCount = 0;
    double pipelineTotal = 0;
    QString pipelineCurrency;
    QList<Contact*> priorityContacts;       // tier A, best score first, at most priorityLimit
    qint64 priorityContactCount = 0;        // every tier A contact
    SavedReport* latestReport = nullptr;    // newest generatedAt, first of equals
    qint64 savedReportCount = 0;
    QList<Contact*> recentActivityContacts; // at most 8, newest first
    QList<Opportunity*> opportunitiesByValue;

    static constexpr int recentActivityLimit = 8;
    static constexpr int priorityLimit = 5;

    // All zero and empty for a null event (one that is gone). With a cache
    // that holds the event, its contact figures come from the cache, brought
    // up to date; otherwise they are counted afresh.
    static EventStats compute(Event* event, EventStatsCache* cache = nullptr);

    // The stored tier upper-cased equals the letter (no trimming).
    static bool tierMatches(const std::optional<QString>& tier, QLatin1StringView letter);
    // Tier A or B, an e-mail address of at least one character and complete
    // enrichment; the meeting status plays no part.
    static bool isCRMReady(const Contact* contact);
};

} // namespace qm
