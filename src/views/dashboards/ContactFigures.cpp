#include "views/dashboards/ContactFigures.h"

#include "model/Contact.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"
#include "platform/store/ModelContext.h"
#include "platform/store/StoreQuery.h"

#include <QDateTime>
#include <algorithm>
#include <limits>
#include <vector>

namespace qm {

// One contact that may be among the newest: its activity date (met, else
// last synced), the position of its event among the listed ones and its
// place in that event (list order; key order for stored rows).
struct RecentContactCandidate {
    qint64 date;
    qsizetype eventPosition;
    qint64 order;
    Contact* contact; // null for a stored row, made from key once chosen
    qint64 key;
};

// The listed events as compute() sorts them: the stored ones (of one
// context) with their positions among all, and the contacts that may be
// among the newest.
struct ContactFigures::Listed {
    ModelContext* context = nullptr;
    QList<Event*> stored;
    QHash<qint64, qsizetype> positions; // stored key → position among the listed events
    std::vector<RecentContactCandidate> candidates;
};

namespace {

using Candidate = RecentContactCandidate;

constexpr qint64 noDate = std::numeric_limits<qint64>::min();

bool newerFirst(const Candidate& a, const Candidate& b)
{
    if (a.date != b.date) return a.date > b.date;
    if (a.eventPosition != b.eventPosition) return a.eventPosition < b.eventPosition;
    return a.order < b.order;
}

void countContact(EventContactFigures& f, const Contact* c)
{
    ++f.contacts;
    if (c->status() == QLatin1String("met")) ++f.met;
    if (const auto email = c->email(); !email || email->isEmpty()) ++f.missingEmail;
    if (const auto tier = c->tier(); !tier || tier->trimmed().isEmpty()) ++f.untiered;
    if (const auto rating = c->interactionRating(); rating && *rating > 0) {
        ++f.rated;
        f.ratingSum += *rating;
    }
}

Predicate<Contact> activityOn(qint64 date)
{
    if (date == noDate) return Contact::metAtKey.isNil() && Contact::lastSyncedAtKey.isNil();
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(date, Qt::UTC);
    return Contact::metAtKey == at || (Contact::metAtKey.isNil() && Contact::lastSyncedAtKey == at);
}

// Up to `wanted` stored contacts whose activity is on `date`, event by event
// in the order of the events and by key within one; events whose newest
// activity is older are skipped. Returns how many are still wanted.
int takeOnDate(ModelContext* ctx, const QList<Event*>& events, const QHash<qint64, qsizetype>& positions,
               const QHash<qint64, qint64>& newestOf, qint64 date, int wanted, std::vector<Candidate>& out)
{
    for (Event* e : events) {
        if (wanted <= 0) break;
        if (newestOf.value(e->persistentID(), noDate) < date) continue;
        FetchDescriptor<Contact> d;
        d.where = Contact::eventKey == e && activityOn(date);
        d.fetchLimit = wanted;
        const qsizetype position = positions.value(e->persistentID());
        Projection<Contact> columns;
        columns.add(Contact::eventKey);
        ctx->project(d, columns, [&](const ProjectedRow& row) {
            out.push_back({ date, position, row.key(), nullptr, row.key() });
            --wanted;
        });
    }
    return wanted;
}

// The newest `limit` stored contacts of the events (by newerFirst).
// newestOf holds each event's newest activity date.
void storedCandidates(ModelContext* ctx, const QList<Event*>& events, const QHash<qint64, qsizetype>& positions,
                      const QHash<qint64, qint64>& newestOf, int limit, std::vector<Candidate>& out)
{
    // Often the newest date alone fills the list (many contacts met at once).
    qint64 newest = noDate;
    for (Event* e : events) newest = std::max(newest, newestOf.value(e->persistentID(), noDate));
    if (newest != noDate) {
        std::vector<Candidate> onNewest;
        if (takeOnDate(ctx, events, positions, newestOf, newest, limit, onNewest) == 0) {
            out.insert(out.end(), onNewest.begin(), onNewest.end());
            return;
        }
    }

    // Otherwise the newest dates come from two sorted, limited queries on
    // the activity index. They name the events to leave out rather than
    // those to keep, so SQLite walks that index from the newest date.
    QList<Event*> unlisted;
    for (Event* e : ctx->fetch(FetchDescriptor<Event>{}))
        if (!positions.contains(e->persistentID())) unlisted.append(e);
    const Predicate<Contact> listed =
        unlisted.isEmpty() ? !Contact::eventKey.isNil() : !Contact::eventKey.isNil() && !Contact::eventKey.in(unlisted);
    std::vector<Candidate> dated;
    const auto newestRows = [&](const Predicate<Contact>& where, auto dateKey) {
        FetchDescriptor<Contact> d;
        d.where = listed && where;
        d.sortBy = { SortDescriptor<Contact>::by(dateKey, SortOrder::Reverse) };
        d.fetchLimit = limit;
        Projection<Contact> columns;
        const auto event = columns.add(Contact::eventKey);
        const auto date = columns.add(dateKey);
        ctx->project(d, columns, [&](const ProjectedRow& row) {
            dated.push_back({ row.integer(date), positions.value(row.relatedKey(event)), row.key(), nullptr, row.key() });
        });
    };
    newestRows(!Contact::metAtKey.isNil(), Contact::metAtKey);
    newestRows(Contact::metAtKey.isNil() && !Contact::lastSyncedAtKey.isNil(), Contact::lastSyncedAtKey);
    std::sort(dated.begin(), dated.end(), [](const Candidate& a, const Candidate& b) { return a.date > b.date; });

    // Every contact newer than the cut date is among the rows read; the
    // rest are taken on the cut date itself.
    const qint64 cut = dated.size() >= size_t(limit) ? dated[size_t(limit) - 1].date : noDate;
    int wanted = limit;
    for (const Candidate& c : dated) {
        if (c.date <= cut) continue;
        out.push_back(c);
        --wanted;
    }
    takeOnDate(ctx, events, positions, newestOf, cut, wanted, out);
}

} // namespace

// Events that are stored are counted by SQLite in one grouped query over a
// narrow index (see the schema), with the context's unsaved changes applied;
// events not stored yet have their contacts in memory and are counted there.
ContactFigures ContactFigures::compute(const QList<Event*>& events, int recentLimit, bool countDrafts)
{
    return compute(events, recentLimit, countDrafts, nullptr);
}

ContactFigures ContactFigures::compute(const QList<Event*>& events, int recentLimit, bool countDrafts,
                                       ContactFiguresCache* cache)
{
    ContactFigures out;
    ModelContext* owner = nullptr; // the listed events' context (only one is counted in SQL)
    for (const Event* e : events)
        if ((owner = e->modelContext())) break;
    const ReadWatch watch(owner);
    Listed listed;
    out.countInMemory(events, recentLimit, countDrafts, listed);
    if (!listed.stored.isEmpty()) {
        ModelContext* ctx = listed.context;
        if (cache && cache->context_ != ctx) cache = nullptr;
        const QHash<qint64, qint64> newestOf = out.countStored(ctx, listed.stored, cache);
        if (countDrafts) out.countDrafts(ctx, listed.stored, cache);
        if (recentLimit > 0) storedCandidates(ctx, listed.stored, listed.positions, newestOf, recentLimit, listed.candidates);
    }
    if (recentLimit > 0) out.chooseRecent(listed, recentLimit);
    if (watch.failed()) out.readError_ = watch.error();
    return out;
}

// The events that are not stored are counted from their contact lists; the
// stored ones (of the first context met) are noted for SQL.
void ContactFigures::countInMemory(const QList<Event*>& events, int recentLimit, bool countDrafts, Listed& listed)
{
    qsizetype position = 0;
    for (Event* e : events) {
        if (e->isDeleted() || byEvent_.contains(e)) continue;
        EventContactFigures& f = byEvent_[e];
        ModelContext* owner = e->modelContext();
        if (owner && e->persistentID() != 0 && (!listed.context || listed.context == owner)) {
            listed.context = owner;
            listed.stored.append(e);
            listed.positions.insert(e->persistentID(), position++);
            continue;
        }
        qint64 order = 0;
        for (Contact* c : e->contacts()) {
            if (!c || c->isDeleted()) continue;
            countContact(f, c);
            if (countDrafts) f.drafts += c->drafts().size();
            if (recentLimit > 0) {
                std::optional<QDateTime> date = c->metAt();
                if (!date) date = c->lastSyncedAt();
                listed.candidates.push_back({ date ? date->toMSecsSinceEpoch() : noDate, position, order, c, 0 });
            }
            ++order;
        }
        ++position;
    }
}

// The stored events' figures, from the cache where it holds them and
// otherwise in one grouped aggregate; returns each event's newest activity.
QHash<qint64, qint64> ContactFigures::countStored(ModelContext* ctx, const QList<Event*>& stored, ContactFiguresCache* cache)
{
    if (cache && cache->unannounced_ != ctx->unannouncedChanges()) {
        cache->figures_.clear();
        cache->drafts_.clear();
        cache->draftsStale_ = true;
        cache->unannounced_ = ctx->unannouncedChanges();
    }
    // Counted afresh here, and kept in the cache only when every read succeeded.
    QHash<qint64, ContactFiguresCache::Figures> counted;
    const auto known = [&](qint64 key) -> const ContactFiguresCache::Figures& {
        const auto it = counted.constFind(key);
        return it != counted.cend() ? *it : cache->figures_[key];
    };
    QList<Event*> toCount;
    for (Event* e : stored)
        if (!cache || !cache->figures_.contains(e->persistentID())) toCount.append(e);
    if (!toCount.isEmpty()) {
        const ReadWatch watch(ctx);
        Aggregates<Contact> asked;
        const auto contacts = asked.count();
        const auto metCount = asked.count(Contact::statusKey == QStringLiteral("met"));
        const auto missingEmail = asked.count(Contact::emailKey.isNil() || Contact::emailKey == QStringLiteral(""));
        const auto untiered = asked.count(Contact::tierKey.isBlank());
        const auto rated = asked.sum(Contact::interactionRatingKey, Contact::interactionRatingKey > 0);
        const auto newestMet = asked.maximum(Contact::metAtKey);
        const auto newestSynced = asked.maximum(Contact::lastSyncedAtKey, Contact::metAtKey.isNil());
        const AggregateResult figures = ctx->aggregate<Contact>(Contact::eventKey.in(toCount), Contact::eventKey, asked);
        for (Event* e : toCount) {
            const qint64 key = e->persistentID();
            ContactFiguresCache::Figures& f = counted[key];
            f.counts.contacts = figures.count(key, contacts);
            f.counts.met = figures.count(key, metCount);
            f.counts.missingEmail = figures.count(key, missingEmail);
            f.counts.untiered = figures.count(key, untiered);
            f.counts.rated = figures.count(key, rated);
            f.counts.ratingSum = figures.sum(key, rated);
            const QVariant met = figures.extreme(key, newestMet), synced = figures.extreme(key, newestSynced);
            f.newest = noDate;
            if (met.isValid()) f.newest = met.toDateTime().toMSecsSinceEpoch();
            if (synced.isValid()) f.newest = std::max(f.newest, synced.toDateTime().toMSecsSinceEpoch());
        }
        if (cache) {
            cache->eventsCounted_ += toCount.size();
            if (!watch.failed())
                for (auto it = counted.cbegin(); it != counted.cend(); ++it) cache->figures_.insert(it.key(), *it);
        }
    }
    QHash<qint64, qint64> newestOf; // event key → newest activity, met or else last synced
    for (Event* e : stored) {
        const ContactFiguresCache::Figures& f = known(e->persistentID());
        byEvent_[e] = f.counts;
        newestOf.insert(e->persistentID(), f.newest);
    }
    return newestOf;
}

// Drafts per contact in SQL; only the contacts that have drafts are looked
// up for their event, by projection.
void ContactFigures::countDrafts(ModelContext* ctx, const QList<Event*>& stored, ContactFiguresCache* cache)
{
    QHash<qint64, qint64> countedDrafts;
    QHash<qint64, qint64>& draftsOf = cache ? cache->drafts_ : countedDrafts;
    if (!cache || cache->draftsStale_) {
        const ReadWatch watch(ctx);
        draftsOf = FollowUpDraft::countPerEvent(ctx, {});
        if (cache) cache->draftsStale_ = watch.failed();
    }
    for (Event* e : stored) byEvent_[e].drafts = draftsOf.value(e->persistentID());
}

void ContactFigures::chooseRecent(Listed& listed, int recentLimit)
{
    std::vector<Candidate>& candidates = listed.candidates;
    const size_t n = std::min(candidates.size(), size_t(recentLimit));
    std::partial_sort(candidates.begin(), candidates.begin() + qsizetype(n), candidates.end(), newerFirst);
    for (size_t i = 0; i < n; ++i) {
        Contact* c = candidates[i].contact ? candidates[i].contact : listed.context->record<Contact>(candidates[i].key);
        if (c) recent_.append(c);
    }
}

ContactFiguresCache::ContactFiguresCache(ModelContext* context) : context_(context)
{
    if (!context) return;
    const EntityDescription* contact = &Contact::entity();
    const EntityDescription* event = &Event::entity();
    const EntityDescription* draft = &FollowUpDraft::entity();
    const PropertyDescription& contactEvent = contact->properties[size_t(Contact::P_event)];
    const auto eventOf = [&contactEvent](const Record* r) { return PredicateEvaluator::relatedKey(*r, contactEvent); };
    // An inserted or deleted contact counts in its event; a deleted one keeps
    // its event. Either changes the drafts of that event as well.
    const auto insertedOrRemoved = [=, this](Record* r) {
        const EntityDescription* type = &r->entityDescription();
        if (type == contact) {
            stale(eventOf(r));
            staleDrafts();
        } else if (type == draft) {
            staleDrafts();
        } else if (type == event) {
            stale(r->persistentID());
        }
    };
    connections_.push_back(QObject::connect(context, &ModelContext::recordInserted, insertedOrRemoved));
    connections_.push_back(QObject::connect(context, &ModelContext::recordRemoved, insertedOrRemoved));
    // A contact moved between events is named on both events' contact lists
    // (and on the contact, with its new event).
    connections_.push_back(QObject::connect(context, &ModelContext::recordChanged, [=, this](Record* r, int property) {
        const EntityDescription* type = &r->entityDescription();
        if (type == contact && property == Contact::P_drafts) {
            staleDrafts(); // a draft added or moved: no figure of the event changes
        } else if (type == contact) {
            stale(eventOf(r));
            if (property == Contact::P_event) staleDrafts();
        } else if (type == draft) {
            staleDrafts();
        } else if (type == event && property == Event::P_contacts) {
            stale(r->persistentID());
            staleDrafts();
        }
    }));
}

ContactFiguresCache::~ContactFiguresCache()
{
    for (const QMetaObject::Connection& c : connections_) QObject::disconnect(c);
}

void ContactFiguresCache::stale(qint64 eventKey)
{
    if (eventKey != 0) figures_.remove(eventKey);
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
        t.drafts += f.drafts;
    }
    return t;
}

} // namespace qm
