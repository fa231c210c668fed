// Store files whose reads fail part way: a real store of some thousand
// contacts in one event (and one contact whose long summary fills pages of
// its own), and one page of it overwritten, found by what it holds: a leaf
// in the middle of a table's or an index's tree, or a page of a long value.
// The header, the schema and the first and last rows still read.
#pragma once

#include "platform/store/ModelContext.h"
#include "support/DamagedStore.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <sqlite3.h>

namespace qm::test {

// A read-only connection to a closed store that leaves no files beside it.
class ClosedStoreReader {
public:
    explicit ClosedStoreReader(const QString& path)
    {
        const QByteArray name = QUrl::fromLocalFile(path).toEncoded() + "?immutable=1";
        if (sqlite3_open_v2(name.constData(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
            sqlite3_close(db_);
            db_ = nullptr;
        }
    }
    ~ClosedStoreReader() { sqlite3_close(db_); }
    ClosedStoreReader(const ClosedStoreReader&) = delete;
    ClosedStoreReader& operator=(const ClosedStoreReader&) = delete;

    // The first column of every row of sql with one bound text (if any);
    // false when a step fails.
    bool column(const QByteArray& sql, QStringList& out, const QString& bind = QString()) const
    {
        sqlite3_stmt* st = nullptr;
        if (!db_ || sqlite3_prepare_v2(db_, sql.constData(), -1, &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            return false;
        }
        const QByteArray text = bind.toUtf8();
        if (!bind.isNull()) sqlite3_bind_text(st, 1, text.constData(), int(text.size()), SQLITE_STATIC);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        return rc == SQLITE_DONE;
    }

private:
    sqlite3* db_ = nullptr;
};

// Overwrites the page of the closed store at path that pageQuery (over
// dbstat) names with bytes that are no page; returns its number (0 when it
// could not).
inline qint64 damagePageFoundBy(const QString& path, const QByteArray& pageQuery)
{
    QStringList size, page;
    {
        ClosedStoreReader reader(path);
        if (!reader.column("PRAGMA page_size", size) || !reader.column(pageQuery, page)) return 0;
    }
    const qint64 pageSize = size.value(0).toLongLong();
    const qint64 number = page.value(0).toLongLong();
    if (pageSize <= 0 || number <= 2) return 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.seek((number - 1) * pageSize)) return 0;
    return file.write(QByteArray(int(pageSize), '\xA5')) == pageSize ? number : 0;
}

// A leaf in the middle (in key order) of the named table's or index's tree.
inline qint64 damageMiddleLeafOf(const QString& path, const QString& tree)
{
    const QByteArray name = tree.toUtf8();
    return damagePageFoundBy(path, "SELECT pageno FROM dbstat WHERE name = '" + name + "' AND pagetype = 'leaf' ORDER BY path"
                                   " LIMIT 1 OFFSET (SELECT count(*) / 2 FROM dbstat WHERE name = '" + name
                                   + "' AND pagetype = 'leaf')");
}

// A page in the middle of the long values that the table's rows hold apart.
inline qint64 damageMiddleOverflowOf(const QString& path, const QString& table)
{
    const QByteArray name = table.toUtf8();
    return damagePageFoundBy(path, "SELECT pageno FROM dbstat WHERE name = '" + name + "' AND pagetype = 'overflow'"
                                   " ORDER BY path LIMIT 1 OFFSET (SELECT count(*) / 2 FROM dbstat WHERE name = '" + name
                                   + "' AND pagetype = 'overflow')");
}

// The contacts' unique index, whose leaves hold the ids.
inline QString contactIdIndex() { return Contact::entity().name + QStringLiteral("_unique_id"); }

// SQL run on the store at path by another connection, as another program
// would while the store is open here (through SQLite, which keeps the open
// store's locks); false when it failed.
inline bool execOnAnotherConnection(const QString& path, const QByteArray& sql)
{
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
        && sqlite3_busy_timeout(db, 10000) == SQLITE_OK
        && sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// The first column of every row of sql, read by another connection to the
// store at path while it may be open here (through SQLite, with its locks
// and log); false when it failed.
inline bool readOnAnotherConnection(const QString& path, const QByteArray& sql, QStringList& out)
{
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    bool ok = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
        && sqlite3_busy_timeout(db, 10000) == SQLITE_OK
        && sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK;
    int rc = SQLITE_DONE;
    while (ok && (rc = sqlite3_step(st)) == SQLITE_ROW)
        out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    ok = ok && rc == SQLITE_DONE;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return ok;
}

// A contact whose id the unique index cannot find in the closed store at
// path (its entry is on a damaged page); null when every one is found.
inline QUuid contactBehindDamagedIndex(const QString& path)
{
    ClosedStoreReader reader(path);
    QStringList ids;
    // In key order, through the table, whose pages are sound.
    if (!reader.column("SELECT id FROM \"Contact\" NOT INDEXED ORDER BY Z_PK", ids)) return {};
    const QByteArray lookUp = "SELECT Z_PK FROM \"Contact\" INDEXED BY \"" + contactIdIndex().toUtf8() + "\" WHERE id = ?";
    for (const QString& id : std::as_const(ids)) {
        QStringList found;
        if (!reader.column(lookUp, found, id)) return QUuid::fromString(id);
    }
    return {};
}

// A closed store of contactCount contacts in one event (as
// writeStoreWithContacts) and one more contact of that event whose summary
// is long enough to fill pages of its own; returns that contact's id (null
// when the store could not be written, with error set).
inline QUuid writeStoreWithLongSummary(const QString& path, int contactCount, QString* error)
{
    *error = writeStoreWithContacts(path, contactCount);
    if (!error->isEmpty()) return {};
    std::unique_ptr<ModelContainer> container = makeContainer(path, error);
    if (!container) return {};
    ModelContext* context = container->mainContext();
    context->setAutosaveInterval(0);
    const QList<Event*> events = context->fetch<Event>({}, error);
    if (events.isEmpty()) return {};
    Contact::Fields f;
    f.id = QUuid::createUuid();
    f.syncID = QUuid::createUuid();
    f.event = events.first();
    f.firstName = QStringLiteral("Long");
    f.lastName = QStringLiteral("Summary");
    f.company = QStringLiteral("Overflow Ltd");
    f.aiSummary = QStringLiteral("Talked for an hour about the rollout across all their sites. ").repeated(400);
    context->insert(new Contact(f));
    if (!context->save(error)) return {};
    return f.id;
}

// A table of the store taken away on another connection, and given back as
// soon as a read of it has failed on the context: a read that fails once.
class TableAwayOnce {
public:
    bool takeAway(ModelContext* context, const QString& path, const QString& table)
    {
        if (!execOnAnotherConnection(path, QStringLiteral("ALTER TABLE \"%1\" RENAME TO \"%1Away\"").arg(table).toUtf8()))
            return false;
        path_ = path;
        table_ = table;
        QObject::connect(context, &ModelContext::readFailed, &receiver_, [this] { giveBack(); });
        return true;
    }
    // True once it is back (or was never away).
    bool giveBack()
    {
        if (table_.isEmpty()) return true;
        const bool back = execOnAnotherConnection(
            path_, QStringLiteral("ALTER TABLE \"%1Away\" RENAME TO \"%1\"").arg(table_).toUtf8());
        table_.clear();
        return back;
    }
    bool isAway() const { return !table_.isEmpty(); }

private:
    QObject receiver_;
    QString path_;
    QString table_;
};

} // namespace qm::test
