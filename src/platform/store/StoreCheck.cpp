#include "platform/store/StoreCheck.h"

#include "platform/store/StoreFile.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QUrl>
#include <QStringList>
#include <sqlite3.h>

namespace qm {

namespace {

struct ReadOnlyConnection {
    sqlite3* db = nullptr;
    ~ReadOnlyConnection() { sqlite3_close(db); }
    QString error() const { return QString::fromUtf8(sqlite3_errmsg(db)); }
};

} // namespace

StoreCheck StoreCheck::inspect(const QString& path, std::chrono::milliseconds budget)
{
    StoreCheck check;
    if (!QFileInfo::exists(path)) return check;
    auto failed = [&](Verdict verdict, const QString& reason) {
        check.verdict = verdict;
        check.reason = reason;
        return check;
    };
    ReadOnlyConnection c;
    // A closed store (no log beside it) is read as the one file it is, so
    // that looking at it leaves no log files behind; an open one, or one
    // whose last run ended without closing it, is read with its log.
    const bool closed = !QFileInfo::exists(path + QStringLiteral("-wal"));
    const QByteArray name = closed ? QUrl::fromLocalFile(path).toEncoded() + "?immutable=1" : path.toUtf8();
    if (sqlite3_open_v2(name.constData(), &c.db, SQLITE_OPEN_READONLY | (closed ? SQLITE_OPEN_URI : 0), nullptr)
        != SQLITE_OK)
        return failed(Verdict::Damaged, c.error());
    // The last connection to close would otherwise copy the log into the file.
    sqlite3_db_config(c.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_busy_timeout(c.db, 2000);

    // The schema: reading it fails for a file that is not a database, or
    // whose first pages are damaged.
    QStringList tables;
    bool hasMetadata = false;
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(c.db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &st, nullptr) != SQLITE_OK)
            return failed(Verdict::Damaged, c.error());
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            if (name == QLatin1String("Z_METADATA")) hasMetadata = true;
            else if (!name.startsWith(QLatin1String("sqlite_"))) tables << name;
        }
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) return failed(Verdict::Damaged, c.error());
    }
    if (!hasMetadata && tables.isEmpty()) return failed(Verdict::Readable, QString()); // an empty database
    if (!hasMetadata) return failed(Verdict::OtherFormat, QStringLiteral("it is not a store of this application"));

    QString format;
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(c.db, "SELECT value FROM Z_METADATA WHERE key = 'format'", -1, &st, nullptr) != SQLITE_OK)
            return failed(Verdict::Damaged, c.error());
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) format = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return failed(Verdict::Damaged, c.error());
    }
    if (format != QLatin1String(StoreFile::formatVersion))
        return failed(Verdict::OtherFormat,
                      QStringLiteral("it holds a store of format \"%1\", which this version cannot read").arg(format));

    // The first and last rows of each table: a few pages each, down both
    // edges of its tree.
    for (const QString& table : std::as_const(tables)) {
        for (const char* edge : { "min", "max" }) {
            const QByteArray sql =
                QStringLiteral("SELECT %1(rowid) FROM %2").arg(QLatin1String(edge), StoreFile::quoted(table)).toUtf8();
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(c.db, sql.constData(), -1, &st, nullptr) != SQLITE_OK)
                return failed(Verdict::Damaged, c.error());
            const int rc = sqlite3_step(st);
            sqlite3_finalize(st);
            if (rc != SQLITE_ROW) return failed(Verdict::Damaged, c.error());
        }
    }

    // SQLite's own check: the page walk always ends; a check cut short after
    // it by the budget has found nothing against the store.
    if (budget.count() != 0) {
        struct Budget {
            QElapsedTimer clock;
            qint64 msec;
        } limit{ {}, budget.count() };
        limit.clock.start();
        if (budget.count() > 0)
            sqlite3_progress_handler(c.db, 1000, [](void* b) -> int {
                auto* l = static_cast<Budget*>(b);
                return l->clock.elapsed() > l->msec ? 1 : 0;
            }, &limit);
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(c.db, "PRAGMA quick_check(1)", -1, &st, nullptr);
        QString finding;
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(st);
            if (rc == SQLITE_ROW) finding = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        }
        sqlite3_finalize(st);
        sqlite3_progress_handler(c.db, 0, nullptr, nullptr);
        if (rc == SQLITE_ROW && finding != QLatin1String("ok"))
            return failed(Verdict::Damaged, QStringLiteral("%1: %2")
                                                .arg(QString::fromUtf8(sqlite3_errstr(SQLITE_CORRUPT)), finding.simplified()));
        if (rc != SQLITE_ROW && rc != SQLITE_INTERRUPT) return failed(Verdict::Damaged, c.error());
    }
    check.verdict = Verdict::Readable;
    return check;
}

} // namespace qm
