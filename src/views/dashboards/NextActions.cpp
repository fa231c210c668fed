/*
 * Turns an event's statistics into the dashboard's to-do rows, each title worded from the same
 * count the row carries.
 */
#include "views/dashboards/NextActions.h"

#include "views/dashboards/DashboardText.h"

#include <QCoreApplication>

namespace qm {

namespace {
QString title(const char* key, qint64 n)
{
    // The translated pattern is fetched first, then both placeholders are filled by one arg()
    // call, so inserted text is not searched for placeholders again.
    return QCoreApplication::translate("qm::NextActions", key).arg(DashboardText::count(n), DashboardText::pluralS(n));
}
} // namespace

QList<NextAction> NextActions::rows(const EventStats& s)
{
    const qint64 d = s.draftsToReviewCount, e = s.missingEmailCount, h = s.highPriorityCount, c = s.crmReadyCount,
                 i = s.dataIssueCount, u = s.unownedMetCount;
    // Rows with a count of 0 are returned too, and present() is false for them. Adding or removing
    // an entry here means changing rowCount, which is a separate constant.
    return {
        { d, title("Review %1 draft%2", d), Symbol::envelopeFill, QStringLiteral("D4953D"), ListMode::Drafts },
        { e, title("Fix %1 missing email%2", e), Symbol::at, QStringLiteral("B8841F"), ListMode::Contacts },
        { h, title("Follow up with %1 high-priority contact%2", h), Symbol::flameFill,
          QStringLiteral("2D5F3F"), ListMode::Contacts },
        { c, title("Export %1 CRM-ready contact%2", c), Symbol::arrowUpRight, QStringLiteral("2D5F3F"),
          ListMode::Contacts },
        { i, title("Review %1 contact%2 with data issues", i), Symbol::exclamationmarkTriangle,
          QStringLiteral("B8841F"), ListMode::Contacts },
        { u, title("Assign owners to %1 contact%2", u), Symbol::personBadgeKey, QStringLiteral("D4953D"),
          ListMode::Contacts },
    };
}

QString NextActions::allCaughtUpText()
{
    return QCoreApplication::translate("qm::NextActions", "All caught up \u2014 no pending actions");
}

} // namespace qm
