// The pages of the store file that the walk over every page could not read,
// and which of the findings of SQLite's check (quick_check) they explain:
// the one place that tells a finding that is damage from one that follows
// from a read that failed.
//
// A finding is damage only when nothing that failed to read can explain it.
// A page that could not be read (a stale network handle, a failing disk)
// explains:
//  - the findings that say it could not be got: "Page N: unable to get the
//    page. error code=C" (of a page whose read failed, or with an I/O code)
//    and "… failed to get page N" (a page of a long value or of the free
//    list whose read failed);
//  - "Child page depth differs" on the pages that point to it, and on those
//    that point to them up to the tree's root: the check counts a page it
//    could not get as a leaf, so the depth of every subtree that holds it
//    may differ from its siblings';
//  - "Page N is never used" for any page: what lies below a page that could
//    not be read (the rest of its tree, the pages of its long values, the
//    rest of a free list) is never reached, and cannot be known;
//  - "Failed to read ptrmap key=K" when the pointer map page that holds K's
//    entry is one that could not be read.
// Every other finding, on any page, is of what was read and found wrong
// (a page that is no page, a second reference, a row out of order, a
// depth that differs beside no page that could not be read): damage,
// whatever else could not be read.
//
// Which page points to which is learned from the interior pages of the
// trees as the walk reads them, from the file or its log: the check reads
// every page it reaches once, the pages that point to one before it.
#pragma once

#include <QString>
#include <QStringList>
#include <set>
#include <utility>
#include <vector>

namespace qm {

class UnreadPages {
public:
    // pageSize: the store's; usableSize: the bytes of a page that are the
    // page's own (its size less those reserved at its end).
    UnreadPages(qint64 pageSize, qint64 usableSize) : pageSize_(pageSize), usableSize_(usableSize) {}

    // A page read whole: its number and its bytes (pageSize of them).
    void pageRead(qint64 number, const unsigned char* page);
    // A read that failed: of the page number, or of a page not known (0).
    void readFailed(qint64 number);

    // Whether any read failed.
    bool any() const { return !unread_.empty() || unknownFailed_; }
    // The pages known to have failed to read (those the findings sorted
    // name as such too).
    qint64 count() const { return qint64(unread_.size()); }

    // The check's findings (one line each, "ok" and headings left out),
    // sorted: damage, and those the pages that could not be read explain.
    // The pages the findings say could not be got, with an I/O code, count
    // as pages that could not be read.
    struct Sorted {
        QStringList damage;
        QStringList explained;
    };
    Sorted sort(const QStringList& findings);

private:
    bool explains(const QString& finding, const std::set<qint64>& pointing) const;
    // The pages that point to a page that could not be read, and those that
    // point to them, up to the roots.
    std::set<qint64> pointingToUnread();
    qint64 pointerMapPageOf(qint64 key) const;

    qint64 pageSize_;
    qint64 usableSize_;
    std::set<qint64> unread_;
    bool unknownFailed_ = false;
    // (child, parent): every page an interior page read points to.
    std::vector<std::pair<quint32, quint32>> parents_;
};

} // namespace qm
