// Construction, the shared conventions of every tool's answer (ids, dates,
// result texts) and the dispatch of "tools/call". The tools themselves live
// in MCPToolHandlers<Group>.cpp, the catalogue in MCPToolCatalogue.cpp.
#include "mcp/MCPToolHandlers.h"

#include "mcp/MCPToolConventions.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "services/SearchIndex.h"

namespace qm {

MCPToolHandlers::MCPToolHandlers(ModelContainer* container)
    : container_(container), searchIndex_(std::make_unique<SearchIndex>())
{
    // Every write of a property of an attached record is reported here,
    // relationship lists included (a contact joining or leaving an event).
    invalidation_ = QObject::connect(context(), &ModelContext::recordChanged, [this](Record* record, int) {
        const EntityDescription* e = &record->entityDescription();
        if (e == &Contact::entity() || e == &Event::entity()) contactOrders_.clear();
    });
}

MCPToolHandlers::~MCPToolHandlers()
{
    QObject::disconnect(invalidation_);
}

ModelContext* MCPToolHandlers::context() const
{
    return container_->mainContext();
}

// ---- conventions ----

std::optional<QUuid> MCPToolHandlers::parseUUID(const QString& text)
{
    if (text.size() != 36) return std::nullopt;
    for (int i = 0; i < 36; ++i) {
        const QChar c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-') return std::nullopt;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return std::nullopt;
        }
    }
    const QUuid id = QUuid::fromString(text);
    if (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000")) return std::nullopt;
    return id;
}

QString MCPToolHandlers::iso8601(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

MCPToolCallResult MCPToolHandlers::jsonText(const JSONValue& value, qint64 count)
{
    auto bytes = value.toJson();
    if (!bytes) return { QStringLiteral("null"), true, 0 };
    return { QString::fromUtf8(*bytes), false, count };
}

MCPToolCallResult MCPToolHandlers::jsonRowsText(std::vector<Row> rows, qint64 count)
{
    JSONValue::Array items;
    items.reserve(rows.size());
    for (Row& r : rows) items.emplace_back(std::move(r));
    return jsonText(JSONValue(std::move(items)), count);
}

MCPToolCallResult MCPToolHandlers::errorText(const QString& message)
{
    const QByteArray text = *JSONValue(Row{ { QStringLiteral("error"), JSONValue(message) } }).toJson();
    return { QString::fromUtf8(text), true, 0 };
}

MCPToolCallResult MCPToolHandlers::callTool(const QString& name, const std::optional<JSONValue>& arguments)
{
    using Op = MCPToolCallResult (MCPToolHandlers::*)(const std::optional<JSONValue>&);
    static const std::pair<const char*, Op> table[] = {
        { "get_event", &MCPToolHandlers::getEvent },
        { "get_event_stats", &MCPToolHandlers::getEventStats },
        { "list_contacts", &MCPToolHandlers::listContacts },
        { "search_contacts", &MCPToolHandlers::searchContactsAcrossEvents },
        { "get_contact", &MCPToolHandlers::getContact },
        { "list_notes", &MCPToolHandlers::listNotes },
        { "get_voice_transcript", &MCPToolHandlers::getVoiceTranscript },
        { "list_opportunities", &MCPToolHandlers::listOpportunities },
        { "list_drafts", &MCPToolHandlers::listDrafts },
        { "list_captures", &MCPToolHandlers::listCaptures },
        { "list_reports", &MCPToolHandlers::listReports },
        { "create_note", &MCPToolHandlers::createNote },
        { "update_contact_status", &MCPToolHandlers::updateContactStatus },
        { "create_opportunity", &MCPToolHandlers::createOpportunity },
        { "update_opportunity", &MCPToolHandlers::updateOpportunity },
    };
    if (name == QLatin1String("list_events")) return listEvents();
    for (const auto& [toolName, op] : table)
        if (name == QLatin1String(toolName)) return (this->*op)(arguments);
    return errorText(QStringLiteral("Unknown tool: ") + name);
}

} // namespace qm
