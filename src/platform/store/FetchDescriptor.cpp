#include "platform/store/FetchDescriptor.h"

namespace qm {

namespace {

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Compares two runs of digits by value: leading zeros do not count.
int compareDigits(QStringView a, QStringView b)
{
    while (a.size() > 1 && a.front() == u'0') a = a.mid(1);
    while (b.size() > 1 && b.front() == u'0') b = b.mid(1);
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return sign(a.compare(b));
}

} // namespace

// The order of names in file browsers: case-insensitive, digit runs compared
// as numbers. Equal texts compare 0 so that sorts keep their input order.
int compareText(QStringView a, QStringView b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = a[i].isDigit(), db = b[j].isDigit();
        qsizetype ie = i, je = j;
        while (ie < a.size() && a[ie].isDigit() == da) ++ie;
        while (je < b.size() && b[je].isDigit() == db) ++je;
        const QStringView ra = a.mid(i, ie - i), rb = b.mid(j, je - j);
        int c;
        if (da && db) c = compareDigits(ra, rb);
        else c = sign(ra.compare(rb, Qt::CaseInsensitive));
        if (c != 0) return c;
        i = ie;
        j = je;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

} // namespace qm
