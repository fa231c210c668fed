// Small texts the dashboards share: counts written as integers of the
// current locale and plural endings.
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
    // The em dash shown for a missing figure.
    static QString missing() { return QStringLiteral("\u2014"); }
};

} // namespace qm
