#include "platform/store/UnreadPages.h"

#include <QRegularExpression>
#include <algorithm>
#include <sqlite3.h>

namespace qm {

namespace {

quint32 bigEndian16(const unsigned char* at) { return quint32(at[0]) << 8 | at[1]; }
quint32 bigEndian32(const unsigned char* at)
{
    return quint32(at[0]) << 24 | quint32(at[1]) << 16 | quint32(at[2]) << 8 | at[3];
}

// The findings the rule knows, as SQLite words them.
const QRegularExpression unableToGet(QStringLiteral("^Page (\\d+): unable to get the page\\. error code=(\\d+)"));
const QRegularExpression failedToGet(QStringLiteral("failed to get page (\\d+)$"));
const QRegularExpression neverUsed(QStringLiteral("^Page (\\d+)(?: is never used|: never used)$"));
const QRegularExpression pointerMapUnread(QStringLiteral("Failed to read ptrmap key=(\\d+)$"));
// A finding on a tree's page, in this version's words and later ones'
// ("On tree page P cell C: ", "On page P at right child: ", which the
// findings that follow on that page keep in a store with pointer maps;
// "Tree T page P cell C: ", "Tree T page P right child: "): the page, and
// what it says of it.
const QRegularExpression onTreePage(QStringLiteral("^(?:On tree page (\\d+) cell \\d+|On page (\\d+) at right child"
                                                   "|Tree \\d+ page (\\d+) (?:cell \\d+|right child)): (.*)$"));

qint64 pageIn(const QRegularExpressionMatch& match) { return match.captured(1).toLongLong(); }
qint64 treePageIn(const QRegularExpressionMatch& match)
{
    for (int i = 1; i <= 3; ++i)
        if (match.hasCaptured(i)) return match.captured(i).toLongLong();
    return 0;
}

} // namespace

void UnreadPages::pageRead(qint64 number, const unsigned char* page)
{
    // Interior pages of a table's or an index's tree alone point to pages of
    // their tree: the right child in the header, then one child per cell.
    const qint64 header = number == 1 ? 100 : 0; // the file's own header first
    if (number <= 0 || usableSize_ < header + 12) return;
    const unsigned char kind = page[header];
    if (kind != 0x02 && kind != 0x05) return;
    const qint64 cells = bigEndian16(page + header + 3);
    if (header + 12 + 2 * cells > usableSize_) return; // no page of a tree: nothing learned
    parents_.emplace_back(bigEndian32(page + header + 8), quint32(number));
    for (qint64 i = 0; i < cells; ++i) {
        const qint64 cell = bigEndian16(page + header + 12 + 2 * i);
        if (cell + 4 <= usableSize_) parents_.emplace_back(bigEndian32(page + cell), quint32(number));
    }
}

void UnreadPages::readFailed(qint64 number)
{
    if (number > 0)
        unread_.insert(number);
    else
        unknownFailed_ = true;
}

UnreadPages::Sorted UnreadPages::sort(const QStringList& findings)
{
    for (const QString& finding : findings)
        if (const QRegularExpressionMatch m = unableToGet.match(finding);
            m.hasMatch() && (m.captured(2).toInt() & 0xff) == SQLITE_IOERR)
            unread_.insert(pageIn(m));
    const std::set<qint64> pointing = pointingToUnread();
    Sorted sorted;
    for (const QString& finding : findings) (explains(finding, pointing) ? sorted.explained : sorted.damage) << finding;
    return sorted;
}

bool UnreadPages::explains(const QString& finding, const std::set<qint64>& pointing) const
{
    if (!any()) return false;
    if (const QRegularExpressionMatch m = unableToGet.match(finding); m.hasMatch()) return unread_.count(pageIn(m)) > 0;
    // A page read from the log whose number could not be read either may
    // be the one.
    if (const QRegularExpressionMatch m = failedToGet.match(finding); m.hasMatch())
        return unread_.count(pageIn(m)) > 0 || unknownFailed_;
    if (neverUsed.match(finding).hasMatch()) return true;
    if (const QRegularExpressionMatch m = pointerMapUnread.match(finding); m.hasMatch())
        return unread_.count(pointerMapPageOf(pageIn(m))) > 0;
    if (const QRegularExpressionMatch m = onTreePage.match(finding);
        m.hasMatch() && m.captured(4) == QLatin1String("Child page depth differs"))
        return pointing.count(treePageIn(m)) > 0;
    return false;
}

std::set<qint64> UnreadPages::pointingToUnread()
{
    std::set<qint64> pointing;
    std::sort(parents_.begin(), parents_.end());
    std::vector<qint64> below(unread_.begin(), unread_.end());
    while (!below.empty()) {
        const qint64 child = below.back();
        below.pop_back();
        for (auto it = std::lower_bound(parents_.begin(), parents_.end(), std::make_pair(quint32(child), quint32(0)));
             it != parents_.end() && it->first == child; ++it)
            if (pointing.insert(it->second).second) below.push_back(it->second);
    }
    return pointing;
}

qint64 UnreadPages::pointerMapPageOf(qint64 key) const
{
    // As SQLite places them: one every usableSize / 5 + 1 pages from page 2,
    // never on the page that holds the file's lock byte.
    if (pageSize_ <= 0) return 0;
    const qint64 perMapPage = usableSize_ / 5 + 1;
    qint64 page = (key - 2) / perMapPage * perMapPage + 2;
    if (page == 0x40000000 / pageSize_ + 1) ++page;
    return page;
}

} // namespace qm
