// Small texts the dashboards share: counts written as integers of the
// current locale, plural endings, and dates in the abbreviated style.
#pragma once

#include <QDateTime>
#include <QString>

namespace qm {

struct DashboardText {
    // An integer of the current locale, with its grouping separator.
    static QString count(qint64 n);
    // "s" unless n is 1.
    static QString pluralS(qint64 n) { return n == 1 ? QString() : QStringLiteral("s"); }
    // "y" when n is 1, else "ies".
    static QString pluralY(qint64 n) { return n == 1 ? QStringLiteral("y") : QStringLiteral("ies"); }
    // The date alone in the abbreviated style of the current locale, in local
    // time ("Mar 4, 2026" in English).
    static QString abbreviatedDate(const QDateTime& when);
    // Abbreviated date and short time ("Mar 5, 2026, 2:30 PM").
    static QString abbreviatedDateTime(const QDateTime& when);
    // The em dash shown for a missing figure.
    static QString missing() { return QStringLiteral("\u2014"); }
};

} // namespace qm
