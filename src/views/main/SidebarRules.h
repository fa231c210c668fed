// The event sidebar's rules as plain functions over event summaries: the
// active and archived lists, the row texts, the sync dot, and the rules that
// change the selected event without a tap (first event, after an import,
// after archiving or deleting) or open the import sheet after pairing.
#pragma once

#include "platform/store/StoredChange.h"
#include "views/handles/LinkState.h"

#include <QColor>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QUuid>
#include <QVector>
#include <optional>

namespace qm {

struct SidebarEvent {
    QUuid id;
    QString name;
    std::optional<QDateTime> startDate;
    bool isArchived = false;
    std::optional<int> contactCount; // none when it could not be read
    bool isDeleted = false;
};

class StoreWindowData;

struct SidebarRules {
    // Archive Event and Unarchive as a change of their own (see
    // WindowCommand): the event is looked up within it, so a look-up that
    // failed refuses it; an event no longer stored is left as it is.
    static Change archiveChange(StoreWindowData& data, const QUuid& eventID, bool archived);

    static constexpr qint64 freshSyncSeconds = 300;

    // Both keep the order of all (start date descending).
    static QVector<SidebarEvent> activeEvents(const QVector<SidebarEvent>& all);
    static QVector<SidebarEvent> archivedEvents(const QVector<SidebarEvent>& all);

    static QString portfolioCountText(qint64 activeCount); // "%lld event%@"
    static QString contactCountText(qint64 contacts);
    // The count, or the figure that stands for one that could not be read.
    static QString contactCountText(const std::optional<int>& contacts);
    // An active event's start date: its local calendar day in the medium
    // date style of the locale.
    static QString startDateText(const QDateTime& start, const QLocale& locale);      // "%lld contact%@"
    static QString archivedDisclosureText(qint64 archived); // "Archived (%lld)"

    // The dot beside a synced event: fresh (accent) under 300 seconds old,
    // a future timestamp included; pending colour from 300 seconds on.
    static QColor syncDotColor(const QDateTime& syncedAt, const QDateTime& now);
    static QString syncTooltip(const QDateTime& syncedAt);

    // First event: the number of active events rose from 0 while nothing is
    // selected; returns the event to select.
    static std::optional<QUuid> firstEventSelection(qint64 previousActiveCount, const QVector<SidebarEvent>& active,
                                                    const std::optional<QUuid>& selected);
    // After an import: none imported changes nothing (returns nullopt); one
    // selects that active event (or the portfolio when it is not active);
    // several select the portfolio. The inner optional is the new selection.
    static std::optional<std::optional<QUuid>> importSelection(const QVector<QUuid>& imported,
                                                               const QVector<SidebarEvent>& active);
    // Becoming paired with no active event opens the import sheet, unless
    // events are asked of the phone again then: what comes is its own, and
    // no window opens for it.
    static bool opensImportAfterPairing(LinkState previous, LinkState current, qint64 activeCount,
                                        bool eventsAskedAgain);
    // After archiving: the selection moves on only when the archived event
    // was selected; activeAfter is the active list after archiving.
    static std::optional<QUuid> selectionAfterArchive(const QUuid& archived, const std::optional<QUuid>& selected,
                                                      const QVector<SidebarEvent>& activeAfter);
    // After deleting: keeps a selected event that still exists, else the
    // first remaining event of the snapshot (archived ones included).
    static std::optional<QUuid> selectionAfterDelete(const QUuid& deleted, const std::optional<QUuid>& selected,
                                                     bool selectedIsDeleted, const QVector<SidebarEvent>& snapshot);
};

} // namespace qm
