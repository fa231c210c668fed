#include "views/dashboards/ContactFigures.h"

#include "model/Contact.h"
#include "model/Event.h"
#include "platform/store/ModelContext.h"

#include <algorithm>
#include <limits>

namespace qm {

namespace {

std::vector<AggregateSpec> figureSpecs()
{
    using A = Aggregate<Contact>;
    return {
        A::count(),
        A::count(Contact::statusKey == QStringLiteral("met")),
        A::count(Contact::emailKey.isNil() || Contact::emailKey == QStringLiteral("")),
        A::count(Contact::tierKey.isBlank()),
        A::sum(Contact::interactionRatingKey, Contact::interactionRatingKey > 0),
    };
}

EventContactFigures figuresOf(const AggregateResult& r, qint64 group)
{
    EventContactFigures f;
    f.contacts = r.count(group, 0);
    f.met = r.count(group, 1);
    f.missingEmail = r.count(group, 2);
    f.untiered = r.count(group, 3);
    f.rated = r.count(group, 4);
    f.ratingSum = r.sum(group, 4);
    return f;
}

qint64 activityKey(const Contact* c)
{
    if (const auto met = c->metAt()) return met->toMSecsSinceEpoch();
    if (const auto synced = c->lastSyncedAt()) return synced->toMSecsSinceEpoch();
    return std::numeric_limits<qint64>::min();
}

} // namespace

ContactFigures ContactFigures::compute(const QList<Event*>& events)
{
    ContactFigures out;
    QList<Event*> saved, unsaved;
    ModelContext* ctx = nullptr;
    for (Event* e : events) {
        if (e->isDeleted() || out.byEvent_.contains(e)) continue;
        out.byEvent_.insert(e, {});
        (e->persistentID() ? saved : unsaved).append(e);
        ctx = e->modelContext();
    }
    if (!ctx) return out;
    const std::vector<AggregateSpec> specs = figureSpecs();
    if (!saved.isEmpty()) {
        const AggregateResult r = ctx->aggregate<Contact>(Contact::eventKey.in(saved), Contact::eventKey, specs);
        for (const Event* e : std::as_const(saved)) out.byEvent_[e] = figuresOf(r, e->persistentID());
    }
    // An event without a stored row has no key to group by.
    for (Event* e : std::as_const(unsaved))
        out.byEvent_[e] = figuresOf(ctx->aggregate<Contact>(Contact::eventKey == e, specs), 0);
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

QList<Contact*> ContactFigures::mostRecent(const QList<Event*>& events, int limit)
{
    QList<Event*> live;
    QHash<const Event*, int> eventOrder;
    for (Event* e : events)
        if (!e->isDeleted() && !eventOrder.contains(e)) {
            eventOrder.insert(e, int(live.size()));
            live.append(e);
        }
    if (live.isEmpty() || limit <= 0) return {};
    ModelContext* ctx = live.first()->modelContext();
    const Predicate<Contact> inEvents = Contact::eventKey.in(live);

    // The newest by one date; with the newest met and the newest synced
    // among those never met, the newest activities are among them.
    auto newest = [&](const Predicate<Contact>& where, AttributeKey<Contact, Kind::OptDate> date) {
        FetchDescriptor<Contact> d;
        d.where = where && !date.isNil();
        d.sortBy = { SortDescriptor<Contact>::by(date, SortOrder::Reverse) };
        d.fetchLimit = limit;
        return ctx->fetch(d);
    };
    QList<Contact*> candidates = newest(inEvents, Contact::metAtKey);
    candidates += newest(inEvents && Contact::metAtKey.isNil(), Contact::lastSyncedAtKey);

    // Equal dates of one event keep the order of its contact list.
    QHash<const Event*, QHash<const Contact*, qsizetype>> positions;
    auto position = [&](const Contact* c) {
        const Event* e = c->event();
        auto it = positions.find(e);
        if (it == positions.end()) {
            QHash<const Contact*, qsizetype> p;
            const QList<Contact*> list = e->contacts();
            for (qsizetype i = 0; i < list.size(); ++i) p.insert(list[i], i);
            it = positions.insert(e, p);
        }
        return it->value(c);
    };
    struct Keyed {
        qint64 key;
        int event;
        Contact* contact;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(candidates.size()));
    for (Contact* c : std::as_const(candidates)) keyed.push_back({ activityKey(c), eventOrder.value(c->event()), c });
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key > b.key; });

    QList<Contact*> out;
    if (qsizetype(keyed.size()) >= limit) {
        // Those newer than the last one that fits come first; the ones as
        // new as it fill the rest, event after event, in each event's order.
        const qint64 cut = keyed[size_t(limit - 1)].key;
        std::vector<Keyed> newer;
        for (const Keyed& k : keyed)
            if (k.key > cut) newer.push_back(k);
        std::sort(newer.begin(), newer.end(), [&](const Keyed& a, const Keyed& b) {
            if (a.key != b.key) return a.key > b.key;
            if (a.event != b.event) return a.event < b.event;
            return position(a.contact) < position(b.contact);
        });
        for (const Keyed& k : newer) out.append(k.contact);
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(cut, Qt::UTC);
        for (Event* e : std::as_const(live)) {
            if (out.size() == limit) break;
            const Predicate<Contact> same = Contact::eventKey == e
                && (Contact::metAtKey == at || (Contact::metAtKey.isNil() && Contact::lastSyncedAtKey == at));
            // In key order: the order in which an event's list holds its stored contacts.
            out += ctx->fetch(FetchDescriptor<Contact>{ {}, {}, int(limit - out.size()), same });
        }
        return out;
    }
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        if (a.key != b.key) return a.key > b.key;
        if (a.event != b.event) return a.event < b.event;
        return position(a.contact) < position(b.contact);
    });
    for (const Keyed& k : keyed) out.append(k.contact);
    // Too few with a date: those without one follow, event after event.
    for (Event* e : std::as_const(live))
        for (Contact* c : e->contacts()) {
            if (out.size() == limit) return out;
            if (!c->metAt() && !c->lastSyncedAt()) out.append(c);
        }
    return out;
}

} // namespace qm
