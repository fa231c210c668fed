#include "services/AllDataExport.h"

#include "model/CaptureMedia.h"
#include "model/Contact.h"
#include "model/ContactNote.h"
#include "model/Event.h"
#include "model/FollowUpDraft.h"
#include "model/Opportunity.h"
#include "model/OpportunityStakeholder.h"
#include "model/SavedReport.h"
#include "model/Schema.h"
#include "platform/StagedFile.h"
#include "platform/UuidText.h"
#include "platform/json/IndentedJsonWriter.h"
#include "platform/store/StoreFile.h"
#include "services/StoreSnapshot.h"

#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <sqlite3.h>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#endif

namespace qm {

namespace {

// One member of a record's object: a stored column of its row, or an array
// of related records that the export adds.
struct Member {
    QByteArray key;
    Kind kind = Kind::Text;
    int column = -1; // in the row's statement; -1 for an added array
    std::function<bool(qint64 key)> array;
};

// What a record type is written as: the columns its rows are read with and
// its members in the order QJsonObject keeps them (ascending keys).
struct Shape {
    const EntityDescription* entity = nullptr;
    QString select; // "SELECT t.Z_PK, … FROM "Type" t"
    std::vector<Member> members;
};

QString idOfTarget(const PropertyDescription& p)
{
    const QString column = QStringLiteral("t.") + StoreFile::quoted(p.name);
    if (!p.target || !p.target->property(QStringLiteral("id"))) return QStringLiteral("NULL");
    return QStringLiteral("(SELECT \"id\" FROM %1 WHERE Z_PK = %2)").arg(StoreFile::quoted(p.target->name), column);
}

// Every stored attribute under its property name and every to-one end as
// "<name>ID" (the id of the record it points at), then the added arrays; an
// added array replaces a stored member of its name, as QJsonObject::insert does.
Shape shapeOf(const EntityDescription& e, std::vector<std::pair<const char*, std::function<bool(qint64)>>> arrays)
{
    Shape s;
    s.entity = &e;
    QStringList select{ QStringLiteral("t.Z_PK") };
    for (const PropertyDescription& p : e.properties) {
        if (p.kind == Kind::ToMany) continue;
        Member m;
        m.kind = p.kind;
        m.column = int(select.size());
        if (p.kind == Kind::ToOne) {
            m.key = (p.name + QStringLiteral("ID")).toLatin1();
            select << idOfTarget(p);
        } else {
            m.key = p.name.toLatin1();
            select << QStringLiteral("t.") + StoreFile::quoted(p.name);
        }
        s.members.push_back(std::move(m));
    }
    for (auto& [name, write] : arrays) {
        const QByteArray key(name);
        std::erase_if(s.members, [&](const Member& m) { return m.key == key; });
        s.members.push_back(Member{ key, Kind::ToMany, -1, std::move(write) });
    }
    std::sort(s.members.begin(), s.members.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
    s.select = QStringLiteral("SELECT %1 FROM %2 t").arg(select.join(QStringLiteral(", ")), StoreFile::quoted(e.name));
    return s;
}

QString column(const EntityDescription& e, int property) { return QStringLiteral("t.") + StoreFile::quoted(e.properties[size_t(property)].name); }

// Whether the record a to-one column of t points at is stored.
QString linked(const EntityDescription& e, int property)
{
    const PropertyDescription& p = e.properties[size_t(property)];
    return QStringLiteral("EXISTS (SELECT 1 FROM %1 WHERE Z_PK = %2)").arg(StoreFile::quoted(p.target->name), column(e, property));
}

// Whether t is a row of e whose to-one column points at no stored record.
// Asked of the keys in the index of that column, so that the rows of the
// table are read only for the records that match.
QString loose(const EntityDescription& e, int property)
{
    const PropertyDescription& p = e.properties[size_t(property)];
    return QStringLiteral("t.Z_PK IN (SELECT x.Z_PK FROM %1 x WHERE NOT EXISTS (SELECT 1 FROM %2 WHERE Z_PK = x.%3))")
        .arg(StoreFile::quoted(e.name), StoreFile::quoted(p.target->name), StoreFile::quoted(p.name));
}

// The length of a date as Qt::ISODateWithMs writes it in UTC.
constexpr int isoDateLength = 24;

// A date of the years 1 to 9999 (milliseconds since 1970 in UTC) as
// QDateTime writes it with Qt::ISODateWithMs: "2024-05-01T09:30:00.000Z";
// false for any other, which QDateTime writes in a form of its own.
bool isoDate(qint64 msecs, char* out)
{
    constexpr qint64 msecsPerDay = 86400000;
    constexpr qint64 first = -62135596800000LL;  // 0001-01-01T00:00:00.000Z
    constexpr qint64 last = 253402300799999LL;   // 9999-12-31T23:59:59.999Z
    if (msecs < first || msecs > last) return false;
    qint64 days = msecs / msecsPerDay;
    qint64 inDay = msecs % msecsPerDay;
    if (inDay < 0) {
        inDay += msecsPerDay;
        --days;
    }
    // The civil date of a day count (proleptic Gregorian calendar, eras of 400 years).
    const qint64 z = days + 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    const int year = int(yoe + era * 400 + (month <= 2 ? 1 : 0));
    const auto digits = [&out](int at, int value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            out[at + i] = char('0' + value % 10);
            value /= 10;
        }
    };
    const int ms = int(inDay % 1000);
    const int secs = int(inDay / 1000);
    digits(0, year, 4);
    out[4] = '-';
    digits(5, month, 2);
    out[7] = '-';
    digits(8, day, 2);
    out[10] = 'T';
    digits(11, secs / 3600, 2);
    out[13] = ':';
    digits(14, secs / 60 % 60, 2);
    out[16] = ':';
    digits(17, secs % 60, 2);
    out[19] = '.';
    digits(20, ms, 3);
    out[23] = 'Z';
    return true;
}

// Whether a stored id is already in the form uuidText() writes (36
// characters, upper-case hexadecimal digits in groups of 8-4-4-4-12).
bool isUuidText(QByteArrayView id)
{
    if (id.size() != 36) return false;
    for (int i = 0; i < 36; ++i) {
        const char c = id[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

// Hands each item of a stored list of texts to item when the list is a JSON
// array of strings of printable ASCII without escapes (as the store writes
// most lists); false, having handed nothing, for any other text.
template<typename Item>
bool plainTextList(QByteArrayView json, const Item& item)
{
    const char* p = json.data();
    const char* const end = p + json.size();
    const auto space = [&] {
        while (p != end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
    };
    // First only looked at, so that nothing is handed for a list that is not plain.
    for (int pass = 0; pass < 2; ++pass) {
        p = json.data();
        space();
        if (p == end || *p++ != '[') return false;
        space();
        if (p != end && *p == ']') {
            ++p;
        } else {
            for (;;) {
                if (p == end || *p++ != '"') return false;
                const char* const start = p;
                while (p != end && *p != '"') {
                    const auto c = static_cast<unsigned char>(*p);
                    if (c < 0x20 || c >= 0x7f || c == '\\') return false;
                    ++p;
                }
                if (p == end) return false;
                if (pass == 1) item(QByteArrayView(start, p - start));
                ++p;
                space();
                if (p == end) return false;
                if (*p == ']') {
                    ++p;
                    break;
                }
                if (*p++ != ',') return false;
                space();
            }
        }
        space();
        if (p != end) return false;
    }
    return true;
}

// The export's bytes handed straight to the file written beside its place:
// a write that the system refuses stops the export with its words.
class StagedDevice final : public QIODevice {
public:
    explicit StagedDevice(StagedFile& file) : file_(file) { QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        if (file_.append(QByteArrayView(data, size))) return size;
        setErrorString(file_.errorString());
        return -1;
    }

private:
    StagedFile& file_;
};

class Exporter {
public:
    Exporter(StoreFile& file, IndentedJsonWriter& out, AllDataExport::Progress& progress, const std::function<bool()>& stop)
        : file_(file), out_(out), progress_(progress), stop_(stop)
    {
        // The statement is put together when it is first run: the shapes
        // are filled in below.
        const auto children = [this](const Shape* shape, QString where) {
            return [this, shape, where, sql = QString()](qint64 key) mutable {
                if (sql.isEmpty()) sql = shape->select + QLatin1Char(' ') + where;
                return rowsOf(*shape, sql, { key });
            };
        };
        const EntityDescription& c = Contact::entity();
        const EntityDescription& d = FollowUpDraft::entity();
        note_ = shapeOf(ContactNote::entity(), {});
        capture_ = shapeOf(CaptureMedia::entity(), {});
        stakeholder_ = shapeOf(OpportunityStakeholder::entity(), {});
        draft_ = shapeOf(d, {});
        report_ = shapeOf(SavedReport::entity(), {});
        contact_ = shapeOf(c, {
            { "captures", children(&capture_, QStringLiteral("WHERE %1 = ? ORDER BY t.Z_PK").arg(column(CaptureMedia::entity(), CaptureMedia::P_contact))) },
            { "notes", children(&note_, QStringLiteral("WHERE %1 = ? ORDER BY t.Z_PK").arg(column(ContactNote::entity(), ContactNote::P_contact))) },
        });
        opportunity_ = shapeOf(Opportunity::entity(), {
            { "stakeholders", children(&stakeholder_, QStringLiteral("WHERE %1 = ? ORDER BY t.Z_PK").arg(column(OpportunityStakeholder::entity(), OpportunityStakeholder::P_opportunity))) },
        });
        // An event's drafts: those of its contacts, contact by contact.
        const QString draftsOfEvent = QStringLiteral("JOIN %1 c ON c.Z_PK = %2 WHERE c.%3 = ? ORDER BY c.Z_PK, t.Z_PK")
                                          .arg(StoreFile::quoted(c.name), column(d, FollowUpDraft::P_contact),
                                               StoreFile::quoted(c.properties[size_t(Contact::P_event)].name));
        event_ = shapeOf(Event::entity(), {
            { "contacts", children(&contact_, QStringLiteral("WHERE %1 = ? ORDER BY t.Z_PK").arg(column(c, Contact::P_event))) },
            { "drafts", children(&draft_, draftsOfEvent) },
            { "opportunities", children(&opportunity_, QStringLiteral("WHERE %1 = ? ORDER BY t.Z_PK").arg(column(Opportunity::entity(), Opportunity::P_event))) },
            { "reports", children(&report_, QStringLiteral("WHERE %1 = ? ORDER BY t.Z_PK").arg(column(SavedReport::entity(), SavedReport::P_event))) },
        });
    }

    bool countAll(QString* error)
    {
        const QString all = QStringLiteral("SELECT count(*) FROM %1 t");
        const QString where = QStringLiteral("SELECT count(*) FROM %1 t WHERE %2");
        const QStringList counts{
            all.arg(StoreFile::quoted(Event::entity().name)),
            all.arg(StoreFile::quoted(Contact::entity().name)),
            where.arg(StoreFile::quoted(ContactNote::entity().name), linked(ContactNote::entity(), ContactNote::P_contact)),
            where.arg(StoreFile::quoted(CaptureMedia::entity().name), linked(CaptureMedia::entity(), CaptureMedia::P_contact)),
            all.arg(StoreFile::quoted(Opportunity::entity().name)),
            where.arg(StoreFile::quoted(OpportunityStakeholder::entity().name),
                      linked(OpportunityStakeholder::entity(), OpportunityStakeholder::P_opportunity)),
            all.arg(StoreFile::quoted(FollowUpDraft::entity().name)),
            all.arg(StoreFile::quoted(SavedReport::entity().name)),
        };
        qint64 total = 0;
        for (const QString& sql : counts)
            if (!file_.query(sql, {}, [&](sqlite3_stmt* st) { total += sqlite3_column_int64(st, 0); }, error)) return false;
        progress_.total = total;
        return true;
    }

    bool document(const QDateTime& exportedAt, QString* error)
    {
        error_ = error;
        const EntityDescription& c = Contact::entity();
        const EntityDescription& d = FollowUpDraft::entity();
        out_.beginObject();
        out_.key(QLatin1StringView("events"));
        out_.beginArray();
        if (!rows(event_, QStringLiteral("ORDER BY t.Z_PK"), {})) return false;
        out_.endArray();
        out_.key(QLatin1StringView("exportedAt"));
        out_.asciiString(exportedAt.toUTC().toString(Qt::ISODate).toLatin1());
        out_.key(QLatin1StringView("formatVersion"));
        out_.integer(AllDataExport::formatVersion);
        // Records that belong to no event (or, for drafts, to no contact)
        // would otherwise be left out.
        out_.key(QLatin1StringView("unassigned"));
        out_.beginObject();
        out_.key(QLatin1StringView("contacts"));
        out_.beginArray();
        if (!rows(contact_, QStringLiteral("WHERE %1 ORDER BY t.Z_PK").arg(loose(c, Contact::P_event)), {})) return false;
        out_.endArray();
        out_.key(QLatin1StringView("drafts"));
        out_.beginArray();
        const QString draftsOfLooseContacts = QStringLiteral("JOIN %1 c ON c.Z_PK = %2 WHERE c.Z_PK IN (SELECT x.Z_PK FROM %1 x WHERE NOT EXISTS (SELECT 1 FROM %3 WHERE Z_PK = x.%4)) ORDER BY c.Z_PK, t.Z_PK")
                                                  .arg(StoreFile::quoted(c.name), column(d, FollowUpDraft::P_contact),
                                                       StoreFile::quoted(Event::entity().name),
                                                       StoreFile::quoted(c.properties[size_t(Contact::P_event)].name));
        if (!rows(draft_, draftsOfLooseContacts, {})) return false;
        if (!rows(draft_, QStringLiteral("WHERE %1 ORDER BY t.Z_PK").arg(loose(d, FollowUpDraft::P_contact)), {})) return false;
        out_.endArray();
        out_.key(QLatin1StringView("opportunities"));
        out_.beginArray();
        if (!rows(opportunity_, QStringLiteral("WHERE %1 ORDER BY t.Z_PK").arg(loose(Opportunity::entity(), Opportunity::P_event)), {}))
            return false;
        out_.endArray();
        out_.key(QLatin1StringView("reports"));
        out_.beginArray();
        if (!rows(report_, QStringLiteral("WHERE %1 ORDER BY t.Z_PK").arg(loose(SavedReport::entity(), SavedReport::P_event)), {}))
            return false;
        out_.endArray();
        out_.endObject();
        out_.endObject();
        return !stopped();
    }

private:
    bool cancelled() const
    {
        if (!cancelled_ && stop_ && stop_()) cancelled_ = true;
        return cancelled_;
    }
    bool stopped() const { return cancelled() || out_.failed(); }

public:
    bool wasCancelled() const { return cancelled_; }

private:

    // Writes each row of shape's type that the clause selects as one object
    // of the array being written.
    bool rows(const Shape& shape, const QString& clause, const QVariantList& binds)
    {
        return rowsOf(shape, shape.select + QLatin1Char(' ') + clause, binds);
    }
    bool rowsOf(const Shape& shape, const QString& sql, const QVariantList& binds)
    {
        bool ok = true;
        const bool read = file_.query(sql, binds, [&](sqlite3_stmt* st) {
            if (!ok || stopped()) return;
            ok = record(shape, st);
        }, error_);
        return read && ok && !stopped();
    }

    bool record(const Shape& shape, sqlite3_stmt* st)
    {
        const qint64 key = sqlite3_column_int64(st, 0);
        out_.beginObject();
        for (const Member& m : shape.members) {
            out_.key(QLatin1StringView(m.key));
            if (m.column < 0) {
                out_.beginArray();
                if (!m.array(key)) return false;
                out_.endArray();
            } else {
                value(m.kind, st, m.column);
            }
        }
        out_.endObject();
        ++progress_.written;
        return true;
    }

    QByteArrayView text(sqlite3_stmt* st, int col) const
    {
        return QByteArrayView(reinterpret_cast<const char*>(sqlite3_column_text(st, col)), sqlite3_column_bytes(st, col));
    }

    // One cell, read as the store reads it into a record and written as the
    // record's value would be.
    void value(Kind kind, sqlite3_stmt* st, int col)
    {
        if (sqlite3_column_type(st, col) == SQLITE_NULL) {
            if (kind == Kind::TextList) {
                out_.beginArray();
                out_.endArray();
            } else {
                out_.null();
            }
            return;
        }
        switch (kind) {
        case Kind::Text:
        case Kind::OptText: out_.utf8String(text(st, col)); return;
        case Kind::Int:
        case Kind::OptInt: out_.integer(int(sqlite3_column_int64(st, col))); return;
        case Kind::Double:
        case Kind::OptDouble: out_.number(sqlite3_column_double(st, col)); return;
        case Kind::Float:
        case Kind::OptFloat: out_.number(double(float(sqlite3_column_double(st, col)))); return;
        case Kind::Bool: out_.boolean(sqlite3_column_int64(st, col) != 0); return;
        case Kind::Date:
        case Kind::OptDate: {
            const qint64 msecs = sqlite3_column_int64(st, col);
            char iso[isoDateLength];
            if (isoDate(msecs, iso))
                out_.asciiString(QByteArrayView(iso, isoDateLength));
            else
                out_.asciiString(QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC).toUTC().toString(Qt::ISODateWithMs).toLatin1());
            return;
        }
        case Kind::Uuid:
        case Kind::OptUuid:
        case Kind::ToOne: {
            const QByteArrayView id = text(st, col);
            if (isUuidText(id))
                out_.asciiString(id);
            else
                out_.asciiString(uuidText(QUuid::fromString(QString::fromUtf8(id))).toLatin1());
            return;
        }
        case Kind::Bytes:
        case Kind::OptBytes:
            out_.asciiString(QByteArray::fromRawData(static_cast<const char*>(sqlite3_column_blob(st, col)),
                                                     sqlite3_column_bytes(st, col))
                                 .toBase64());
            return;
        case Kind::TextList: {
            const QByteArrayView json = text(st, col);
            out_.beginArray();
            if (!plainTextList(json, [this](QByteArrayView item) { out_.asciiString(item); })) {
                const QJsonArray list = QJsonDocument::fromJson(json.toByteArray()).array();
                for (const QJsonValue& item : list) out_.string(item.toString());
            }
            out_.endArray();
            return;
        }
        case Kind::ToMany: break;
        }
        out_.null();
    }

    StoreFile& file_;
    IndentedJsonWriter& out_;
    AllDataExport::Progress& progress_;
    const std::function<bool()>& stop_;
    mutable bool cancelled_ = false;
    QString* error_ = nullptr;
    Shape note_, capture_, stakeholder_, draft_, report_, contact_, opportunity_, event_;
};

} // namespace

QString AllDataExport::proposedFileName(const QDateTime& now)
{
    return QStringLiteral("Quillmere_Export_") + now.toUTC().date().toString(Qt::ISODate) + QStringLiteral(".json");
}

AllDataExport::Outcome AllDataExport::write(const QString& storePath, const QString& path, const QDateTime& exportedAt,
                                            Progress* progress, const std::function<bool()>& stop, QString* error)
{
    Progress own;
    Progress& p = progress ? *progress : own;
    const auto fail = [&](const QString& why) {
        if (error) *error = why;
        return Outcome::Failed;
    };
    // Written whole beside its place, then put in place; nothing of it is
    // left when it is not.
    StagedFile out(path);
    if (!out.begin()) return fail(out.errorString());

    QString readError;
    std::unique_ptr<StoreSnapshot> snapshot = StoreSnapshot::open(storePath, &readError);
    if (!snapshot) return fail(readError);

    // The rows of an event are read in the order of the event's index, from
    // all over the table when events were imported side by side: a larger
    // cache than a connection's default keeps them from being read again and
    // again. It is taken only as pages are read, and goes with the connection.
    if (!snapshot->file().query(QStringLiteral("PRAGMA cache_size=-32768"), {}, {}, &readError)) return fail(readError);

    StagedDevice device(out);
    IndentedJsonWriter writer(device);
#ifdef Q_OS_LINUX
    // The file is flushed to disk before it takes its name: its pages are
    // handed to the disk as they are written, so that the flush at the end
    // waits only for the last of them rather than for the whole file.
    const int fd = out.handle();
    qint64 handedToDisk = 0;
    writer.setAfterFlush([fd, &handedToDisk](qint64 written) {
        constexpr qint64 step = 8 << 20;
        if (fd < 0 || written - handedToDisk < step) return;
        ::sync_file_range(fd, handedToDisk, written - handedToDisk, SYNC_FILE_RANGE_WRITE);
        handedToDisk = written;
    });
#endif
    Exporter exporter(snapshot->file(), writer, p, stop);
    const bool read = exporter.countAll(&readError) && exporter.document(exportedAt, &readError);
    snapshot.reset();

    if (exporter.wasCancelled()) return Outcome::Cancelled;
    if (!writer.flush()) return fail(out.errorString());
    if (!read) return fail(readError.isEmpty() ? QStringLiteral("the store could not be read") : readError);
    if (!out.commit()) return fail(out.errorString());
    return Outcome::Written;
}

} // namespace qm
