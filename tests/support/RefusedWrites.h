// Another program that refuses every write to one table of an open store:
// triggers, made on a connection of its own, abort each insert, update and
// delete there with a message of the test's, so that a save that writes to
// the table fails at once (no lock is waited for) while every read still
// works.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <sqlite3.h>

namespace qm::test {

inline const char* refusedWriteText() { return "another program refused this write"; }

// The SQL that makes the triggers refusing writes to table with message,
// and the SQL that drops them again.
inline QString refuseWritesSql(const QString& table, const QString& message)
{
    QString sql;
    for (const char* op : { "insert", "update", "delete" })
        sql += QStringLiteral("CREATE TRIGGER qm_refuse_%1_%2 BEFORE %3 ON \"%2\" BEGIN SELECT RAISE(ABORT, '%4'); END;")
                   .arg(QLatin1String(op), table, QString::fromLatin1(op).toUpper(), message);
    return sql;
}
inline QString allowWritesSql(const QString& table)
{
    QString sql;
    for (const char* op : { "insert", "update", "delete" })
        sql += QStringLiteral("DROP TRIGGER qm_refuse_%1_%2;").arg(QLatin1String(op), table);
    return sql;
}

// Writes to the table are refused with refusedWriteText() while this lives.
class RefusedWrites {
public:
    RefusedWrites(const QString& storePath, const QString& table) : path_(storePath), table_(table)
    {
        active_ = exec(refuseWritesSql(table, QString::fromLatin1(refusedWriteText())));
    }
    ~RefusedWrites() { end(); }
    RefusedWrites(const RefusedWrites&) = delete;
    RefusedWrites& operator=(const RefusedWrites&) = delete;

    // Whether the triggers were made.
    bool isActive() const { return active_; }
    // Writes are taken again; false when the triggers could not be dropped.
    bool end()
    {
        if (active_) active_ = !exec(allowWritesSql(table_));
        return !active_;
    }

private:
    bool exec(const QString& sql) const
    {
        sqlite3* db = nullptr;
        const bool ok =
            sqlite3_open_v2(QFile::encodeName(path_).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
            && sqlite3_busy_timeout(db, 10000) == SQLITE_OK
            && sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return ok;
    }

    QString path_;
    QString table_;
    bool active_ = false;
};

} // namespace qm::test
