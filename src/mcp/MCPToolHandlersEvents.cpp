// The event tools: list_events, get_event, get_event_stats.
#include "mcp/MCPToolHandlers.h"

#include "mcp/MCPToolConventions.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/Opportunity.h"
#include "platform/UuidText.h"
#include "platform/store/ModelContext.h"

#include <QSet>
#include <cmath>

namespace qm {

using namespace detail;

// Runs two grouped queries, contacts then opportunities, and merges them by the event's persistent
// key. An empty list means every event, and only that result is kept for later calls. An event
// with neither contacts nor opportunities gets no entry, so callers read with value(key) and
// receive default figures. On failure the hash is empty, the message goes to error when one is
// given, and the figures kept before stay as they were.
QHash<qint64, MCPToolHandlers::EventFigures> MCPToolHandlers::eventFigures(const QList<Event*>& only, QString* error)
{
    ModelContext* ctx = context();
    // Asked before counting: a change that comes meanwhile is counted next time.
    const qint64 unannounced = only.isEmpty() ? ctx->unannouncedChanges() : -1;
    if (only.isEmpty()) {
        // The kept figures serve only while the context's counter equals the one stored with them:
        // kept at 7 and still 7 returns a copy, while 8 falls through to a new count.
        if (allEventFigures_ && figuresUnannounced_ == unannounced) return *allEventFigures_;
    }
    QString err;
    Aggregates<Contact> contactFigures;
    const auto contactCount = contactFigures.count();
    const auto metCount = contactFigures.count(Contact::statusKey == QStringLiteral("met"));
    const auto targetCount = contactFigures.count(Contact::isTargetKey == true);
    const AggregateResult contacts = ctx->aggregate<Contact>(
        only.isEmpty() ? Predicate<Contact>() : Contact::eventKey.in(only), Contact::eventKey, contactFigures, &err);
    Aggregates<Opportunity> opportunityFigures;
    const auto opportunityCount = opportunityFigures.count();
    // The second query gets the error pointer only if the first left no message, so the first
    // failure is the one reported.
    const AggregateResult opportunities = ctx->aggregate<Opportunity>(
        only.isEmpty() ? Predicate<Opportunity>() : Opportunity::eventKey.in(only), Opportunity::eventKey,
        opportunityFigures, err.isEmpty() ? &err : nullptr);
    // Figures that could not be counted read as none and are not kept.
    if (!err.isEmpty()) {
        if (error) *error = err;
        return {};
    }
    QHash<qint64, EventFigures> out;
    for (qint64 key : contacts.groups()) {
        EventFigures& f = out[key];
        f.contacts = contacts.count(key, contactCount);
        f.met = contacts.count(key, metCount);
        f.targets = contacts.count(key, targetCount);
    }
    // operator[] adds the event when no contact named it. An event with two opportunities and no
    // contacts thus gets opportunities = 2 beside default contact figures.
    for (qint64 key : opportunities.groups()) out[key].opportunities = opportunities.count(key, opportunityCount);
    // Reached only when both queries succeeded. The counter stored is the one read before
    // counting: if it was 7 and moved to 8 meanwhile, the next call sees the difference and counts
    // again.
    if (only.isEmpty()) {
        allEventFigures_ = out;
        figuresUnannounced_ = unannounced;
    }
    return out;
}

// Takes the figures from the caller and runs no count itself, so listEvents() can fill many rows
// from one count.
MCPToolHandlers::Row MCPToolHandlers::eventRowWith(Event* event, const EventFigures& f) const
{
    Row row{
        { QStringLiteral("id"), JSONValue(uuidText(event->id())) },
        { QStringLiteral("name"), JSONValue(event->name()) },
        { QStringLiteral("contact_count"), JSONValue(f.contacts) },
        { QStringLiteral("opportunity_count"), JSONValue(f.opportunities) },
        { QStringLiteral("created_at"), JSONValue(iso8601(event->createdAt())) },
        { QStringLiteral("met_count"), JSONValue(f.met) },
        { QStringLiteral("target_count"), JSONValue(f.targets) },
    };
    putDate(row, QStringLiteral("start_date"), event->startDate());
    putDate(row, QStringLiteral("end_date"), event->endDate());
    putDate(row, QStringLiteral("event_date"), event->eventDate());
    putIfSet(row, QStringLiteral("location"), event->location());
    return row;
}

// The kept figures of every event when they are current, else the event's own.
MCPToolHandlers::Row MCPToolHandlers::eventRow(Event* event)
{
    // Figures are keyed by the store's persistent ID, not by the UUID that the row shows as "id".
    const qint64 key = event->persistentID();
    if (allEventFigures_ && figuresUnannounced_ == context()->unannouncedChanges())
        return eventRowWith(event, allEventFigures_->value(key));
    // The one-element list limits both queries to this event and leaves the kept figures alone.
    // value() covers an event that has no entry.
    return eventRowWith(event, eventFigures({ event }).value(key));
}

// Fetches the events newest first, then counts for all of them at once, so the number of count
// queries does not grow with the number of events. A failed fetch or count answers with the store
// error instead of a partial list.
MCPToolOutput MCPToolHandlers::listEvents()
{
    FetchDescriptor<Event> d;
    d.sortBy.push_back(SortDescriptor<Event>::by(&Event::createdAt, SortOrder::Reverse));
    QString error;
    const QList<Event*> events = context()->fetch(d, &error);
    if (!error.isEmpty()) return storeUnreadable(error);
    // Without events there is nothing to count, so both queries are skipped. The {} passed
    // otherwise is the empty list that stands for every event.
    const QHash<qint64, EventFigures> figures = events.isEmpty() ? QHash<qint64, EventFigures>() : eventFigures({}, &error);
    if (!error.isEmpty()) return storeUnreadable(error);
    std::vector<Row> rows;
    rows.reserve(events.size());
    for (Event* e : events) rows.push_back(eventRowWith(e, figures.value(e->persistentID())));
    // Taken before the move, because rows must not be relied on for its size once it is handed
    // over.
    const qint64 n = qint64(rows.size());
    return rowsOutput(std::move(rows), n);
}

MCPToolOutput MCPToolHandlers::getEvent(const std::optional<JSONValue>& arguments)
{
    const auto id = Arguments(arguments).uuid("event_id");
    if (!id) return missing("event_id");
    Event* event = fetchById<Event>(*id);
    if (!event) return failure(QStringLiteral("Event not found"));
    Row row = eventRow(event);
    // eventRow() may have put a location already. It is taken out first so that putNonEmpty()
    // alone decides whether the field appears, as for the description and website; otherwise the
    // earlier entry would stay when nothing is added.
    row.erase(QStringLiteral("location"));
    putNonEmpty(row, QStringLiteral("location"), event->location());
    putNonEmpty(row, QStringLiteral("event_description"), event->eventDescription());
    putNonEmpty(row, QStringLiteral("event_website"), event->eventWebsite());
    return output(JSONValue(std::move(row)), 1);
}

// Every figure is asked in SQL; only the companies are read, one column of
// the event's contacts, by projection.
MCPToolOutput MCPToolHandlers::getEventStats(const std::optional<JSONValue>& arguments)
{
    const auto id = Arguments(arguments).uuid("event_id");
    if (!id) return missing("event_id");
    Event* event = fetchById<Event>(*id);
    if (!event) return failure(QStringLiteral("Event not found"));

    ModelContext* ctx = context();
    // Shared by the count query and the company projection, so both cover the same contacts.
    const Predicate<Contact> ofEvent = Contact::eventKey == event;
    Aggregates<Contact> contactFigures;
    const auto total = contactFigures.count();
    const auto met = contactFigures.count(Contact::statusKey == QStringLiteral("met"));
    const auto targets = contactFigures.count(Contact::isTargetKey == true);
    // This handle is read with average() below, so the mean comes from the same query as the
    // counts.
    const auto ratings = contactFigures.sum(Contact::interactionRatingKey);
    QString error;
    // No group key is passed here, so the totals of this query and of the opportunity query are
    // read under key 0.
    const AggregateResult contacts = ctx->aggregate<Contact>(ofEvent, contactFigures, &error);
    if (!error.isEmpty()) return storeUnreadable(error);
    QSet<QString> companies;
    FetchDescriptor<Contact> byCompany;
    byCompany.where = ofEvent;
    Projection<Contact> companyColumns;
    const auto company = companyColumns.add(Contact::companyKey);
    // The set holds the form companyShown() gives, so spellings it maps to one text count once:
    // shown forms A, B, A make companies_count 2.
    if (!ctx->project(byCompany, companyColumns, [&](const ProjectedRow& r) {
            companies.insert(companyShown(r.text(company)));
        }, &error))
        return storeUnreadable(error);
    Aggregates<Opportunity> opportunityFigures;
    const auto opportunityCount = opportunityFigures.count();
    const auto pipeline = opportunityFigures.sum(Opportunity::valueKey);
    const AggregateResult opportunities = ctx->aggregate<Opportunity>(Opportunity::eventKey == event, opportunityFigures, &error);
    if (!error.isEmpty()) return storeUnreadable(error);

    Row row{
        { QStringLiteral("event_id"), JSONValue(uuidText(event->id())) },
        { QStringLiteral("event_name"), JSONValue(event->name()) },
        { QStringLiteral("total_contacts"), JSONValue(contacts.count(0, total)) },
        { QStringLiteral("met_count"), JSONValue(contacts.count(0, met)) },
        { QStringLiteral("target_count"), JSONValue(contacts.count(0, targets)) },
        { QStringLiteral("companies_count"), JSONValue(qint64(companies.size())) },
        { QStringLiteral("opportunity_count"), JSONValue(opportunities.count(0, opportunityCount)) },
        { QStringLiteral("pipeline_total_value"), JSONValue(opportunities.sum(0, pipeline)) },
    };
    // When average() yields no value the field is left out, not sent as 0. The mean is rounded to
    // two decimals: 11 / 3 = 3.666… becomes 366.67, then 367, then 3.67.
    if (const auto mean = contacts.average(0, ratings))
        row.emplace(QStringLiteral("average_rating"), JSONValue(std::round(*mean * 100.0) / 100.0));
    return output(JSONValue(std::move(row)), 1);
}

} // namespace qm
