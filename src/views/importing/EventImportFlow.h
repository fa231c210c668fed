// The phases of the event import sheet as a plain state machine: asking the
// iPhone for its events (loading), choosing (picking), importing with
// progress, done, failed and empty (nothing to import). It is fed what the
// sync service reports and decides the phase; the sheet only draws it. Every
// phase has a way out: the sheet's close button always, "Done" when done,
// "Try Again" when failed. An import ends when the sync service has counted
// every chosen event off as imported or failed (its per-event deadline sees to
// that), so the flow never stays in importing once the service has finished.
#pragma once

#include "peer/EventListItem.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace qm {

class EventImportFlow {
public:
    enum class Phase { loading, picking, importing, done, failed, empty };
    // Why the flow failed.
    enum class Failure { none, listNotSent, listFailed, nothingImported };

    // The ids of the events stored on this Mac; none while they could not be
    // read, and then no offered event counts as new or as stored.
    using LocalEvents = std::optional<QSet<QUuid>>;

    // What the sync service reports, read afresh at each change.
    struct Service {
        QList<EventListItem> availableEvents;
        bool isLoadingEventList = false;
        int pendingImportCount = 0;
        int totalImportCount = 0;
        QStringList importedEventNames;
        QStringList failedImportEventNames;
        std::optional<QString> lastSyncError;
        // The events whose snapshot from the iPhone could not be read in
        // this run, each with why: never offered as new, nor tickable.
        QHash<QUuid, QString> refusedEvents;
    };

    EventImportFlow() = default;

    Phase phase() const { return phase_; }
    Failure failure() const { return failure_; }

    // The list request has just been made (the sheet appeared or "Try Again").
    // A request that is not outstanding afterwards was never sent (the link
    // is not paired, or the send failed): the flow fails at once instead of
    // waiting for a reply that cannot come.
    void listRequested(const Service& now);
    // Any change of the sync service's import state. Reacts to changes only:
    // the first report after listRequested() sets the baseline.
    void serviceChanged(const Service& now, const LocalEvents& localEventIDs);
    // The stored events changed (an offered event may now be on this Mac).
    void localEventsChanged(const LocalEvents& localEventIDs);
    // The stored events were read after a read of them failed: a choice
    // shown (or an empty list) is made again from them.
    void localEventsRead(const Service& now, const LocalEvents& localEventIDs);

    // Picking.
    const QSet<QUuid>& selectedIDs() const { return selected_; }
    // New events (offered, not yet stored, their snapshot not refused) can be
    // ticked; others are ignored.
    void toggle(const QUuid& id, const Service& now, const LocalEvents& localEventIDs);
    bool canImport() const { return phase_ == Phase::picking && !selected_.isEmpty(); }
    // "Import Selected": the ids to hand to the sync service (empty: nothing
    // to do). The phase becomes importing before the call, so a service that
    // settles everything at once still ends the import.
    QList<QUuid> startImport();
    // What the completion callback receives: the ids sent for import.
    const QList<QUuid>& importedIDs() const { return importedIDs_; }
    // "Try Again" after a failure: back to asking for the list, nothing ticked.
    void retry();

    // Derived lists. New events are those not stored whose snapshot was not
    // refused; unreadable ones are those not stored whose snapshot was.
    static QList<EventListItem> newEvents(const QList<EventListItem>& offered, const LocalEvents& localEventIDs,
                                          const QHash<QUuid, QString>& refused = {});
    static QList<EventListItem> eventsOnThisMac(const QList<EventListItem>& offered, const LocalEvents& localEventIDs);
    static QList<EventListItem> unreadableEvents(const QList<EventListItem>& offered, const LocalEvents& localEventIDs,
                                                 const QHash<QUuid, QString>& refused);
    // Every offered event is already stored (and at least one is offered).
    static bool allImported(const QList<EventListItem>& offered, const LocalEvents& localEventIDs,
                            const QHash<QUuid, QString>& refused = {});

private:
    void pickOrEmpty(const Service& now, const LocalEvents& localEventIDs);

    Phase phase_ = Phase::loading;
    Failure failure_ = Failure::none;
    QSet<QUuid> selected_;
    QList<QUuid> importedIDs_;
    // The last values seen, to react to changes only.
    qsizetype lastAvailableCount_ = 0;
    bool lastLoading_ = false;
    int lastPending_ = 0;
};

} // namespace qm
