// Which of the check's findings the pages that could not be read explain,
// told from hand-made interior pages and findings in SQLite's words: a page
// that could not be got with a code of damage, and not because its read
// failed, is damage; the pages that point to an unread page through the
// right-most child in their header are known as its parents; a page of a
// long value or of the free list that could not be got is explained by a
// read whose page is not known.
#include "platform/store/UnreadPages.h"

#include <QtEndian>
#include <gtest/gtest.h>
#include <initializer_list>
#include <vector>

using namespace qm;

namespace {

constexpr qint64 unreadPagesSize = 512;

// An interior page of a tree as SQLite writes it: its kind (0x05 a table's,
// 0x02 an index's), its cells' children in key order, then its right-most
// child in the header. Page 1 holds the file's header (100 bytes) first.
struct InteriorPage {
    qint64 number;
    unsigned char kind;
    std::vector<quint32> cellChildren;
    quint32 rightChild;

    std::vector<unsigned char> bytes() const
    {
        std::vector<unsigned char> page(unreadPagesSize, 0);
        const qint64 header = number == 1 ? 100 : 0;
        page[header] = kind;
        qToBigEndian(quint16(cellChildren.size()), &page[header + 3]);
        qToBigEndian(rightChild, &page[header + 8]);
        // The cells at the page's end, the last first, as SQLite fills a page;
        // each a child's number and a key.
        qint64 cell = unreadPagesSize;
        for (size_t i = 0; i < cellChildren.size(); ++i) {
            cell -= 8;
            qToBigEndian(quint16(cell), &page[header + 12 + 2 * i]);
            qToBigEndian(cellChildren[i], &page[cell]);
            page[cell + 4] = 0x01; // the key: 1 (a varint)
        }
        return page;
    }
};

struct SortCase {
    const char* name;
    std::vector<InteriorPage> pages; // read whole
    std::vector<qint64> failed;      // reads that failed: of these pages (0: a page not known)
    QStringList findings;
    QStringList damage; // what of them is damage (the rest explained)
};

const SortCase sortCases[] = {
    // A page got with a code of damage, whose read did not fail (the
    // file's lock page, one past the pages SQLite allows): damage beside a
    // page that could not be read elsewhere, and the depth that differs on
    // its parent too.
    { "a page got with a code of damage beside a page that could not be read",
      { { 2, 0x05, { 3, 40 }, 4 } },
      { 5 },
      { QStringLiteral("Page 40: unable to get the page. error code=11"),
        QStringLiteral("On tree page 2 cell 1: Child page depth differs"), QStringLiteral("Page 41 is never used") },
      { QStringLiteral("Page 40: unable to get the page. error code=11"),
        QStringLiteral("On tree page 2 cell 1: Child page depth differs") } },
    { "a page got with a code of damage beside a read of a page not known",
      {},
      { 0 },
      { QStringLiteral("Page 40: unable to get the page. error code=11") },
      { QStringLiteral("Page 40: unable to get the page. error code=11") } },
    { "a page got with a full disk's code beside a page that could not be read",
      {},
      { 5 },
      { QStringLiteral("Page 40: unable to get the page. error code=13") },
      { QStringLiteral("Page 40: unable to get the page. error code=13") } },
    { "a page got with a code of damage whose read failed (EIO told as damage)",
      { { 2, 0x05, { 3, 40 }, 5 } },
      { 40 },
      { QStringLiteral("Page 40: unable to get the page. error code=11"),
        QStringLiteral("On tree page 2 cell 1: Child page depth differs") },
      {} },
    { "a page got with an I/O code (SQLITE_IOERR_READ, SQLITE_IOERR_CORRUPTFS), and its parent's depth",
      { { 2, 0x05, { 3, 40 }, 41 } },
      {},
      { QStringLiteral("Page 40: unable to get the page. error code=266"),
        QStringLiteral("Page 41: unable to get the page. error code=8458"),
        QStringLiteral("On tree page 2 cell 1: Child page depth differs") },
      {} },

    // The right-most child, in the page's header: its parents are known,
    // up to the root, whatever the kind of tree, page 1 (after the file's
    // header) too.
    { "the right-most child of a table's interior page, two levels below the root",
      { { 2, 0x05, { 3 }, 4 }, { 4, 0x05, { 5, 6 }, 7 } },
      { 7 },
      { QStringLiteral("On tree page 4 cell 1: Child page depth differs"),
        QStringLiteral("On tree page 2 cell 0: Child page depth differs") },
      {} },
    { "the right-most child of an index's interior page",
      { { 8, 0x02, { 9, 10 }, 11 } },
      { 11 },
      { QStringLiteral("On tree page 8 cell 1: Child page depth differs") },
      {} },
    { "the right-most child of page 1, the schema's root",
      { { 1, 0x05, { 3 }, 9 } },
      { 9 },
      { QStringLiteral("On tree page 1 cell 0: Child page depth differs") },
      {} },
    { "in a store with pointer maps and in later versions' words",
      { { 2, 0x05, { 3 }, 4 }, { 4, 0x05, { 5, 6 }, 7 } },
      { 7 },
      { QStringLiteral("On page 4 at right child: Child page depth differs"),
        QStringLiteral("Tree 2 page 2 cell 0: Child page depth differs") },
      {} },
    { "a depth that differs on a page that does not point to the one that could not be read",
      { { 2, 0x05, { 3 }, 4 }, { 4, 0x05, { 5, 6 }, 7 } },
      { 3 },
      { QStringLiteral("On tree page 4 cell 1: Child page depth differs"),
        QStringLiteral("On tree page 2 cell 0: Child page depth differs") },
      { QStringLiteral("On tree page 4 cell 1: Child page depth differs") } },

    // A page of a long value or of the free list that could not be got.
    { "a page of a long value beside a read of a page not known (a log frame's)",
      {},
      { 0 },
      { QStringLiteral("On tree page 5 cell 3: failed to get page 40"),
        QStringLiteral("Main freelist: failed to get page 41"), QStringLiteral("Page 42 is never used") },
      {} },
    { "a page of a long value whose read failed",
      {},
      { 40 },
      { QStringLiteral("On tree page 5 cell 3: failed to get page 40") },
      {} },
    { "a page of a long value beside another page that could not be read",
      {},
      { 12 },
      { QStringLiteral("On tree page 5 cell 3: failed to get page 40") },
      { QStringLiteral("On tree page 5 cell 3: failed to get page 40") } },
    { "a page of a long value, every read made",
      {},
      {},
      { QStringLiteral("On tree page 5 cell 3: failed to get page 40") },
      { QStringLiteral("On tree page 5 cell 3: failed to get page 40") } },
};

TEST(UnreadPagesSort, TellsWhatThePagesThatCouldNotBeReadExplainFromDamage)
{
    for (const SortCase& c : sortCases) {
        SCOPED_TRACE(c.name);
        UnreadPages unread(unreadPagesSize, unreadPagesSize);
        for (const InteriorPage& page : c.pages) unread.pageRead(page.number, page.bytes().data());
        for (const qint64 number : c.failed) unread.readFailed(number);

        const UnreadPages::Sorted sorted = unread.sort(c.findings);
        EXPECT_EQ(sorted.damage.join(QLatin1Char('\n')).toStdString(), c.damage.join(QLatin1Char('\n')).toStdString());
        EXPECT_EQ(sorted.damage.size() + sorted.explained.size(), c.findings.size());
    }
}

} // namespace
