// One damaged page far from the start of a store file: a leaf in the middle
// of its largest table's (or index's) tree, overwritten with bytes that are
// no page. The header, the schema and the first and last rows of every table
// still read. And the pages of a tree found by where they lie in it, to
// make one unreadable instead.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QUrl>
#include <sqlite3.h>

namespace qm::test {

enum class DamagedTree { Table, Index };

// A page of a store file: its number, and the file's page size.
struct StorePage {
    qint64 number = 0;
    qint64 size = 0;
    qint64 offset() const { return (number - 1) * size; }
    bool found() const { return number > 2 && size > 0; }
};

// The first column of the first row of sql over the closed store at path,
// read as one file (immutable: reading it leaves no log files beside it).
inline qint64 firstNumberIn(const QString& path, const QByteArray& sql)
{
    sqlite3* db = nullptr;
    const QByteArray name = QUrl::fromLocalFile(path).toEncoded() + "?immutable=1";
    qint64 number = 0;
    if (sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            number = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return number;
}

// A leaf in the middle (in key order) of the tree named tree, or of the
// largest table (or index) when tree is empty, in the closed store at path.
inline StorePage middleLeafPage(const QString& path, DamagedTree kind = DamagedTree::Table, const QString& tree = {})
{
    // The leaves of the tree, in the middle of its key order.
    const QByteArray chosen = tree.isEmpty()
        ? QByteArray("(SELECT name FROM dbstat WHERE pagetype = 'leaf' AND name IN (SELECT name FROM sqlite_master "
                     "WHERE type = '") + (kind == DamagedTree::Table ? "table" : "index")
              + "') GROUP BY name ORDER BY count(*) DESC LIMIT 1)"
        : "'" + tree.toUtf8() + "'";
    const QByteArray middleLeaf = "SELECT pageno FROM dbstat WHERE pagetype = 'leaf' AND name = " + chosen
                                  + " ORDER BY path LIMIT 1 OFFSET (SELECT count(*) / 2 FROM dbstat WHERE pagetype = "
                                    "'leaf' AND name = " + chosen + ")";
    return StorePage{ firstNumberIn(path, middleLeaf), firstNumberIn(path, "PRAGMA page_size") };
}

// An interior page of the tree named tree, neither its root nor a leaf, in
// the closed store at path: the nth (from 0, in key order) of those the
// root points to, or the one in the middle when nth is negative (none in a
// tree of fewer than three levels).
inline StorePage interiorPage(const QString& path, const QString& tree, int nth = -1)
{
    const QByteArray below = "FROM dbstat WHERE name = '" + tree.toUtf8()
                             + "' AND pagetype = 'internal' AND length(path) = 5"; // "/NNN/": one below the root
    const QByteArray offset = nth >= 0 ? QByteArray::number(nth) : "(SELECT count(*) / 2 " + below + ")";
    return StorePage{ firstNumberIn(path, "SELECT pageno " + below + " ORDER BY path LIMIT 1 OFFSET " + offset),
                      firstNumberIn(path, "PRAGMA page_size") };
}

// Overwrites the page of the store file at path with bytes that are no
// page, outside SQLite; false when it could not.
inline bool overwritePage(const QString& path, const StorePage& page)
{
    QFile file(path);
    return page.found() && file.open(QIODevice::ReadWrite) && file.seek(page.offset())
        && file.write(QByteArray(int(page.size), '\xA5')) == page.size;
}

// Overwrites a leaf page in the middle of the largest table (or index) of
// the closed store at path; returns its number (0 when it could not).
inline qint64 damageMiddleLeafPage(const QString& path, DamagedTree tree = DamagedTree::Table)
{
    const StorePage page = middleLeafPage(path, tree);
    return overwritePage(path, page) ? page.number : 0;
}

} // namespace qm::test
