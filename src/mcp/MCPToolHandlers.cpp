// Construction, the shared conventions of every tool's answer (ids, dates,
// result texts) and the dispatch of "tools/call". The tools themselves live
// in MCPToolHandlers<Group>.cpp, the catalogue in MCPToolCatalogue.cpp.
#include "mcp/MCPToolHandlers.h"

#include "mcp/MCPToolConventions.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/Opportunity.h"
#include "platform/store/ModelContext.h"
#include "platform/store/StoreHealth.h"
#include "platform/store/StoredChange.h"
#include "services/SearchIndex.h"

namespace qm {

MCPToolHandlers::MCPToolHandlers(ModelContainer* container)
    : container_(container), searchIndex_(std::make_unique<SearchIndex>())
{
    // The search texts are read on a worker (once per store), from the
    // event loop's next turn: the requests that came meanwhile, and the
    // start-up work ahead of them, do not share the machine with the read.
    // A search asked before then reads the texts itself.
    QMetaObject::invokeMethod(context(), [context = context()] { SearchIndex::buildInBackground(context); },
                              Qt::QueuedConnection);
    // Every write of a property of an attached record is reported here,
    // relationship lists included (a contact joining or leaving an event).
    invalidation_ = QObject::connect(context(), &ModelContext::recordChanged, [this](Record* record, int) {
        const EntityDescription* e = &record->entityDescription();
        if (e == &Contact::entity() || e == &Event::entity()) contactOrders_.clear();
    });
    // The kept event figures go with any change of what they count.
    const auto counted = [this](Record* record) {
        const EntityDescription* e = &record->entityDescription();
        if (e == &Contact::entity() || e == &Event::entity() || e == &Opportunity::entity()) allEventFigures_.reset();
    };
    figureWatch_.push_back(QObject::connect(context(), &ModelContext::recordInserted, counted));
    figureWatch_.push_back(QObject::connect(context(), &ModelContext::recordRemoved, counted));
    figureWatch_.push_back(QObject::connect(context(), &ModelContext::recordChanged, [counted](Record* r, int) { counted(r); }));
}

MCPToolHandlers::~MCPToolHandlers()
{
    QObject::disconnect(invalidation_);
    for (const QMetaObject::Connection& c : figureWatch_) QObject::disconnect(c);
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

namespace {

MCPToolOutput writeValue(const JSONValue& value, qint64 count, JsonText::Placement placement)
{
    QByteArray text;
    if (!value.appendJson(text, placement)) return { "null", true, 0 };
    return { std::move(text), false, count };
}

JSONValue errorObject(const QString& message)
{
    return JSONValue(MCPToolHandlers::Row{ { QStringLiteral("error"), JSONValue(message) } });
}

JSONValue rowsArray(std::vector<MCPToolHandlers::Row> rows)
{
    JSONValue::Array items;
    items.reserve(rows.size());
    for (MCPToolHandlers::Row& r : rows) items.emplace_back(std::move(r));
    return JSONValue(std::move(items));
}

MCPToolCallResult onItsOwn(MCPToolOutput output)
{
    return { QString::fromUtf8(output.text), output.isError, output.count };
}

} // namespace

MCPToolCallResult MCPToolHandlers::jsonText(const JSONValue& value, qint64 count)
{
    return onItsOwn(writeValue(value, count, JsonText::Placement::OnItsOwn));
}

MCPToolCallResult MCPToolHandlers::jsonRowsText(std::vector<Row> rows, qint64 count)
{
    return jsonText(rowsArray(std::move(rows)), count);
}

MCPToolCallResult MCPToolHandlers::errorText(const QString& message)
{
    MCPToolCallResult r = jsonText(errorObject(message), 0);
    r.isError = true;
    return r;
}

MCPToolOutput MCPToolHandlers::output(const JSONValue& value, qint64 count) const
{
    return writeValue(value, count, placement_);
}

MCPToolOutput MCPToolHandlers::rowsOutput(std::vector<Row> rows, qint64 count) const
{
    return writeValue(rowsArray(std::move(rows)), count, placement_);
}

MCPToolOutput MCPToolHandlers::failure(const QString& message) const
{
    MCPToolOutput r = writeValue(errorObject(message), 0, placement_);
    r.isError = true;
    return r;
}

MCPToolOutput MCPToolHandlers::missing(const char* argument) const
{
    return failure(QString::fromLatin1(argument) + QStringLiteral(" is required"));
}

bool MCPToolHandlers::isStoreDamaged() const { return context()->isStoreDamaged(); }

QString MCPToolHandlers::damagedStoreText(const QString& damage)
{
    return QStringLiteral("The store was found damaged (%1): nothing more is read from it or saved to it until it is "
                          "repaired")
        .arg(damage);
}

MCPToolOutput MCPToolHandlers::savedOutput(Row row)
{
    savedInCall_ = true;
    ModelContext* ctx = context();
    if (ctx->isStoreDamaged())
        row.emplace(QStringLiteral("warning"), JSONValue(damagedStoreText(ctx->storeHealth()->damage())));
    else if (ctx->failedReads() != failedReadsBeforeCall_)
        row.emplace(QStringLiteral("warning"),
                    JSONValue(QStringLiteral("Saved; a read of the store failed during the call (%1)").arg(ctx->lastReadError())));
    return output(JSONValue(std::move(row)), 1);
}

MCPToolOutput MCPToolHandlers::storeUnreadable(const QString& error) const
{
    return failure(QStringLiteral("The store could not be read (%1)").arg(error));
}

bool MCPToolHandlers::changesStore(const QString& name)
{
    return name == QLatin1String("create_note") || name == QLatin1String("update_contact_status")
        || name == QLatin1String("create_opportunity") || name == QLatin1String("update_opportunity");
}

bool MCPToolHandlers::readsSearchTexts(const QString& name) { return name == QLatin1String("search_contacts"); }

MCPToolCallResult MCPToolHandlers::callTool(const QString& name, const std::optional<JSONValue>& arguments)
{
    placement_ = JsonText::Placement::OnItsOwn;
    return onItsOwn(guardedDispatch(name, arguments));
}

MCPToolOutput MCPToolHandlers::answerTool(const QString& name, const std::optional<JSONValue>& arguments)
{
    placement_ = JsonText::Placement::InString;
    MCPToolOutput out = guardedDispatch(name, arguments);
    placement_ = JsonText::Placement::OnItsOwn;
    return out;
}

MCPToolOutput MCPToolHandlers::guardedDispatch(const QString& name, const std::optional<JSONValue>& arguments)
{
    ModelContext* ctx = context();
    // A write that is not stored says so in the words of every refused
    // change (see refusal::), whatever refused it.
    const bool write = changesStore(name);
    auto damaged = [&] {
        const QString damage = ctx->storeHealth()->damage();
        return failure(write ? refusal::damagedStore(damage) : damagedStoreText(damage));
    };
    // Refused before anything is read: what a damaged store answers may be
    // cut short, and a refusal costs no more than on a sound store.
    if (ctx->isStoreDamaged()) return damaged();
    const quint64 failedBefore = ctx->failedReads();
    failedReadsBeforeCall_ = failedBefore;
    savedInCall_ = false;
    MCPToolOutput out = dispatch(name, arguments);
    // A write whose save committed is stored: it answers so (with what could
    // not be read), since an error would have it written again.
    if (std::exchange(savedInCall_, false)) return out;
    // A list, figure or look-up that met an error may be short, zero or
    // "not found" without saying so: the call answers the error instead.
    if (ctx->isStoreDamaged()) return damaged();
    if (ctx->failedReads() != failedBefore)
        return write ? failure(refusal::unreadStore(ctx->lastReadError())) : storeUnreadable(ctx->lastReadError());
    return out;
}

MCPToolOutput MCPToolHandlers::dispatch(const QString& name, const std::optional<JSONValue>& arguments)
{
    using Op = MCPToolOutput (MCPToolHandlers::*)(const std::optional<JSONValue>&);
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
    return failure(QStringLiteral("Unknown tool: ") + name);
}

} // namespace qm
