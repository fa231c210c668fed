// One damaged page far from the start of a store file: a leaf in the middle
// of its largest table's (or index's) tree, overwritten with bytes that are
// no page. The header, the schema and the first and last rows of every table
// still read.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QUrl>
#include <sqlite3.h>

namespace qm::test {

enum class DamagedTree { Table, Index };

// Overwrites a leaf page in the middle of the largest table (or index) of
// the closed store at path; returns its number (0 when it could not).
inline qint64 damageMiddleLeafPage(const QString& path, DamagedTree tree = DamagedTree::Table)
{
    sqlite3* db = nullptr;
    // Immutable: reading it leaves no log files beside it.
    const QByteArray name = QUrl::fromLocalFile(path).toEncoded() + "?immutable=1";
    if (sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return 0;
    }
    qint64 pageSize = 0, page = 0;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        pageSize = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    // The leaves of the tree with the most of them, in the middle of its key order.
    const QByteArray middleLeaf = QByteArray(
        "WITH leaves AS (SELECT name, pageno, path FROM dbstat WHERE pagetype = 'leaf'"
        "                AND name IN (SELECT name FROM sqlite_master WHERE type = '")
        + (tree == DamagedTree::Table ? "table" : "index") + "')),"
        "     largest AS (SELECT name FROM leaves GROUP BY name ORDER BY count(*) DESC LIMIT 1)"
        " SELECT pageno FROM leaves WHERE name = (SELECT name FROM largest) ORDER BY path"
        " LIMIT 1 OFFSET (SELECT count(*) / 2 FROM leaves WHERE name = (SELECT name FROM largest))";
    if (sqlite3_prepare_v2(db, middleLeaf.constData(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        page = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    if (pageSize <= 0 || page <= 2) return 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.seek((page - 1) * pageSize)) return 0;
    if (file.write(QByteArray(int(pageSize), '\xA5')) != pageSize) return 0;
    return page;
}

} // namespace qm::test
