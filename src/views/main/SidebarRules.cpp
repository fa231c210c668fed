/*
 * Decides what the event sidebar shows and which event is selected after something happens,
 * working on event summaries passed in by value or reference. The functions keep no state: the
 * caller hands over the situation before and after, and applies the answer itself. In the answers
 * about selection an empty optional means that no event is selected or that nothing is to change,
 * depending on the function. The one path that writes to an event is the change object for
 * archiving, which acts only when it is run.
 */
#include "views/main/SidebarRules.h"

#include "views/kit/BrandColor.h"

#include <QCoreApplication>
#include <QLocale>

#include "views/kit/DateText.h"
#include "views/kit/TextContext.h"
#include "views/kit/UnreadText.h"
#include "views/main/StoreWindowData.h"
#include "model/Event.h"

namespace qm {

QString SidebarRules::startDateText(const QDateTime& start, const QLocale& locale)
{
    // Converted to local time before the date is taken, since the day can differ: 23:30 UTC is
    // already the next day at UTC+1.
    return mediumDateText(start.toLocalTime().date(), locale);
}

namespace {
constexpr TextContext trEventSidebar{ "EventSidebar" };
QString plural(const char* key, qint64 n)
{
    // The first placeholder takes the number and the second the ending, so 1 gives "1 event" while
    // 0 and 2 give "0 events" and "2 events".
    return trEventSidebar(key).arg(n).arg(n == 1 ? QString() : QStringLiteral("s"));
}
} // namespace

QVector<SidebarEvent> SidebarRules::activeEvents(const QVector<SidebarEvent>& all)
{
    QVector<SidebarEvent> out;
    for (const auto& e : all)
        if (!e.isArchived) out.append(e);
    return out;
}

QVector<SidebarEvent> SidebarRules::archivedEvents(const QVector<SidebarEvent>& all)
{
    QVector<SidebarEvent> out;
    for (const auto& e : all)
        if (e.isArchived) out.append(e);
    return out;
}

QString SidebarRules::portfolioCountText(qint64 activeCount) { return plural("%1 event%2", activeCount); }
QString SidebarRules::contactCountText(qint64 contacts) { return plural("%1 contact%2", contacts); }
QString SidebarRules::contactCountText(const std::optional<int>& contacts)
{
    return contacts ? contactCountText(qint64(*contacts)) : UnreadText::figure();
}
QString SidebarRules::archivedDisclosureText(qint64 archived) { return trEventSidebar("Archived (%1)").arg(archived); }

QColor SidebarRules::syncDotColor(const QDateTime& syncedAt, const QDateTime& now)
{
    const qint64 ageMsec = syncedAt.msecsTo(now);
    // An age of 299,999 ms is still fresh and 300,000 ms is not. A sync time ahead of now gives a
    // negative age, which counts as fresh.
    return ageMsec < freshSyncSeconds * 1000 ? BrandColor::accent() : BrandColor::pending();
}

QString SidebarRules::syncTooltip(const QDateTime& syncedAt)
{
    const QLocale locale;
    const QString when = locale.toString(syncedAt.toLocalTime().date(), QLocale::ShortFormat) + u' '
        + locale.toString(syncedAt.toLocalTime().time(), QLocale::ShortFormat);
    return trEventSidebar("Last synced: %1").arg(when);
}

std::optional<QUuid> SidebarRules::firstEventSelection(qint64 previousActiveCount, const QVector<SidebarEvent>& active,
                                                       const std::optional<QUuid>& selected)
{
    // All three conditions must hold, so an event added to a list that already had some, or while
    // another is selected, does not move the selection.
    if (previousActiveCount != 0 || active.isEmpty() || selected) return std::nullopt;
    return active.first().id;
}

std::optional<std::optional<QUuid>> SidebarRules::importSelection(const QVector<QUuid>& imported,
                                                                  const QVector<SidebarEvent>& active)
{
    // The two levels differ: an empty outer optional leaves the selection alone, while a filled
    // outer one around an empty inner one, as on the next line, actively selects the portfolio.
    if (imported.isEmpty()) return std::nullopt;
    if (imported.size() > 1) return std::optional<QUuid>{};
    for (const auto& e : active)
        if (e.id == imported.first()) return std::optional<QUuid>{ e.id };
    return std::optional<QUuid>{};
}

bool SidebarRules::opensImportAfterPairing(LinkState previous, LinkState current, qint64 activeCount,
                                           bool eventsAskedAgain)
{
    // Asks for the step into the paired state, so a further report of Paired while already paired
    // does not open the sheet again.
    return previous != LinkState::Paired && current == LinkState::Paired && activeCount == 0 && !eventsAskedAgain;
}

std::optional<QUuid> SidebarRules::selectionAfterArchive(const QUuid& archived, const std::optional<QUuid>& selected,
                                                         const QVector<SidebarEvent>& activeAfter)
{
    // An empty selection also differs from the archived id, so the portfolio stays selected.
    if (selected != archived) return selected;
    for (const auto& e : activeAfter)
        if (e.id != archived && !e.isArchived) return e.id;
    return std::nullopt;
}

std::optional<QUuid> SidebarRules::selectionAfterDelete(const QUuid& deleted, const std::optional<QUuid>& selected,
                                                        bool selectedIsDeleted, const QVector<SidebarEvent>& snapshot)
{
    // With nothing selected this falls through, so the first remaining event of the snapshot is
    // chosen then too.
    if (selected && !selectedIsDeleted) return selected;
    for (const auto& e : snapshot)
        if (e.id != deleted && !e.isDeleted) return e.id;
    return std::nullopt;
}

Change SidebarRules::archiveChange(StoreWindowData& data, const QUuid& eventID, bool archived)
{
    // The event is looked up when the change runs, not when it is made, so no event pointer is
    // held in between. The data is captured by reference and has to outlive the change. The result
    // is true whether or not an event was there to alter.
    return [&data, eventID, archived](QString*) {
        Event* e = data.event(eventID);
        if (e && !e->isDeleted()) e->setIsArchived(archived);
        return true;
    };
}

} // namespace qm
