// The event tools: list_events, get_event, get_event_stats.
#include "mcp/MCPToolHandlers.h"

#include "mcp/MCPToolConventions.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/Opportunity.h"
#include "platform/UuidText.h"

#include <QSet>
#include <cmath>

namespace qm {

using namespace detail;

MCPToolHandlers::Row MCPToolHandlers::eventRow(Event* event) const
{
    Row row{
        { QStringLiteral("id"), JSONValue(uuidText(event->id())) },
        { QStringLiteral("name"), JSONValue(event->name()) },
        { QStringLiteral("contact_count"), JSONValue(qint64(event->contacts().size())) },
        { QStringLiteral("opportunity_count"), JSONValue(qint64(event->opportunities().size())) },
        { QStringLiteral("created_at"), JSONValue(iso8601(event->createdAt())) },
        { QStringLiteral("met_count"), JSONValue(qint64(event->metCount())) },
        { QStringLiteral("target_count"), JSONValue(qint64(event->targetCount())) },
    };
    putDate(row, QStringLiteral("start_date"), event->startDate());
    putDate(row, QStringLiteral("end_date"), event->endDate());
    putDate(row, QStringLiteral("event_date"), event->eventDate());
    putIfSet(row, QStringLiteral("location"), event->location());
    return row;
}

MCPToolOutput MCPToolHandlers::listEvents()
{
    FetchDescriptor<Event> d;
    d.sortBy.push_back(SortDescriptor<Event>::by(&Event::createdAt, SortOrder::Reverse));
    QString error;
    const QList<Event*> events = context()->fetch(d, &error);
    if (!error.isEmpty()) return { "[]", false, 0 };
    std::vector<Row> rows;
    rows.reserve(events.size());
    for (Event* e : events) rows.push_back(eventRow(e));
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
    row.erase(QStringLiteral("location"));
    putNonEmpty(row, QStringLiteral("location"), event->location());
    putNonEmpty(row, QStringLiteral("event_description"), event->eventDescription());
    putNonEmpty(row, QStringLiteral("event_website"), event->eventWebsite());
    return output(JSONValue(std::move(row)), 1);
}

MCPToolOutput MCPToolHandlers::getEventStats(const std::optional<JSONValue>& arguments)
{
    const auto id = Arguments(arguments).uuid("event_id");
    if (!id) return missing("event_id");
    Event* event = fetchById<Event>(*id);
    if (!event) return failure(QStringLiteral("Event not found"));

    const QList<Contact*> contacts = event->contacts();
    const QList<Opportunity*> opportunities = event->opportunities();
    qint64 met = 0, targets = 0, ratingSum = 0, ratingCount = 0;
    QSet<QString> companies;
    for (Contact* c : contacts) {
        if (c->status() == QLatin1String("met")) ++met;
        if (c->isTarget()) ++targets;
        if (auto r = c->interactionRating()) {
            ratingSum += *r;
            ++ratingCount;
        }
        companies.insert(c->displayCompany());
    }
    double pipeline = 0.0;
    for (Opportunity* o : opportunities)
        if (auto v = o->value()) pipeline += *v;

    Row row{
        { QStringLiteral("event_id"), JSONValue(uuidText(event->id())) },
        { QStringLiteral("event_name"), JSONValue(event->name()) },
        { QStringLiteral("total_contacts"), JSONValue(qint64(contacts.size())) },
        { QStringLiteral("met_count"), JSONValue(met) },
        { QStringLiteral("target_count"), JSONValue(targets) },
        { QStringLiteral("companies_count"), JSONValue(qint64(companies.size())) },
        { QStringLiteral("opportunity_count"), JSONValue(qint64(opportunities.size())) },
        { QStringLiteral("pipeline_total_value"), JSONValue(pipeline) },
    };
    if (ratingCount > 0) {
        const double mean = double(ratingSum) / double(ratingCount);
        row.emplace(QStringLiteral("average_rating"), JSONValue(std::round(mean * 100.0) / 100.0));
    }
    return output(JSONValue(std::move(row)), 1);
}

} // namespace qm
