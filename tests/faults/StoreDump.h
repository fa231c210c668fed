// What a store file holds, written so that two stores can be compared line
// by line: one line per row of every record type's table, keyed by the
// record's UUID id, its links written as the UUID of the record they name,
// its keys (Z_PK) left out. Dates at or after a given moment (the values a
// change sets from the clock) read "<now>", and UUIDs that are not known to
// be stable (the ones a change makes fresh) read "<new>", so that a record
// a change made is matched by its content.
#pragma once

#include "platform/store/EntityDescription.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <sqlite3.h>
#include <vector>

namespace qm::test {

struct StoreDump {
    QString error;            // the file could not be read whole
    QString integrity;        // PRAGMA integrity_check's answer, "ok" when sound
    QStringList rows;         // one line per row (see rowCells()), sorted
    QStringList brokenLinks;  // "Table <id>.link = NULL" or "= nowhere", sorted
    QSet<QString> uuids;      // every UUID the rows name, lower case

    // The same with every UUID outside stable written "<new>".
    StoreDump normalised(const QSet<QString>& stable) const
    {
        StoreDump out = *this;
        out.rows = replaceFresh(rows, stable);
        out.brokenLinks = replaceFresh(brokenLinks, stable);
        out.rows.sort();
        out.brokenLinks.sort();
        return out;
    }

    static const QRegularExpression& uuidPattern()
    {
        static const QRegularExpression re(QStringLiteral("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-"
                                                          "[0-9a-fA-F]{12}"));
        return re;
    }

private:
    static QStringList replaceFresh(const QStringList& lines, const QSet<QString>& stable)
    {
        QStringList out;
        out.reserve(lines.size());
        for (const QString& line : lines) {
            QString text;
            qsizetype from = 0;
            auto it = uuidPattern().globalMatch(line);
            while (it.hasNext()) {
                const QRegularExpressionMatch m = it.next();
                text += QStringView(line).mid(from, m.capturedStart() - from);
                text += stable.contains(m.captured().toLower()) ? m.captured() : QStringLiteral("<new>");
                from = m.capturedEnd();
            }
            text += QStringView(line).mid(from);
            out << text;
        }
        return out;
    }
};

// Rows are written as their cells joined by a tab: the table, then the id,
// then each column as name=value.
inline QStringList rowCells(const QString& row) { return row.split(QLatin1Char('\t')); }

// How b differs from a, counted as a multiset of rows, at most limit lines:
// "~" a row of both with the columns that differ, "-" a row only a holds,
// "+" a row only b holds (their NULL columns left out).
inline QStringList dumpDifference(const QStringList& a, const QStringList& b, int limit = 12)
{
    QHash<QString, int> count;
    for (const QString& l : a) ++count[l];
    for (const QString& l : b) --count[l];
    QStringList gone, come;
    for (auto it = count.cbegin(); it != count.cend(); ++it) {
        for (int i = 0; i < it.value(); ++i) gone << it.key();
        for (int i = 0; i < -it.value(); ++i) come << it.key();
    }
    gone.sort();
    come.sort();
    auto key = [](const QString& row) {
        const QStringList c = rowCells(row);
        return c.value(1).contains(QLatin1String("<new>")) ? QString() : c.value(0) + QLatin1Char(' ') + c.value(1);
    };
    auto compact = [](const QString& row) {
        QStringList kept;
        for (const QString& cell : rowCells(row))
            if (!cell.endsWith(QLatin1String("=NULL"))) kept << cell;
        return kept.join(QLatin1Char(' '));
    };
    QStringList out;
    for (const QString& g : std::as_const(gone)) {
        const QString k = key(g);
        qsizetype match = -1;
        for (qsizetype i = 0; i < come.size() && !k.isEmpty() && match < 0; ++i)
            if (key(come[i]) == k) match = i;
        if (match < 0) {
            out << QStringLiteral("  - ") + compact(g);
            continue;
        }
        const QStringList was = rowCells(g), is = rowCells(come[match]);
        QStringList changed;
        for (qsizetype i = 2; i < std::max(was.size(), is.size()); ++i)
            if (was.value(i) != is.value(i)) {
                const QString name = was.value(i).section(QLatin1Char('='), 0, 0);
                changed << QStringLiteral("%1: %2 => %3")
                               .arg(name, was.value(i).section(QLatin1Char('='), 1), is.value(i).section(QLatin1Char('='), 1));
            }
        out << QStringLiteral("  ~ %1: %2").arg(k, changed.join(QStringLiteral("; ")));
        come.removeAt(match);
    }
    for (const QString& c : std::as_const(come)) out << QStringLiteral("  + ") + compact(c);
    if (out.size() > limit) {
        const qsizetype more = out.size() - limit;
        out = out.mid(0, limit);
        out << QStringLiteral("  (%1 more)").arg(more);
    }
    return out;
}

// Reads the store at path (closed, or open elsewhere: this is a connection
// of its own, through SQLite) as a StoreDump over the given record types.
// Dates at or after nowFrom (milliseconds since the epoch) read "<now>".
// vfs: the name of the VFS to read through (SQLite's default when null).
inline StoreDump dumpStore(const QString& path, const std::vector<const EntityDescription*>& types, qint64 nowFrom,
                           const char* vfs = nullptr)
{
    StoreDump d;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, vfs) != SQLITE_OK) {
        d.error = QStringLiteral("cannot open: %1").arg(QString::fromUtf8(sqlite3_errmsg(db)));
        sqlite3_close(db);
        return d;
    }
    auto each = [&](const QString& sql, const std::function<void(sqlite3_stmt*)>& row) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK) {
            if (d.error.isEmpty()) d.error = sql + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(db));
            sqlite3_finalize(st);
            return;
        }
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) row(st);
        if (rc != SQLITE_DONE && d.error.isEmpty())
            d.error = sql + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(st);
    };
    auto text = [](sqlite3_stmt* st, int col) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, col)), sqlite3_column_bytes(st, col));
    };
    auto quoted = [](const QString& name) { return QLatin1Char('"') + name + QLatin1Char('"'); };

    QStringList integrity;
    each(QStringLiteral("PRAGMA integrity_check"), [&](sqlite3_stmt* st) { integrity << text(st, 0); });
    d.integrity = integrity.join(QStringLiteral("; "));

    // The id of every row, by table and key, for the links.
    QHash<QString, QHash<qint64, QString>> ids;
    for (const EntityDescription* e : types) {
        QHash<qint64, QString>& of = ids[e->name];
        const bool hasId = e->property(QStringLiteral("id")) != nullptr;
        each(QStringLiteral("SELECT Z_PK%1 FROM %2").arg(hasId ? QStringLiteral(", \"id\"") : QString(), quoted(e->name)),
             [&](sqlite3_stmt* st) {
                 of.insert(sqlite3_column_int64(st, 0),
                           hasId ? text(st, 1) : QStringLiteral("%1#%2").arg(e->name).arg(sqlite3_column_int64(st, 0)));
             });
    }

    for (const EntityDescription* e : types) {
        std::vector<const PropertyDescription*> columns;
        QStringList names;
        const PropertyDescription* idProperty = e->property(QStringLiteral("id"));
        if (idProperty) columns.push_back(idProperty);
        for (const PropertyDescription& p : e->properties)
            if (p.kind != Kind::ToMany && &p != idProperty) columns.push_back(&p);
        for (const PropertyDescription* p : columns) names << quoted(p->name);
        if (names.isEmpty()) continue;
        each(QStringLiteral("SELECT %1 FROM %2").arg(names.join(QStringLiteral(", ")), quoted(e->name)), [&](sqlite3_stmt* st) {
            QStringList cells;
            QString rowId = idProperty ? text(st, 0) : QStringLiteral("-");
            for (int col = 0; col < int(columns.size()); ++col) {
                const PropertyDescription& p = *columns[size_t(col)];
                QString value;
                if (sqlite3_column_type(st, col) == SQLITE_NULL) {
                    value = QStringLiteral("NULL");
                    if (p.kind == Kind::ToOne)
                        d.brokenLinks << QStringLiteral("%1 %2.%3 = NULL").arg(e->name, rowId, p.name);
                } else {
                    switch (p.kind) {
                    case Kind::ToOne: {
                        const qint64 key = sqlite3_column_int64(st, col);
                        const auto target = ids.value(p.target ? p.target->name : p.targetName);
                        if (target.contains(key)) {
                            value = QStringLiteral("->") + target.value(key);
                        } else {
                            value = QStringLiteral("->nowhere");
                            d.brokenLinks << QStringLiteral("%1 %2.%3 = nowhere").arg(e->name, rowId, p.name);
                        }
                        break;
                    }
                    case Kind::Date: case Kind::OptDate: {
                        const qint64 ms = sqlite3_column_int64(st, col);
                        value = ms >= nowFrom ? QStringLiteral("<now>")
                                              : QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
                        break;
                    }
                    case Kind::Int: case Kind::OptInt: case Kind::Bool:
                        value = QString::number(sqlite3_column_int64(st, col));
                        break;
                    case Kind::Double: case Kind::OptDouble: case Kind::Float: case Kind::OptFloat:
                        value = QString::number(sqlite3_column_double(st, col), 'g', 17);
                        break;
                    case Kind::Bytes: case Kind::OptBytes: {
                        const QByteArray bytes(static_cast<const char*>(sqlite3_column_blob(st, col)),
                                               sqlite3_column_bytes(st, col));
                        value = QStringLiteral("<%1 bytes %2>")
                                    .arg(bytes.size())
                                    .arg(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(12)));
                        break;
                    }
                    default:
                        value = QLatin1Char('"') + text(st, col) + QLatin1Char('"');
                        break;
                    }
                }
                cells << p.name + QLatin1Char('=') + value;
            }
            d.rows << e->name + QLatin1Char('\t') + cells.join(QLatin1Char('\t'));
        });
    }
    sqlite3_close(db);
    for (const QString& line : std::as_const(d.rows)) {
        auto it = StoreDump::uuidPattern().globalMatch(line);
        while (it.hasNext()) d.uuids.insert(it.next().captured().toLower());
    }
    d.rows.sort();
    d.brokenLinks.sort();
    return d;
}

} // namespace qm::test
