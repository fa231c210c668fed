/*
 * Answers the window's questions about stored records: plain entries for key handling and
 * navigation, lists of records, and rows for the sidebar. The reads run inside watchedRead, so a
 * failure anywhere in one, even in a property getter, makes the answer unread instead of an empty
 * list or a zero. The look-ups by identifier hand out the records themselves and carry no error of
 * their own; a failure in them is noticed only when a watched read calls them. Nothing is kept
 * between calls, so a later call asks the context again.
 */
#include "views/main/StoreWindowData.h"

#include "model/Contact.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"
#include "model/Opportunity.h"
#include "platform/store/ModelContext.h"

namespace qm {

namespace {
template <class T> T* byID(ModelContext* ctx, const QUuid& id)
{
    // A null result does not say why there is no record, so callers that must tell "absent" from
    // "could not be read" need a watch around the look-up.
    if (!ctx || id.isNull()) return nullptr;
    return ctx->find<T>(id);
}
} // namespace

StoreWindowData::StoreWindowData(ModelContext* context) : context_(context) {}

Event* StoreWindowData::event(const QUuid& id) const { return byID<Event>(context_, id); }
Contact* StoreWindowData::contact(const QUuid& id) const { return byID<Contact>(context_, id); }
Opportunity* StoreWindowData::opportunity(const QUuid& id) const { return byID<Opportunity>(context_, id); }
FollowUpDraft* StoreWindowData::draftRecord(const QUuid& id) const { return byID<FollowUpDraft>(context_, id); }

StoreRead<QVector<ContactEntry>> StoreWindowData::contactsOf(const QUuid& eventID) const
{
    return watchedRead(context_, [&] {
        QVector<ContactEntry> out;
        // An unknown event gives an empty list, which is an answer and not a failure. Contacts
        // already deleted are passed over, and the rest keep the relationship's order.
        if (Event* e = event(eventID))
            for (Contact* c : e->contacts())
                if (!c->isDeleted()) out.append({ c->id(), c->firstName(), c->lastName(), c->company() });
        return out;
    });
}

StoreRead<QVector<OpportunityEntry>> StoreWindowData::opportunitiesOf(const QUuid& eventID) const
{
    return watchedRead(context_, [&] {
        QVector<OpportunityEntry> out;
        if (Event* e = event(eventID))
            for (Opportunity* o : e->opportunities())
                if (!o->isDeleted()) out.append({ o->id(), o->value() });
        return out;
    });
}

StoreRead<bool> StoreWindowData::isActiveEvent(const QUuid& eventID) const
{
    return watchedRead(context_, [&] {
        Event* e = event(eventID);
        // An unknown event answers false just as an archived one does.
        return e && !e->isArchived();
    });
}

StoreRead<std::optional<DraftEntry>> StoreWindowData::draft(const QUuid& draftID) const
{
    return watchedRead(context_, [&]() -> std::optional<DraftEntry> {
        FollowUpDraft* d = draftRecord(draftID);
        // No entry means there is no such draft; an entry without an eventID means the draft
        // exists but its contact or that contact's event is missing.
        if (!d) return std::nullopt;
        DraftEntry entry{ d->id(), std::nullopt };
        if (Contact* c = d->contact())
            if (Event* e = c->event()) entry.eventID = e->id();
        return entry;
    });
}

// The sort and the predicate read properties, whose failures carry no
// error: the whole fetch is watched.
StoreRead<QList<Event*>> StoreWindowData::eventsByStartDate() const
{
    // With no context there is nothing to read, so the empty list counts as a successful answer.
    if (!context_) return QList<Event*>{};
    FetchDescriptor<Event> d;
    d.sortBy.push_back(SortDescriptor<Event>::by(&Event::startDate, SortOrder::Reverse));
    return watchedRead(context_, [&] { return context_->fetch(d); });
}

StoreRead<QList<Event*>> StoreWindowData::activeEvents() const
{
    if (!context_) return QList<Event*>{};
    FetchDescriptor<Event> d;
    d.predicate = [](const Event* e) { return !e->isArchived(); };
    return watchedRead(context_, [&] { return context_->fetch(d); });
}

StoreRead<int> StoreWindowData::activeEventCount() const
{
    if (!context_) return 0;
    return watchedRead(context_, [&] {
        // The filter is a key comparison, not a function run on each event as in activeEvents,
        // which lets SQL do the counting. Both must mean the same by "active", or the count and
        // the list disagree.
        return context_->fetchCount(FetchDescriptor<Event>{ {}, {}, std::nullopt, Event::isArchivedKey == false });
    });
}

StoreRead<QList<FollowUpDraft*>> StoreWindowData::allDrafts() const
{
    if (!context_) return QList<FollowUpDraft*>{};
    return watchedRead(context_, [&] { return context_->fetch(FetchDescriptor<FollowUpDraft>{}); });
}

QVector<StoreRead<SidebarEvent>> StoreWindowData::summaries(const QList<Event*>& events)
{
    // Stored events' contacts are counted in SQL, all events in one query
    // grouped by event, so that showing the sidebar neither loads every
    // event's list of contacts nor asks the store once for each event.
    ModelContext* ctx = nullptr;
    // The assignment inside the condition is intended: the loop stops at the first event that has
    // a context, and ctx ends null when none has one.
    for (const Event* e : events)
        if ((ctx = e->modelContext())) break;
    Aggregates<Contact> figures;
    const AggregateFigure<Contact> contacts = figures.count();
    const StoreRead<AggregateResult> counted = watchedRead(ctx, [&] {
        return ctx ? ctx->aggregate(Predicate<Contact>{}, Contact::eventKey, figures) : AggregateResult{};
    });
    QVector<StoreRead<SidebarEvent>> out;
    out.reserve(events.size());
    for (const Event* e : events) {
        ModelContext* own = e->modelContext();
        // A deleted event, or one outside the context counted, counts its own list.
        const StoreRead<std::optional<int>> count = watchedRead(own, [&]() -> std::optional<int> {
            // The grouped read ended before this watch began, so its failure has to be passed on
            // by hand as no count. If it fails for three stored events, three rows still come out,
            // each with its name but no figure.
            if (own && own == ctx && !e->isDeleted())
                return counted.ok() ? std::optional<int>(int(counted.value().count(e->persistentID(), contacts))) : std::nullopt;
            return int(e->contacts().size());
        });
        const std::optional<int> shown = count.ok() ? count.value() : std::nullopt;
        // Watched apart from the count, so that a failed count costs the row only its figure,
        // while a failed name or date makes the row unread.
        out.append(watchedRead(own, [&] {
            return SidebarEvent{ e->id(), e->name(), e->startDate(), e->isArchived(), shown, e->isDeleted() };
        }));
    }
    return out;
}

} // namespace qm
