// The opportunity, draft and report lists: list_opportunities, list_drafts,
// list_reports.
#include "mcp/MCPToolHandlers.h"

#include "mcp/MCPToolConventions.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"
#include "model/Opportunity.h"
#include "model/OpportunityStakeholder.h"
#include "model/SavedReport.h"
#include "platform/UuidText.h"
#include "platform/store/ModelContext.h"

namespace qm {

using namespace detail;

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
    const auto cleaned = o->cleanedNotes();
    putNonEmpty(row, QStringLiteral("notes"), cleaned ? cleaned : o->notes());
    JSONValue::Array stakeholders;
    for (OpportunityStakeholder* s : o->stakeholders()) {
        Contact* c = s->contact();
        if (!c) continue;
        Row item{ { QStringLiteral("contact_id"), JSONValue(uuidText(c->id())) },
                  { QStringLiteral("contact_name"), JSONValue(c->fullName()) } };
        putIfSet(item, QStringLiteral("role"), s->role());
        stakeholders.emplace_back(std::move(item));
    }
    if (!stakeholders.empty()) row.emplace(QStringLiteral("stakeholders"), JSONValue(std::move(stakeholders)));
    if (Event* e = o->event()) {
        row.emplace(QStringLiteral("event_id"), JSONValue(uuidText(e->id())));
        row.emplace(QStringLiteral("event_name"), JSONValue(e->name()));
    }
    return row;
}

namespace {

// The columns a list_drafts row reads, projected from the store.
struct DraftRowColumns {
    Projection<FollowUpDraft> projection;
    ProjectedColumn<FollowUpDraft> id = projection.add(FollowUpDraft::idKey);
    ProjectedColumn<FollowUpDraft> subject = projection.add(FollowUpDraft::subjectKey);
    ProjectedColumn<FollowUpDraft> body = projection.add(FollowUpDraft::bodyKey);
    ProjectedColumn<FollowUpDraft> tone = projection.add(FollowUpDraft::toneKey);
    ProjectedColumn<FollowUpDraft> status = projection.add(FollowUpDraft::statusKey);
    ProjectedColumn<FollowUpDraft> language = projection.add(FollowUpDraft::languageKey);
    ProjectedColumn<FollowUpDraft> generatedAt = projection.add(FollowUpDraft::generatedAtKey);
    ProjectedColumn<FollowUpDraft> editedAt = projection.add(FollowUpDraft::editedAtKey);
    ProjectedColumn<FollowUpDraft> contact = projection.add(FollowUpDraft::contactKey);
};
const DraftRowColumns& draftRowColumns()
{
    static const DraftRowColumns columns;
    return columns;
}

MCPToolHandlers::Row draftRowOf(const ProjectedRow& r)
{
    const DraftRowColumns& c = draftRowColumns();
    MCPToolHandlers::Row row{
        { QStringLiteral("id"), JSONValue(uuidText(r.value(c.id).toUuid())) },
        { QStringLiteral("subject"), JSONValue(r.text(c.subject)) },
        { QStringLiteral("body"), JSONValue(r.text(c.body)) },
        { QStringLiteral("tone"), JSONValue(r.text(c.tone)) },
        { QStringLiteral("status"), JSONValue(r.text(c.status)) },
        { QStringLiteral("language"), JSONValue(r.text(c.language)) },
        { QStringLiteral("generated_at"), JSONValue(MCPToolHandlers::iso8601(r.date(c.generatedAt).value_or(QDateTime()))) },
    };
    putDate(row, QStringLiteral("edited_at"), r.date(c.editedAt));
    return row;
}

} // namespace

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

MCPToolOutput MCPToolHandlers::listOpportunities(const std::optional<JSONValue>& arguments)
{
    const Arguments args(arguments);
    FetchDescriptor<Opportunity> d;
    d.sortBy.push_back(SortDescriptor<Opportunity>::by(&Opportunity::createdAt, SortOrder::Reverse));
    QString error;
    const QList<Opportunity*> all = context()->fetch(d, &error);
    if (!error.isEmpty()) return { "[]", false, 0 };
    const auto eventId = args.uuid("event_id");
    const auto company = args.text("company");
    const QString needle = company && !company->isEmpty() ? lowered(*company) : QString();
    std::vector<Row> rows;
    for (Opportunity* o : all) {
        if (eventId && (!o->event() || o->event()->id() != *eventId)) continue;
        if (!needle.isEmpty() && !lowered(o->companyName()).contains(needle)) continue;
        rows.push_back(opportunityRow(o));
    }
    const qint64 n = qint64(rows.size());
    return rowsOutput(std::move(rows), n);
}

// The drafts and their contacts' names are read by projection: no record
// object is made for either.
MCPToolOutput MCPToolHandlers::listDrafts(const std::optional<JSONValue>& arguments)
{
    const Arguments args(arguments);
    FetchDescriptor<FollowUpDraft> d;
    d.sortBy.push_back(SortDescriptor<FollowUpDraft>::by(&FollowUpDraft::generatedAt, SortOrder::Reverse));
    if (const auto contactId = args.uuid("contact_id")) {
        Contact* contact = fetchById<Contact>(*contactId);
        if (!contact) return rowsOutput({}, 0);
        d.where = FollowUpDraft::contactKey == contact;
    }
    if (const auto status = args.text("status")) d.where = d.where && FollowUpDraft::statusKey == *status;
    QString error;
    std::vector<Row> rows;
    std::vector<qint64> contactOf;
    context()->project(d, draftRowColumns().projection, [&](const ProjectedRow& r) {
        rows.push_back(draftRowOf(r));
        contactOf.push_back(r.relatedKey(draftRowColumns().contact));
    }, &error);
    if (!error.isEmpty()) return { "[]", false, 0 };

    struct Named {
        QString id;
        QString name;
    };
    QHash<qint64, Named> contacts;
    std::vector<qint64> keys;
    for (qint64 k : contactOf)
        if (k != 0) keys.push_back(k);
    Projection<Contact> names;
    const auto contactId = names.add(Contact::idKey);
    const auto first = names.add(Contact::firstNameKey);
    const auto last = names.add(Contact::lastNameKey);
    context()->projectKeys<Contact>(std::move(keys), names,
                                    [&](const ProjectedRow& r) {
                                        contacts.insert(r.key(), { uuidText(r.value(contactId).toUuid()),
                                                                   Contact::fullNameOf(r.text(first), r.text(last)) });
                                    }, &error);
    if (!error.isEmpty()) return { "[]", false, 0 };
    for (size_t i = 0; i < rows.size(); ++i) {
        auto c = contacts.constFind(contactOf[i]);
        if (c == contacts.cend()) continue;
        rows[i].emplace(QStringLiteral("contact_id"), JSONValue(c->id));
        rows[i].emplace(QStringLiteral("contact_name"), JSONValue(c->name));
    }
    const qint64 n = qint64(rows.size());
    return rowsOutput(std::move(rows), n);
}

MCPToolOutput MCPToolHandlers::listReports(const std::optional<JSONValue>& arguments)
{
    const Arguments args(arguments);
    FetchDescriptor<SavedReport> d;
    d.sortBy.push_back(SortDescriptor<SavedReport>::by(&SavedReport::generatedAt, SortOrder::Reverse));
    QString error;
    const QList<SavedReport*> all = context()->fetch(d, &error);
    if (!error.isEmpty()) return { "[]", false, 0 };
    const auto eventId = args.uuid("event_id");
    std::vector<Row> rows;
    for (SavedReport* r : all) {
        if (eventId && (!r->event() || r->event()->id() != *eventId)) continue;
        rows.push_back(reportRow(r));
    }
    const qint64 n = qint64(rows.size());
    return rowsOutput(std::move(rows), n);
}

} // namespace qm
