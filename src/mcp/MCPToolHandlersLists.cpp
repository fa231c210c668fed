// The opportunity and report lists: list_opportunities, list_reports.
#include "mcp/MCPToolHandlers.h"

#include "mcp/MCPToolConventions.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/Opportunity.h"
#include "model/OpportunityStakeholder.h"
#include "model/SavedReport.h"
#include "platform/UuidText.h"
#include "platform/store/ModelContext.h"

namespace qm {

using namespace detail;

// The fields in the initial list are present in every row. Value, timeline, confidence,
// stakeholders and event are added only when the opportunity has them, so a reader must allow for
// their absence.
MCPToolHandlers::Row MCPToolHandlers::opportunityRow(Opportunity* o) const
{
    Row row{
        { QStringLiteral("id"), JSONValue(uuidText(o->id())) },
        { QStringLiteral("title"), JSONValue(o->title()) },
        { QStringLiteral("company"), JSONValue(o->companyName()) },
        { QStringLiteral("stage"), JSONValue(o->stage()) },
        { QStringLiteral("next_step"), JSONValue(o->nextStep()) },
        { QStringLiteral("currency"), JSONValue(o->currency()) },
        { QStringLiteral("created_at"), JSONValue(iso8601(o->createdAt())) },
    };
    if (auto v = o->value()) row.emplace(QStringLiteral("value"), JSONValue(*v));
    if (auto t = o->timelineValue()) row.emplace(QStringLiteral("timeline"), JSONValue(toRaw(*t)));
    if (auto c = o->confidenceValue()) row.emplace(QStringLiteral("confidence"), JSONValue(toRaw(*c)));
    // The cleaned notes win whenever they are set, even if empty; the plain notes are used only
    // when no cleaned text exists.
    const auto cleaned = o->cleanedNotes();
    putNonEmpty(row, QStringLiteral("notes"), cleaned ? cleaned : o->notes());
    JSONValue::Array stakeholders;
    for (OpportunityStakeholder* s : o->stakeholders()) {
        Contact* c = s->contact();
        // Both required fields of an item come from the contact, so a stakeholder without one is
        // passed over. Three stakeholders of which one has no contact give two items.
        if (!c) continue;
        Row item{ { QStringLiteral("contact_id"), JSONValue(uuidText(c->id())) },
                  { QStringLiteral("contact_name"), JSONValue(c->fullName()) } };
        putIfSet(item, QStringLiteral("role"), s->role());
        stakeholders.emplace_back(std::move(item));
    }
    // Tested after the loop, so the key is also left out when every stakeholder was passed over.
    if (!stakeholders.empty()) row.emplace(QStringLiteral("stakeholders"), JSONValue(std::move(stakeholders)));
    if (Event* e = o->event()) {
        row.emplace(QStringLiteral("event_id"), JSONValue(uuidText(e->id())));
        row.emplace(QStringLiteral("event_name"), JSONValue(e->name()));
    }
    return row;
}

// Carries the report's content itself, so list_reports needs no second call to read a report. The
// event fields are added as a pair, or not at all.
MCPToolHandlers::Row MCPToolHandlers::reportRow(SavedReport* r) const
{
    Row row{
        { QStringLiteral("id"), JSONValue(uuidText(r->id())) },
        { QStringLiteral("report_type"), JSONValue(r->reportType()) },
        { QStringLiteral("generated_at"), JSONValue(iso8601(r->generatedAt())) },
        { QStringLiteral("report_content"), JSONValue(r->reportContent()) },
        { QStringLiteral("detail_level"), JSONValue(r->detailLevel()) },
        { QStringLiteral("selected_sections"), JSONValue(r->sectionsJSON()) },
    };
    if (Event* e = r->event()) {
        row.emplace(QStringLiteral("event_id"), JSONValue(uuidText(e->id())));
        row.emplace(QStringLiteral("event_name"), JSONValue(e->name()));
    }
    return row;
}

// Fetches every opportunity newest first and filters in memory, which keeps that order. When both
// filters are given, a row must pass both.
MCPToolOutput MCPToolHandlers::listOpportunities(const std::optional<JSONValue>& arguments)
{
    const Arguments args(arguments);
    FetchDescriptor<Opportunity> d;
    d.sortBy.push_back(SortDescriptor<Opportunity>::by(&Opportunity::createdAt, SortOrder::Reverse));
    QString error;
    const QList<Opportunity*> all = context()->fetch(d, &error);
    if (!error.isEmpty()) return storeUnreadable(error);
    const auto eventId = args.uuid("event_id");
    const auto company = args.text("company");
    // An empty company argument leaves the needle empty, which turns the filter off just as a
    // missing one does.
    const QString needle = company && !company->isEmpty() ? lowered(*company) : QString();
    std::vector<Row> rows;
    for (Opportunity* o : all) {
        // With an event filter, an opportunity that has no event is dropped; that test must come
        // first, since the next one reads the event's id.
        if (eventId && (!o->event() || o->event()->id() != *eventId)) continue;
        // Both sides go through lowered() and a part of the name is enough: "bak" finds "Hill
        // Bakery".
        if (!needle.isEmpty() && !lowered(o->companyName()).contains(needle)) continue;
        rows.push_back(opportunityRow(o));
    }
    // Counts the rows that passed the filters, not all that were fetched, and is read before rows
    // is moved away.
    const qint64 n = qint64(rows.size());
    return rowsOutput(std::move(rows), n);
}

// Works like listOpportunities() with the event as its only filter, but orders by the time of
// generation, latest first.
MCPToolOutput MCPToolHandlers::listReports(const std::optional<JSONValue>& arguments)
{
    const Arguments args(arguments);
    FetchDescriptor<SavedReport> d;
    d.sortBy.push_back(SortDescriptor<SavedReport>::by(&SavedReport::generatedAt, SortOrder::Reverse));
    QString error;
    const QList<SavedReport*> all = context()->fetch(d, &error);
    if (!error.isEmpty()) return storeUnreadable(error);
    const auto eventId = args.uuid("event_id");
    std::vector<Row> rows;
    for (SavedReport* r : all) {
        // A report without an event never matches an event filter; without the filter it is listed
        // too.
        if (eventId && (!r->event() || r->event()->id() != *eventId)) continue;
        rows.push_back(reportRow(r));
    }
    const qint64 n = qint64(rows.size());
    return rowsOutput(std::move(rows), n);
}

} // namespace qm
