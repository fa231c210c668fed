// The contact lists: list_contacts (in list order, cached per event) and
// search_contacts across all events.
#include "mcp/MCPToolHandlers.h"

#include "mcp/MCPToolConventions.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "platform/UuidText.h"
#include "platform/json/JsonWriter.h"
#include "platform/store/ModelContext.h"
#include "services/FoldedText.h"
#include "services/SearchIndex.h"

#include <QSet>
#include <algorithm>
#include <limits>

namespace qm {

using namespace detail;

namespace {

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

// The columns a list_contacts row reads, projected from the store.
struct ListRowColumns {
    Projection<Contact> projection;
    ProjectedColumn<Contact> company = projection.add(Contact::companyKey);
    ProjectedColumn<Contact> hq = projection.add(Contact::companyHQKey);
    ProjectedColumn<Contact> industry = projection.add(Contact::companyIndustryKey);
    ProjectedColumn<Contact> size = projection.add(Contact::companySizeKey);
    ProjectedColumn<Contact> crm = projection.add(Contact::crmPushedToKey);
    ProjectedColumn<Contact> email = projection.add(Contact::emailKey);
    ProjectedColumn<Contact> id = projection.add(Contact::idKey);
    ProjectedColumn<Contact> rating = projection.add(Contact::interactionRatingKey);
    ProjectedColumn<Contact> favorite = projection.add(Contact::isFavoriteKey);
    ProjectedColumn<Contact> target = projection.add(Contact::isTargetKey);
    ProjectedColumn<Contact> status = projection.add(Contact::statusKey);
    ProjectedColumn<Contact> title = projection.add(Contact::titleKey);
};
const ListRowColumns& listRowColumns()
{
    static const ListRowColumns columns;
    return columns;
}

// The row of a contact in list_contacts, written member by member in key
// order from its projected values.
void writeContactRow(JsonWriter& w, const ProjectedRow& row, const QString& fullName)
{
    const ListRowColumns& c = listRowColumns();
    w.beginObject();
    w.member(QLatin1StringView("company"), QStringView(companyShown(row.text(c.company))));
    w.memberIfNotEmpty(QLatin1StringView("company_hq"), row.optionalText(c.hq));
    w.memberIfNotEmpty(QLatin1StringView("company_industry"), row.optionalText(c.industry));
    w.memberIfNotEmpty(QLatin1StringView("company_size"), row.optionalText(c.size));
    w.memberIfNotEmpty(QLatin1StringView("crm_pushed_to"), row.optionalText(c.crm));
    w.memberIfSet(QLatin1StringView("email"), row.optionalText(c.email));
    w.member(QLatin1StringView("id"), QStringView(uuidText(row.value(c.id).toUuid())));
    if (!row.isNil(c.rating)) w.member(QLatin1StringView("interaction_rating"), row.integer(c.rating));
    w.member(QLatin1StringView("is_favorite"), row.boolean(c.favorite));
    w.member(QLatin1StringView("is_target"), row.boolean(c.target));
    w.member(QLatin1StringView("name"), QStringView(fullName));
    const auto status = fromRaw<Contact::MeetingStatus>(row.text(c.status)).value_or(Contact::MeetingStatus::notMet);
    w.member(QLatin1StringView("status"), QStringView(toRaw(status)));
    w.memberIfSet(QLatin1StringView("title"), row.optionalText(c.title));
    w.endObject();
}

// The columns a search_contacts row reads, projected from the store.
struct SearchRowColumns {
    Projection<Contact> projection;
    ProjectedColumn<Contact> id = projection.add(Contact::idKey);
    ProjectedColumn<Contact> first = projection.add(Contact::firstNameKey);
    ProjectedColumn<Contact> last = projection.add(Contact::lastNameKey);
    ProjectedColumn<Contact> company = projection.add(Contact::companyKey);
    ProjectedColumn<Contact> email = projection.add(Contact::emailKey);
    ProjectedColumn<Contact> event = projection.add(Contact::eventKey);
    ProjectedColumn<Contact> rating = projection.add(Contact::interactionRatingKey);
    ProjectedColumn<Contact> target = projection.add(Contact::isTargetKey);
    ProjectedColumn<Contact> status = projection.add(Contact::statusKey);
    ProjectedColumn<Contact> title = projection.add(Contact::titleKey);
};
const SearchRowColumns& searchRowColumns()
{
    static const SearchRowColumns columns;
    return columns;
}

// The row of a contact in search_contacts, with its event, written from its
// projected values.
void writeContactSearchRow(JsonWriter& w, const ProjectedRow& row, Event* e)
{
    const SearchRowColumns& c = searchRowColumns();
    w.beginObject();
    const QString company = row.text(c.company);
    w.member(QLatin1StringView("company"), company.isEmpty() ? QStringLiteral("Unknown Company") : company);
    w.memberIfSet(QLatin1StringView("email"), row.optionalText(c.email));
    if (e) {
        w.member(QLatin1StringView("event_id"), QStringView(uuidText(e->id())));
        w.member(QLatin1StringView("event_name"), QStringView(e->name()));
    }
    w.member(QLatin1StringView("id"), QStringView(uuidText(row.value(c.id).toUuid())));
    if (!row.isNil(c.rating)) w.member(QLatin1StringView("interaction_rating"), row.integer(c.rating));
    w.member(QLatin1StringView("is_target"), row.boolean(c.target));
    w.member(QLatin1StringView("name"), QStringView(Contact::fullNameOf(row.text(c.first), row.text(c.last))));
    const auto status = fromRaw<Contact::MeetingStatus>(row.text(c.status)).value_or(Contact::MeetingStatus::notMet);
    w.member(QLatin1StringView("status"), QStringView(toRaw(status)));
    w.memberIfSet(QLatin1StringView("title"), row.optionalText(c.title));
    w.endObject();
}

} // namespace

std::shared_ptr<const std::vector<MCPToolHandlers::ListedContact>> MCPToolHandlers::contactOrder(Event* event, QString* error)
{
    auto it = contactOrders_.find(event);
    if (it != contactOrders_.end()) return *it;
    struct Entry {
        int rank;
        QString sortName; // canonically composed
        ListedContact listed;
    };
    std::vector<Entry> entries;
    FetchDescriptor<Contact> d;
    d.where = Contact::eventKey == event;
    Projection<Contact> columns;
    const auto first = columns.add(Contact::firstNameKey);
    const auto last = columns.add(Contact::lastNameKey);
    const auto rankColumn = columns.add(Contact::rankKey);
    const auto company = columns.add(Contact::companyKey);
    const auto status = columns.add(Contact::statusKey);
    const auto target = columns.add(Contact::isTargetKey);
    const bool read = context()->project(d, columns,
                       [&](const ProjectedRow& row) {
                           QString name = Contact::fullNameOf(row.text(first), row.text(last));
                           QString sortName = isAscii(name) ? name : name.normalized(QString::NormalizationForm_C);
                           const int rank = row.isNil(rankColumn) ? std::numeric_limits<int>::max() : int(row.integer(rankColumn));
                           entries.push_back({ rank, std::move(sortName),
                                               { row.key(), std::move(name), row.text(company), row.text(status),
                                                 row.boolean(target), {} } });
                       }, error);
    if (!read) return nullptr; // a list cut short is neither kept nor shown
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

MCPToolOutput MCPToolHandlers::listContacts(const std::optional<JSONValue>& arguments)
{
    const Arguments args(arguments);
    const auto id = args.uuid("event_id");
    if (!id) return missing("event_id");
    Event* event = fetchById<Event>(*id);
    if (!event) return failure(QStringLiteral("Event not found"));

    const auto status = args.text("status");
    const auto isTarget = args.boolean("is_target");
    const auto query = args.text("query");
    const QString needle = query && !query->isEmpty() ? lowered(*query) : QString();

    qint64 offset = args.integer("offset").value_or(0);
    if (offset < 0) offset = 0;
    qint64 limit = 100;
    if (auto l = args.integer("limit"); l && *l >= 0) limit = std::min<qint64>(*l, 500);

    // Rows another connection added or deleted are not named by the
    // context's notices: the kept orders (and their rows) go with them.
    if (const qint64 unannounced = context()->unannouncedChanges(); unannounced != ordersUnannounced_) {
        contactOrders_.clear();
        ordersUnannounced_ = unannounced;
    }

    // The filters keep the list order, so the page is found by walking the
    // ordered list until it is full. Rows are written as they are found.
    MCPToolOutput out;
    out.text.reserve(qsizetype(std::min<qint64>(limit, 100)) * 320 + 2);
    out.text.append('[');
    // Held here: the cache may be dropped meanwhile.
    std::shared_ptr<const std::vector<ListedContact>> ordered;
    std::vector<const ListedContact*> page;
    QSet<qint64> gone;
    // A row gone from the store between the reading of the order and of the
    // rows would leave the page short while more contacts follow, and the
    // offset counting a contact that is no more: the order is then read
    // again, and the page found anew in it.
    constexpr int readsOfTheOrder = 3;
    for (int read = 1;; ++read) {
        QString error;
        ordered = contactOrder(event, &error);
        if (!ordered) return storeUnreadable(error);
        page.clear();
        gone.clear();
        qint64 skipped = 0;
        std::vector<qint64> unwritten;
        for (const ListedContact& entry : *ordered) {
            if (qint64(page.size()) >= limit) break;
            if (status && entry.status != *status) continue;
            if (isTarget && entry.isTarget != *isTarget) continue;
            if (!needle.isEmpty() && !lowered(entry.fullName).contains(needle) && !lowered(entry.company).contains(needle))
                continue;
            if (skipped < offset) {
                ++skipped;
                continue;
            }
            page.push_back(&entry);
            if (entry.row.isEmpty() || entry.rowPlacement != placement_) unwritten.push_back(entry.key);
        }
        if (unwritten.empty()) break;
        // A row is written once, from the store's values, and copied on every
        // later call, until the list order (and with it this text) is dropped
        // by a change.
        QHash<qint64, const ListedContact*> byKey;
        for (const ListedContact* entry : page) byKey.insert(entry->key, entry);
        for (qint64 key : unwritten) gone.insert(key);
        context()->projectKeys<Contact>(std::move(unwritten), listRowColumns().projection, [&](const ProjectedRow& row) {
            const ListedContact* entry = byKey.value(row.key());
            gone.remove(row.key());
            entry->row.clear();
            entry->rowPlacement = placement_;
            JsonWriter w(entry->row, placement_);
            writeContactRow(w, row, entry->fullName);
        }, &error);
        if (!error.isEmpty()) return storeUnreadable(error);
        if (gone.isEmpty()) break;
        contactOrders_.remove(event);
        if (read == readsOfTheOrder) break;
    }
    for (const ListedContact* entry : page) {
        if (gone.contains(entry->key)) continue; // deleted again and again meanwhile
        if (out.count > 0) out.text.append(',');
        out.text.append(entry->row);
        ++out.count;
    }
    out.text.append(']');
    return out;
}

MCPToolOutput MCPToolHandlers::searchContactsAcrossEvents(const std::optional<JSONValue>& arguments)
{
    const Arguments args(arguments);
    const auto query = args.text("query");
    if (!query || query->isEmpty()) return missing("query");
    qint64 limit = 25;
    if (auto l = args.integer("limit"); l && *l >= 0) limit = std::min<qint64>(*l, 100);

    // Every contact of the store is looked at through the search index's
    // folded texts; only the hits are ordered by last name, and only as far
    // as the limit reaches. The rows of the page are then read from the
    // store as plain values, without record objects.
    std::vector<SearchIndex::ContactMatch> hits = searchIndex_->contactsContaining(context(), FoldedText(*query));
    const auto kept = hits.begin() + std::min<qint64>(limit, qint64(hits.size()));
    std::partial_sort(hits.begin(), kept, hits.end(), [](const SearchIndex::ContactMatch& a, const SearchIndex::ContactMatch& b) {
        const int c = compareText(a.lastName, b.lastName);
        return c != 0 ? c < 0 : a.key < b.key; // store order for ties
    });
    hits.erase(kept, hits.end());

    MCPToolOutput out;
    out.count = qint64(hits.size());
    out.text.reserve(qsizetype(out.count) * 320 + 2);
    out.text.append('[');
    if (!hits.empty()) {
        QList<QUuid> ids;
        ids.reserve(qsizetype(hits.size()));
        for (const auto& h : hits) ids.append(h.id);
        FetchDescriptor<Contact> d;
        d.where = Contact::idKey.in(ids);
        // Rows come in key order: each is written to its place in the page.
        QHash<qint64, QByteArray> written;
        written.reserve(qsizetype(hits.size()));
        QHash<qint64, Event*> events;
        QString error;
        context()->project(d, searchRowColumns().projection, [&](const ProjectedRow& row) {
            const qint64 eventKey = row.relatedKey(searchRowColumns().event);
            auto e = events.find(eventKey);
            if (e == events.end()) e = events.insert(eventKey, eventKey ? context()->record<Event>(eventKey) : nullptr);
            QByteArray& text = written[row.key()];
            JsonWriter one(text, placement_);
            writeContactSearchRow(one, row, *e);
        }, &error);
        if (!error.isEmpty()) return storeUnreadable(error);
        bool first = true;
        for (const auto& h : hits) {
            auto it = written.constFind(h.key);
            if (it == written.cend()) continue;
            if (!first) out.text.append(',');
            out.text.append(*it);
            first = false;
        }
    }
    out.text.append(']');
    return out;
}

} // namespace qm
