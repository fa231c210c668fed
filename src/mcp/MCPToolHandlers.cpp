#include "mcp/MCPToolHandlers.h"

#include "model/CaptureMedia.h"
#include "model/Contact.h"
#include "model/ContactNote.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"
#include "model/Opportunity.h"
#include "model/OpportunityStakeholder.h"
#include "model/SavedReport.h"
#include "platform/AppSettings.h"
#include "platform/Keychain.h"
#include "platform/store/ModelContainer.h"
#include "services/FoldedText.h"
#include "services/SearchIndex.h"

#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>

namespace qm {

namespace {

// The arguments of one call, read by the shared rules: only an object
// counts, and a member counts only with the JSON type the tool expects.
class Arguments {
public:
    explicit Arguments(const std::optional<JSONValue>& value)
        : object_(value ? value->asObject() : nullptr) {}

    const JSONValue* member(const char* key) const
    {
        if (!object_) return nullptr;
        auto it = object_->find(QString::fromLatin1(key));
        return it == object_->end() ? nullptr : &it->second;
    }
    std::optional<QString> text(const char* key) const
    {
        const JSONValue* v = member(key);
        return v ? v->asString() : std::nullopt;
    }
    std::optional<qint64> integer(const char* key) const
    {
        const JSONValue* v = member(key);
        return v ? v->asInt() : std::nullopt;
    }
    std::optional<bool> boolean(const char* key) const
    {
        const JSONValue* v = member(key);
        return v ? v->asBool() : std::nullopt;
    }
    // An integer or a floating-point number, as a double.
    std::optional<double> number(const char* key) const
    {
        const JSONValue* v = member(key);
        if (!v) return std::nullopt;
        if (auto i = v->asInt()) return double(*i);
        return v->asDouble();
    }
    std::optional<QUuid> uuid(const char* key) const
    {
        auto t = text(key);
        return t ? MCPToolHandlers::parseUUID(*t) : std::nullopt;
    }

private:
    const JSONValue::Object* object_;
};

MCPToolCallResult requiredError(const char* name)
{
    return MCPToolHandlers::errorText(QString::fromLatin1(name) + QStringLiteral(" is required"));
}

bool nonEmpty(const std::optional<QString>& s)
{
    return s && !s->isEmpty();
}

void putNonEmpty(MCPToolHandlers::Row& row, const QString& key, const std::optional<QString>& value)
{
    if (nonEmpty(value)) row.emplace(key, JSONValue(*value));
}

void putIfSet(MCPToolHandlers::Row& row, const QString& key, const std::optional<QString>& value)
{
    if (value) row.emplace(key, JSONValue(*value));
}

void putDate(MCPToolHandlers::Row& row, const QString& key, const std::optional<QDateTime>& value)
{
    if (value && value->isValid()) row.emplace(key, JSONValue(MCPToolHandlers::iso8601(*value)));
}

// Code point order (UTF-16 order would put U+E000..U+FFFF after surrogates).
int compareCodePoints(const QString& a, const QString& b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x == y) continue;
        if (x >= 0xD800 && y >= 0xD800) {
            x = (x >= 0xE000) ? char16_t(x - 0x800) : char16_t(x + 0x2000);
            y = (y >= 0xE000) ? char16_t(y - 0x800) : char16_t(y + 0x2000);
        }
        return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool isAscii(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() >= 0x80) return false;
    return true;
}

QString lowered(const QString& s)
{
    return s.toLower();
}

} // namespace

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

template <class T> T* MCPToolHandlers::fetchById(const QUuid& id) const
{
    return context()->find<T>(id);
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

QString MCPToolHandlers::uuidText(const QUuid& id)
{
    static const char16_t hex[] = u"0123456789ABCDEF";
    const QByteArray bytes = id.toRfc4122();
    QString out(36, Qt::Uninitialized);
    char16_t* p = reinterpret_cast<char16_t*>(out.data());
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) *p++ = u'-';
        const auto b = static_cast<unsigned char>(bytes[i]);
        *p++ = hex[b >> 4];
        *p++ = hex[b & 0xF];
    }
    return out;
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

// ---- events ----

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

MCPToolCallResult MCPToolHandlers::listEvents()
{
    FetchDescriptor<Event> d;
    d.sortBy.push_back(SortDescriptor<Event>::by(&Event::createdAt, SortOrder::Reverse));
    QString error;
    const QList<Event*> events = context()->fetch(d, &error);
    if (!error.isEmpty()) return { QStringLiteral("[]"), false, 0 };
    std::vector<Row> rows;
    rows.reserve(events.size());
    for (Event* e : events) rows.push_back(eventRow(e));
    const qint64 n = qint64(rows.size());
    return jsonRowsText(std::move(rows), n);
}

MCPToolCallResult MCPToolHandlers::getEvent(const std::optional<JSONValue>& arguments)
{
    const auto id = Arguments(arguments).uuid("event_id");
    if (!id) return requiredError("event_id");
    Event* event = fetchById<Event>(*id);
    if (!event) return errorText(QStringLiteral("Event not found"));
    Row row = eventRow(event);
    row.erase(QStringLiteral("location"));
    putNonEmpty(row, QStringLiteral("location"), event->location());
    putNonEmpty(row, QStringLiteral("event_description"), event->eventDescription());
    putNonEmpty(row, QStringLiteral("event_website"), event->eventWebsite());
    return jsonText(JSONValue(std::move(row)), 1);
}

MCPToolCallResult MCPToolHandlers::getEventStats(const std::optional<JSONValue>& arguments)
{
    const auto id = Arguments(arguments).uuid("event_id");
    if (!id) return requiredError("event_id");
    Event* event = fetchById<Event>(*id);
    if (!event) return errorText(QStringLiteral("Event not found"));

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
    return jsonText(JSONValue(std::move(row)), 1);
}

// ---- contact lists and search ----

MCPToolHandlers::Row MCPToolHandlers::contactRow(Contact* c) const
{
    return contactRow(c, c->fullName());
}

MCPToolHandlers::Row MCPToolHandlers::contactRow(Contact* c, const QString& fullName) const
{
    Row row{
        { QStringLiteral("id"), JSONValue(uuidText(c->id())) },
        { QStringLiteral("name"), JSONValue(fullName) },
        { QStringLiteral("company"), JSONValue(c->displayCompany()) },
        { QStringLiteral("status"), JSONValue(toRaw(c->statusValue())) },
        { QStringLiteral("is_target"), JSONValue(c->isTarget()) },
        { QStringLiteral("is_favorite"), JSONValue(c->isFavorite()) },
    };
    putIfSet(row, QStringLiteral("title"), c->title());
    putIfSet(row, QStringLiteral("email"), c->email());
    if (auto r = c->interactionRating()) row.emplace(QStringLiteral("interaction_rating"), JSONValue(qint64(*r)));
    putNonEmpty(row, QStringLiteral("company_industry"), c->companyIndustry());
    putNonEmpty(row, QStringLiteral("company_size"), c->companySize());
    putNonEmpty(row, QStringLiteral("company_hq"), c->companyHQ());
    putNonEmpty(row, QStringLiteral("crm_pushed_to"), c->crmPushedTo());
    return row;
}

MCPToolHandlers::Row MCPToolHandlers::contactSearchRow(Contact* c) const
{
    Row row{
        { QStringLiteral("id"), JSONValue(uuidText(c->id())) },
        { QStringLiteral("name"), JSONValue(c->fullName()) },
        { QStringLiteral("company"), JSONValue(c->displayCompany()) },
        { QStringLiteral("status"), JSONValue(toRaw(c->statusValue())) },
        { QStringLiteral("is_target"), JSONValue(c->isTarget()) },
    };
    putIfSet(row, QStringLiteral("title"), c->title());
    putIfSet(row, QStringLiteral("email"), c->email());
    if (auto r = c->interactionRating()) row.emplace(QStringLiteral("interaction_rating"), JSONValue(qint64(*r)));
    if (Event* e = c->event()) {
        row.emplace(QStringLiteral("event_id"), JSONValue(uuidText(e->id())));
        row.emplace(QStringLiteral("event_name"), JSONValue(e->name()));
    }
    return row;
}

std::shared_ptr<const std::vector<MCPToolHandlers::ListedContact>> MCPToolHandlers::contactOrder(Event* event)
{
    auto it = contactOrders_.find(event);
    if (it != contactOrders_.end()) return *it;
    struct Entry {
        int rank;
        QString sortName; // canonically composed
        ListedContact listed;
    };
    std::vector<Entry> entries;
    const QList<Contact*> contacts = event->contacts();
    entries.reserve(size_t(contacts.size()));
    for (Contact* c : contacts) {
        QString name = c->fullName();
        QString sortName = isAscii(name) ? name : name.normalized(QString::NormalizationForm_C);
        entries.push_back({ c->rank().value_or(std::numeric_limits<int>::max()), std::move(sortName), { c, std::move(name) } });
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        return compareCodePoints(a.sortName, b.sortName) < 0;
    });
    auto ordered = std::make_shared<std::vector<ListedContact>>();
    ordered->reserve(entries.size());
    for (Entry& e : entries) ordered->push_back(std::move(e.listed));
    contactOrders_.insert(event, ordered);
    return ordered;
}

MCPToolCallResult MCPToolHandlers::listContacts(const std::optional<JSONValue>& arguments)
{
    const Arguments args(arguments);
    const auto id = args.uuid("event_id");
    if (!id) return requiredError("event_id");
    Event* event = fetchById<Event>(*id);
    if (!event) return errorText(QStringLiteral("Event not found"));

    const auto status = args.text("status");
    const auto isTarget = args.boolean("is_target");
    const auto query = args.text("query");
    const QString needle = query && !query->isEmpty() ? lowered(*query) : QString();

    qint64 offset = args.integer("offset").value_or(0);
    if (offset < 0) offset = 0;
    qint64 limit = 100;
    if (auto l = args.integer("limit"); l && *l >= 0) limit = std::min<qint64>(*l, 500);

    // The filters keep the list order, so the page is found by walking the
    // ordered list until it is full.
    std::vector<Row> rows;
    qint64 skipped = 0;
    // Held here: reading may load records, and the cache may be dropped meanwhile.
    const auto ordered = contactOrder(event);
    for (const ListedContact& entry : *ordered) {
        if (qint64(rows.size()) >= limit) break;
        Contact* c = entry.contact;
        if (status && c->status() != *status) continue;
        if (isTarget && c->isTarget() != *isTarget) continue;
        if (!needle.isEmpty() && !lowered(entry.fullName).contains(needle) && !lowered(c->company()).contains(needle))
            continue;
        if (skipped < offset) {
            ++skipped;
            continue;
        }
        rows.push_back(contactRow(c, entry.fullName));
    }
    const qint64 n = qint64(rows.size());
    return jsonRowsText(std::move(rows), n);
}

MCPToolCallResult MCPToolHandlers::searchContactsAcrossEvents(const std::optional<JSONValue>& arguments)
{
    const Arguments args(arguments);
    const auto query = args.text("query");
    if (!query || query->isEmpty()) return requiredError("query");
    qint64 limit = 25;
    if (auto l = args.integer("limit"); l && *l >= 0) limit = std::min<qint64>(*l, 100);

    // Every contact of the store is looked at through the search index's
    // folded texts; only the hits are ordered by last name, and only as far
    // as the limit reaches.
    QString error;
    const QList<Contact*> contacts = context()->fetch(FetchDescriptor<Contact>{}, &error);
    if (!error.isEmpty()) return { QStringLiteral("[]"), false, 0 };
    const QList<Contact*> found = searchIndex_->contactsContaining(contacts, FoldedText(*query));

    struct Hit {
        QString lastName;
        qsizetype position; // store order, for ties
        Contact* contact;
    };
    std::vector<Hit> hits;
    hits.reserve(size_t(found.size()));
    for (qsizetype i = 0; i < found.size(); ++i) hits.push_back({ found[i]->lastName(), i, found[i] });
    const auto kept = hits.begin() + std::min<qint64>(limit, qint64(hits.size()));
    std::partial_sort(hits.begin(), kept, hits.end(), [](const Hit& a, const Hit& b) {
        const int c = compareText(a.lastName, b.lastName);
        return c != 0 ? c < 0 : a.position < b.position;
    });

    std::vector<Row> rows;
    rows.reserve(size_t(kept - hits.begin()));
    for (auto it = hits.begin(); it != kept; ++it) rows.push_back(contactSearchRow(it->contact));
    const qint64 n = qint64(rows.size());
    return jsonRowsText(std::move(rows), n);
}

// ---- contact detail ----

MCPToolCallResult MCPToolHandlers::getContact(const std::optional<JSONValue>& arguments)
{
    const auto id = Arguments(arguments).uuid("contact_id");
    if (!id) return requiredError("contact_id");
    Contact* c = fetchById<Contact>(*id);
    if (!c) return errorText(QStringLiteral("Contact not found"));

    Row row{
        { QStringLiteral("id"), JSONValue(uuidText(c->id())) },
        { QStringLiteral("first_name"), JSONValue(c->firstName()) },
        { QStringLiteral("last_name"), JSONValue(c->lastName()) },
        { QStringLiteral("company"), JSONValue(c->displayCompany()) },
        { QStringLiteral("status"), JSONValue(toRaw(c->statusValue())) },
        { QStringLiteral("source"), JSONValue(toRaw(c->sourceValue())) },
        { QStringLiteral("is_target"), JSONValue(c->isTarget()) },
        { QStringLiteral("is_favorite"), JSONValue(c->isFavorite()) },
    };
    const std::pair<QString, std::optional<QString>> texts[] = {
        { QStringLiteral("title"), c->title() },
        { QStringLiteral("email"), c->email() },
        { QStringLiteral("phone"), c->phone() },
        { QStringLiteral("linkedin_url"), c->linkedinURL() },
        { QStringLiteral("country"), c->country() },
        { QStringLiteral("city"), c->city() },
        { QStringLiteral("profile_image_url"), c->profileImageURL() },
        { QStringLiteral("why_meet"), c->whyMeet() },
        { QStringLiteral("approach_angle"), c->approachAngle() },
        { QStringLiteral("watch_outs"), c->watchOuts() },
        { QStringLiteral("who_they_are"), c->whoTheyAre() },
        { QStringLiteral("company_snapshot"), c->companySnapshot() },
        { QStringLiteral("person_talking_points"), c->personTalkingPoints() },
        { QStringLiteral("company_industry"), c->companyIndustry() },
        { QStringLiteral("company_size"), c->companySize() },
        { QStringLiteral("company_summary"), c->companySummary() },
        { QStringLiteral("company_website"), c->companyWebsite() },
        { QStringLiteral("company_hq"), c->companyHQ() },
        { QStringLiteral("company_revenue"), c->companyRevenue() },
        { QStringLiteral("company_type"), c->companyType() },
        { QStringLiteral("company_founded"), c->companyFounded() },
        { QStringLiteral("company_employee_count"), c->companyEmployeeCount() },
        { QStringLiteral("company_funding_total"), c->companyFundingTotal() },
        { QStringLiteral("company_funding_stage"), c->companyFundingStage() },
        { QStringLiteral("company_tags"), c->companyTags() },
        { QStringLiteral("company_linkedin_url"), c->companyLinkedInURL() },
        { QStringLiteral("verified_email"), c->verifiedEmail() },
        { QStringLiteral("verified_phone"), c->verifiedPhone() },
        { QStringLiteral("priority_tier"), c->priorityTier() },
        { QStringLiteral("ai_summary"), c->aiSummary() },
        { QStringLiteral("ai_action_plan"), c->aiActionPlan() },
        { QStringLiteral("ai_follow_up_priority"), c->aiFollowUpPriority() },
    };
    for (const auto& [key, value] : texts) putNonEmpty(row, key, value);
    if (auto r = c->interactionRating()) row.emplace(QStringLiteral("interaction_rating"), JSONValue(qint64(*r)));
    putDate(row, QStringLiteral("met_at"), c->metAt());
    putNonEmpty(row, QStringLiteral("owned_by"), c->ownedBy());
    putNonEmpty(row, QStringLiteral("captured_by"), c->capturedBy());
    const QStringList alsoMetBy = c->alsoMetBy();
    if (!alsoMetBy.isEmpty()) {
        JSONValue::Array names;
        for (const QString& n : alsoMetBy) names.push_back(JSONValue(n));
        row.emplace(QStringLiteral("also_met_by"), JSONValue(std::move(names)));
    }
    if (Event* e = c->event()) {
        row.emplace(QStringLiteral("event_id"), JSONValue(uuidText(e->id())));
        row.emplace(QStringLiteral("event_name"), JSONValue(e->name()));
    }
    return jsonText(JSONValue(std::move(row)), 1);
}

// ---- notes, transcripts, captures ----

MCPToolHandlers::Row MCPToolHandlers::noteRow(ContactNote* note) const
{
    const ContactNote::NoteType type = note->noteTypeValue();
    Row row{
        { QStringLiteral("id"), JSONValue(uuidText(note->id())) },
        { QStringLiteral("type"), JSONValue(toRaw(type)) },
        { QStringLiteral("created_at"), JSONValue(iso8601(note->createdAt())) },
        { QStringLiteral("updated_at"), JSONValue(iso8601(note->updatedAt())) },
    };
    switch (type) {
    case ContactNote::NoteType::text: putNonEmpty(row, QStringLiteral("content"), note->textContent()); break;
    case ContactNote::NoteType::voice: {
        const auto processed = note->transcriptionProcessed();
        putNonEmpty(row, QStringLiteral("transcript"), processed ? processed : note->transcriptionRaw());
        putNonEmpty(row, QStringLiteral("language"), note->transcriptionLanguage());
        break;
    }
    case ContactNote::NoteType::handwriting: {
        const auto cleaned = note->cleanedText();
        putNonEmpty(row, QStringLiteral("content"), cleaned ? cleaned : note->rawOCRText());
        break;
    }
    }
    putNonEmpty(row, QStringLiteral("created_by"), note->createdByName());
    return row;
}

MCPToolHandlers::Row MCPToolHandlers::captureRow(CaptureMedia* capture) const
{
    Row row{
        { QStringLiteral("id"), JSONValue(uuidText(capture->id())) },
        { QStringLiteral("capture_type"), JSONValue(toRaw(capture->captureTypeValue())) },
        { QStringLiteral("captured_at"), JSONValue(iso8601(capture->capturedAt())) },
        { QStringLiteral("image_file_name"), JSONValue(capture->imageFileName()) },
    };
    putNonEmpty(row, QStringLiteral("caption"), capture->caption());
    putNonEmpty(row, QStringLiteral("ocr_extracted_text"), capture->ocrExtractedText());
    if (Contact* c = capture->contact()) {
        row.emplace(QStringLiteral("contact_id"), JSONValue(uuidText(c->id())));
        row.emplace(QStringLiteral("contact_name"), JSONValue(c->fullName()));
    }
    return row;
}

MCPToolCallResult MCPToolHandlers::listNotes(const std::optional<JSONValue>& arguments)
{
    const auto id = Arguments(arguments).uuid("contact_id");
    if (!id) return requiredError("contact_id");
    Contact* contact = fetchById<Contact>(*id);
    if (!contact) return errorText(QStringLiteral("Contact not found"));
    QList<ContactNote*> notes = contact->notes();
    std::stable_sort(notes.begin(), notes.end(),
                     [](ContactNote* a, ContactNote* b) { return a->createdAt() > b->createdAt(); });
    std::vector<Row> rows;
    rows.reserve(notes.size());
    for (ContactNote* n : notes) rows.push_back(noteRow(n));
    const qint64 n = qint64(rows.size());
    return jsonRowsText(std::move(rows), n);
}

MCPToolCallResult MCPToolHandlers::listCaptures(const std::optional<JSONValue>& arguments)
{
    const auto id = Arguments(arguments).uuid("contact_id");
    if (!id) return requiredError("contact_id");
    Contact* contact = fetchById<Contact>(*id);
    if (!contact) return errorText(QStringLiteral("Contact not found"));
    QList<CaptureMedia*> captures = contact->captures();
    std::stable_sort(captures.begin(), captures.end(),
                     [](CaptureMedia* a, CaptureMedia* b) { return a->capturedAt() > b->capturedAt(); });
    std::vector<Row> rows;
    rows.reserve(captures.size());
    for (CaptureMedia* c : captures) rows.push_back(captureRow(c));
    const qint64 n = qint64(rows.size());
    return jsonRowsText(std::move(rows), n);
}

MCPToolCallResult MCPToolHandlers::getVoiceTranscript(const std::optional<JSONValue>& arguments)
{
    const auto id = Arguments(arguments).uuid("note_id");
    if (!id) return requiredError("note_id");
    ContactNote* note = fetchById<ContactNote>(*id);
    if (!note) return errorText(QStringLiteral("Note not found"));
    if (note->noteTypeValue() != ContactNote::NoteType::voice) return errorText(QStringLiteral("Note is not a voice note"));
    Row row{
        { QStringLiteral("id"), JSONValue(uuidText(note->id())) },
        { QStringLiteral("type"), JSONValue("voice") },
        { QStringLiteral("created_at"), JSONValue(iso8601(note->createdAt())) },
    };
    putNonEmpty(row, QStringLiteral("transcription_processed"), note->transcriptionProcessed());
    if (note->isAICleaned()) putIfSet(row, QStringLiteral("transcription_cleaned"), note->cleanedText());
    putNonEmpty(row, QStringLiteral("language"), note->transcriptionLanguage());
    if (Contact* c = note->contact()) {
        row.emplace(QStringLiteral("contact_id"), JSONValue(uuidText(c->id())));
        row.emplace(QStringLiteral("contact_name"), JSONValue(c->fullName()));
    }
    return jsonText(JSONValue(std::move(row)), 1);
}

// ---- opportunity, draft and report lists ----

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

MCPToolHandlers::Row MCPToolHandlers::draftRow(FollowUpDraft* d) const
{
    Row row{
        { QStringLiteral("id"), JSONValue(uuidText(d->id())) },
        { QStringLiteral("subject"), JSONValue(d->subject()) },
        { QStringLiteral("body"), JSONValue(d->body()) },
        { QStringLiteral("tone"), JSONValue(d->tone()) },
        { QStringLiteral("status"), JSONValue(d->status()) },
        { QStringLiteral("language"), JSONValue(d->language()) },
        { QStringLiteral("generated_at"), JSONValue(iso8601(d->generatedAt())) },
    };
    putDate(row, QStringLiteral("edited_at"), d->editedAt());
    if (Contact* c = d->contact()) {
        row.emplace(QStringLiteral("contact_id"), JSONValue(uuidText(c->id())));
        row.emplace(QStringLiteral("contact_name"), JSONValue(c->fullName()));
    }
    return row;
}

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

MCPToolCallResult MCPToolHandlers::listOpportunities(const std::optional<JSONValue>& arguments)
{
    const Arguments args(arguments);
    FetchDescriptor<Opportunity> d;
    d.sortBy.push_back(SortDescriptor<Opportunity>::by(&Opportunity::createdAt, SortOrder::Reverse));
    QString error;
    const QList<Opportunity*> all = context()->fetch(d, &error);
    if (!error.isEmpty()) return { QStringLiteral("[]"), false, 0 };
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
    return jsonRowsText(std::move(rows), n);
}

MCPToolCallResult MCPToolHandlers::listDrafts(const std::optional<JSONValue>& arguments)
{
    const Arguments args(arguments);
    FetchDescriptor<FollowUpDraft> d;
    d.sortBy.push_back(SortDescriptor<FollowUpDraft>::by(&FollowUpDraft::generatedAt, SortOrder::Reverse));
    QString error;
    const QList<FollowUpDraft*> all = context()->fetch(d, &error);
    if (!error.isEmpty()) return { QStringLiteral("[]"), false, 0 };
    const auto contactId = args.uuid("contact_id");
    const auto status = args.text("status");
    std::vector<Row> rows;
    for (FollowUpDraft* draft : all) {
        if (contactId && (!draft->contact() || draft->contact()->id() != *contactId)) continue;
        if (status && draft->status() != *status) continue;
        rows.push_back(draftRow(draft));
    }
    const qint64 n = qint64(rows.size());
    return jsonRowsText(std::move(rows), n);
}

MCPToolCallResult MCPToolHandlers::listReports(const std::optional<JSONValue>& arguments)
{
    const Arguments args(arguments);
    FetchDescriptor<SavedReport> d;
    d.sortBy.push_back(SortDescriptor<SavedReport>::by(&SavedReport::generatedAt, SortOrder::Reverse));
    QString error;
    const QList<SavedReport*> all = context()->fetch(d, &error);
    if (!error.isEmpty()) return { QStringLiteral("[]"), false, 0 };
    const auto eventId = args.uuid("event_id");
    std::vector<Row> rows;
    for (SavedReport* r : all) {
        if (eventId && (!r->event() || r->event()->id() != *eventId)) continue;
        rows.push_back(reportRow(r));
    }
    const qint64 n = qint64(rows.size());
    return jsonRowsText(std::move(rows), n);
}

// ---- write tools ----
//
// Every check runs before anything changes. A save that fails is undone in
// the context (the new record removed, the changed properties restored), so
// a failed call leaves no trace that a later save could store and a retry
// creates no duplicate.

MCPToolCallResult MCPToolHandlers::createNote(const std::optional<JSONValue>& arguments)
{
    const Arguments args(arguments);
    const auto contactId = args.uuid("contact_id");
    if (!contactId) return requiredError("contact_id");
    const auto text = args.text("text");
    if (!text || text->isEmpty()) return requiredError("text");
    Contact* contact = fetchById<Contact>(*contactId);
    if (!contact) return errorText(QStringLiteral("Contact not found"));

    ContactNote::NoteType type = ContactNote::NoteType::text;
    if (auto t = args.text("type"))
        if (auto parsed = fromRaw<ContactNote::NoteType>(*t)) type = *parsed;

    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto* note = new ContactNote(QUuid::createUuid(), QUuid::createUuid(), contact, now, now, type, *text);
    // Written on this Mac: signed with the display name (when set) and this Mac's device.
    const QString author = AppSettings::shared().displayName();
    if (!author.isEmpty()) note->setCreatedByName(author);
    note->setCreatedByDeviceID(deviceIdentifier());
    const QUuid noteId = note->id();
    context()->insert(note);
    QString error;
    if (!context()->save(&error)) {
        context()->remove(note);
        return errorText(QStringLiteral("Failed to save note: ") + error);
    }
    return jsonText(JSONValue(Row{ { QStringLiteral("success"), JSONValue(true) },
                                   { QStringLiteral("noteId"), JSONValue(uuidText(noteId)) } }),
                    1);
}

MCPToolCallResult MCPToolHandlers::updateContactStatus(const std::optional<JSONValue>& arguments)
{
    const Arguments args(arguments);
    const auto contactId = args.uuid("contact_id");
    if (!contactId) return requiredError("contact_id");
    const auto statusText = args.text("status");
    if (!statusText) return requiredError("status");
    const auto status = fromRaw<Contact::MeetingStatus>(*statusText);
    if (!status) return errorText(QStringLiteral("Invalid status. Use: met, notMet, declined, noShow"));
    Contact* contact = fetchById<Contact>(*contactId);
    if (!contact) return errorText(QStringLiteral("Contact not found"));
    const auto rating = args.integer("rating");
    if (rating && (*rating < 1 || *rating > 5)) return errorText(QStringLiteral("rating must be between 1 and 5"));

    const QString oldStatus = contact->status();
    const auto oldMetAt = contact->metAt();
    const auto oldRating = contact->interactionRating();
    contact->setStatusValue(*status);
    if (*status == Contact::MeetingStatus::met && !oldMetAt) contact->setMetAt(QDateTime::currentDateTimeUtc());
    if (rating) contact->setInteractionRating(int(*rating));
    QString error;
    if (!context()->save(&error)) {
        contact->setStatus(oldStatus);
        contact->setMetAt(oldMetAt);
        contact->setInteractionRating(oldRating);
        return errorText(QStringLiteral("Failed to save contact: ") + error);
    }
    Row row{ { QStringLiteral("success"), JSONValue(true) },
             { QStringLiteral("status"), JSONValue(toRaw(contact->statusValue())) } };
    if (auto r = contact->interactionRating()) row.emplace(QStringLiteral("rating"), JSONValue(qint64(*r)));
    return jsonText(JSONValue(std::move(row)), 1);
}

MCPToolCallResult MCPToolHandlers::createOpportunity(const std::optional<JSONValue>& arguments)
{
    const Arguments args(arguments);
    const auto eventId = args.uuid("event_id");
    if (!eventId) return requiredError("event_id");
    const auto title = args.text("title");
    if (!title || title->isEmpty()) return requiredError("title");
    const auto companyName = args.text("company_name");
    if (!companyName || companyName->isEmpty()) return requiredError("company_name");
    Event* event = fetchById<Event>(*eventId);
    if (!event) return errorText(QStringLiteral("Event not found"));

    auto* opportunity = new Opportunity(*title, *companyName, event);
    opportunity->setCurrency(args.text("currency").value_or(QStringLiteral("EUR")));
    opportunity->setStage(args.text("stage").value_or(QStringLiteral("Exploring")));
    opportunity->setValue(args.number("value"));
    opportunity->setNotes(args.text("notes"));
    const QUuid opportunityId = opportunity->id();
    context()->insert(opportunity);
    QString error;
    if (!context()->save(&error)) {
        context()->remove(opportunity);
        return errorText(QStringLiteral("Failed to save opportunity: ") + error);
    }
    return jsonText(JSONValue(Row{ { QStringLiteral("success"), JSONValue(true) },
                                   { QStringLiteral("opportunityId"), JSONValue(uuidText(opportunityId)) } }),
                    1);
}

MCPToolCallResult MCPToolHandlers::updateOpportunity(const std::optional<JSONValue>& arguments)
{
    const Arguments args(arguments);
    const auto id = args.uuid("opportunity_id");
    if (!id) return requiredError("opportunity_id");
    Opportunity* o = fetchById<Opportunity>(*id);
    if (!o) return errorText(QStringLiteral("Opportunity not found"));

    const QString oldTitle = o->title();
    const auto oldValue = o->value();
    const QString oldStage = o->stage();
    const auto oldNotes = o->notes();
    const QString oldNextStep = o->nextStep();
    const QDateTime oldUpdatedAt = o->updatedAt();
    if (auto t = args.text("title")) o->setTitle(*t);
    if (auto v = args.number("value")) o->setValue(*v);
    if (auto s = args.text("stage")) o->setStage(*s);
    if (auto n = args.text("notes")) o->setNotes(*n);
    if (auto s = args.text("next_step")) o->setNextStep(*s);
    o->setUpdatedAt(QDateTime::currentDateTimeUtc());
    QString error;
    if (!context()->save(&error)) {
        o->setTitle(oldTitle);
        o->setValue(oldValue);
        o->setStage(oldStage);
        o->setNotes(oldNotes);
        o->setNextStep(oldNextStep);
        o->setUpdatedAt(oldUpdatedAt);
        return errorText(QStringLiteral("Failed to save opportunity: ") + error);
    }
    return jsonText(JSONValue(Row{ { QStringLiteral("success"), JSONValue(true) } }), 1);
}

} // namespace qm
