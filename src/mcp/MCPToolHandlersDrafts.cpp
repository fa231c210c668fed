// list_drafts: the drafts newest first, each row written straight into the
// answer's text from projected values.
#include "mcp/MCPToolHandlers.h"

#include "mcp/MCPToolConventions.h"
#include "model/Contact.h"
#include "model/FollowUpDraft.h"
#include "platform/UuidText.h"
#include "platform/json/JsonWriter.h"
#include "platform/store/ModelContext.h"

#include <algorithm>
#include <limits>

namespace qm {

using namespace detail;

namespace {

// The columns a list_drafts row reads, projected from the store.
struct DraftRowColumns {
    Projection<FollowUpDraft> projection;
    ProjectedColumn<FollowUpDraft> body = projection.add(FollowUpDraft::bodyKey);
    ProjectedColumn<FollowUpDraft> editedAt = projection.add(FollowUpDraft::editedAtKey);
    ProjectedColumn<FollowUpDraft> generatedAt = projection.add(FollowUpDraft::generatedAtKey);
    ProjectedColumn<FollowUpDraft> id = projection.add(FollowUpDraft::idKey);
    ProjectedColumn<FollowUpDraft> language = projection.add(FollowUpDraft::languageKey);
    ProjectedColumn<FollowUpDraft> status = projection.add(FollowUpDraft::statusKey);
    ProjectedColumn<FollowUpDraft> subject = projection.add(FollowUpDraft::subjectKey);
    ProjectedColumn<FollowUpDraft> tone = projection.add(FollowUpDraft::toneKey);
    ProjectedColumn<FollowUpDraft> contact = projection.add(FollowUpDraft::contactKey);
};
const DraftRowColumns& draftRowColumns()
{
    static const DraftRowColumns columns;
    return columns;
}

// A draft's contact as its row names it.
struct DraftContact {
    QString id;
    QString name;
};

// A draft's row, written into one buffer with the others in the order they
// were read: its members in key order but the contact's, which go in at
// split once the contacts' names are known.
struct WrittenDraft {
    qint64 generatedAt;
    qint64 key;
    qint64 contact;
    qsizetype begin; // in the buffer
    qsizetype split;
    qsizetype end;
};

void writeDraftRow(QByteArray& buffer, WrittenDraft& out, const ProjectedRow& r, JsonText::Placement placement)
{
    const DraftRowColumns& c = draftRowColumns();
    // Room ahead, so that the row's texts are appended without moving the buffer.
    const QString body = r.text(c.body);
    const qsizetype room = 3 * body.size() + 1024;
    if (buffer.capacity() - buffer.size() < room) buffer.reserve(std::max(buffer.capacity() * 2, buffer.size() + room + 65536));
    out.begin = buffer.size();
    JsonWriter w(buffer, placement);
    w.beginObject();
    w.member(QLatin1StringView("body"), QStringView(body));
    out.split = buffer.size();
    if (const auto edited = r.date(c.editedAt); edited && edited->isValid())
        w.member(QLatin1StringView("edited_at"), QStringView(MCPToolHandlers::iso8601(*edited)));
    w.member(QLatin1StringView("generated_at"),
             QStringView(MCPToolHandlers::iso8601(r.date(c.generatedAt).value_or(QDateTime()))));
    w.member(QLatin1StringView("id"), QStringView(uuidText(r.value(c.id).toUuid())));
    w.member(QLatin1StringView("language"), QStringView(r.text(c.language)));
    w.member(QLatin1StringView("status"), QStringView(r.text(c.status)));
    w.member(QLatin1StringView("subject"), QStringView(r.text(c.subject)));
    w.member(QLatin1StringView("tone"), QStringView(r.text(c.tone)));
    w.endObject();
    out.end = buffer.size();
}

void writeContactMembers(QByteArray& out, const DraftContact& c, JsonText::Placement placement)
{
    JsonWriter w(out, placement);
    w.member(QLatin1StringView("contact_id"), QStringView(c.id));
    w.member(QLatin1StringView("contact_name"), QStringView(c.name));
}

} // namespace

// The drafts stream from the store in key order, each row written once into
// one buffer as it is read; they are then put in the list's order (newest
// generatedAt first, store order among equals) in memory, their contacts'
// names read by key, and the answer joined from the written rows. No record
// object is made, and the buffer goes when the answer is made.
MCPToolOutput MCPToolHandlers::listDrafts(const std::optional<JSONValue>& arguments)
{
    const Arguments args(arguments);
    FetchDescriptor<FollowUpDraft> d;
    if (const auto contactId = args.uuid("contact_id")) {
        Contact* contact = fetchById<Contact>(*contactId);
        if (!contact) return rowsOutput({}, 0);
        d.where = FollowUpDraft::contactKey == contact;
    }
    if (const auto status = args.text("status")) d.where = d.where && FollowUpDraft::statusKey == *status;
    QString error;
    std::vector<WrittenDraft> rows;
    QByteArray written;
    const DraftRowColumns& c = draftRowColumns();
    context()->project(d, c.projection, [&](const ProjectedRow& r) {
        WrittenDraft& row = rows.emplace_back();
        row.generatedAt = r.isNil(c.generatedAt) ? std::numeric_limits<qint64>::min() : r.integer(c.generatedAt);
        row.key = r.key();
        row.contact = r.relatedKey(c.contact);
        writeDraftRow(written, row, r, placement_);
    }, &error);
    if (!error.isEmpty()) return storeUnreadable(error);
    std::sort(rows.begin(), rows.end(), [](const WrittenDraft& a, const WrittenDraft& b) {
        return a.generatedAt != b.generatedAt ? a.generatedAt > b.generatedAt : a.key < b.key;
    });

    QHash<qint64, DraftContact> contacts;
    std::vector<qint64> contactKeys;
    contactKeys.reserve(rows.size());
    for (const WrittenDraft& row : rows)
        if (row.contact != 0) contactKeys.push_back(row.contact);
    Projection<Contact> named;
    const auto id = named.add(Contact::idKey);
    const auto firstName = named.add(Contact::firstNameKey);
    const auto lastName = named.add(Contact::lastNameKey);
    context()->projectKeys<Contact>(std::move(contactKeys), named, [&](const ProjectedRow& r) {
        contacts.insert(r.key(), { uuidText(r.value(id).toUuid()), Contact::fullNameOf(r.text(firstName), r.text(lastName)) });
    }, &error);
    if (!error.isEmpty()) return storeUnreadable(error);

    MCPToolOutput out;
    out.text.reserve(written.size() + qsizetype(rows.size()) * 160 + 2);
    out.text.append('[');
    for (const WrittenDraft& row : rows) {
        if (out.count > 0) out.text.append(',');
        out.text.append(written.constData() + row.begin, row.split - row.begin);
        if (const auto c = contacts.constFind(row.contact); c != contacts.cend()) {
            out.text.append(',');
            writeContactMembers(out.text, *c, placement_);
        }
        out.text.append(written.constData() + row.split, row.end - row.split);
        ++out.count;
    }
    out.text.append(']');
    return out;
}

} // namespace qm
