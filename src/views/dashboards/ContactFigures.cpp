#include "views/dashboards/ContactFigures.h"

#include "model/Contact.h"
#include "model/Event.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace qm {

// The store could count these in SQL (a grouped aggregate), but a contact row
// is wide (several kilobytes of texts), so each query over all contacts reads
// every row from disk: several times slower than one pass over the records
// the window already holds.
ContactFigures ContactFigures::compute(const QList<Event*>& events, int recentLimit)
{
    ContactFigures out;
    struct Keyed {
        qint64 key;
        qsizetype order;
        Contact* contact;
    };
    std::vector<Keyed> keyed;
    qsizetype order = 0;
    for (Event* e : events) {
        if (e->isDeleted() || out.byEvent_.contains(e)) continue;
        EventContactFigures& f = out.byEvent_[e];
        for (Contact* c : e->contacts()) {
            if (!c || c->isDeleted()) continue;
            ++f.contacts;
            if (c->status() == QLatin1String("met")) ++f.met;
            if (const auto email = c->email(); !email || email->isEmpty()) ++f.missingEmail;
            if (const auto tier = c->tier(); !tier || tier->trimmed().isEmpty()) ++f.untiered;
            if (const auto rating = c->interactionRating(); rating && *rating > 0) {
                ++f.rated;
                f.ratingSum += *rating;
            }
            if (recentLimit > 0) {
                std::optional<QDateTime> date = c->metAt();
                if (!date) date = c->lastSyncedAt();
                keyed.push_back({ date ? date->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min(), order, c });
            }
            ++order;
        }
    }
    if (recentLimit > 0) {
        // Newest first; the order of the pass among equal dates.
        const auto before = [](const Keyed& a, const Keyed& b) {
            return a.key != b.key ? a.key > b.key : a.order < b.order;
        };
        const size_t n = std::min(keyed.size(), size_t(recentLimit));
        std::partial_sort(keyed.begin(), keyed.begin() + qsizetype(n), keyed.end(), before);
        for (size_t i = 0; i < n; ++i) out.recent_.append(keyed[i].contact);
    }
    return out;
}

EventContactFigures ContactFigures::total() const
{
    EventContactFigures t;
    for (const EventContactFigures& f : byEvent_) {
        t.contacts += f.contacts;
        t.met += f.met;
        t.missingEmail += f.missingEmail;
        t.untiered += f.untiered;
        t.rated += f.rated;
        t.ratingSum += f.ratingSum;
    }
    return t;
}

} // namespace qm
