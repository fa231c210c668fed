/*
 * Moves the import sheet from phase to phase by comparing each service report with the last values
 * seen. A round starts with listRequested(), which records the baseline; serviceChanged() then
 * leads to picking, empty or failed, toggle() collects ticks, startImport() hands them out, and a
 * pending count back at zero ends the import. The stored events arrive as an optional set, and an
 * unset one means they could not be read, which differs from an empty set. Ticks are pruned as
 * events become stored or refused, so the selection keeps to what can still be imported.
 */
#include "views/importing/EventImportFlow.h"

namespace qm {

void EventImportFlow::listRequested(const Service& now)
{
    phase_ = Phase::loading;
    failure_ = Failure::none;
    lastAvailableCount_ = now.availableEvents.size();
    lastLoading_ = now.isLoadingEventList;
    lastPending_ = now.pendingImportCount;
    if (!now.isLoadingEventList) {
        phase_ = Phase::failed;
        failure_ = Failure::listNotSent;
    }
}

void EventImportFlow::serviceChanged(const Service& now, const LocalEvents& localEventIDs)
{
    // A tick on an event whose snapshot was refused meanwhile no longer counts.
    for (auto it = selected_.begin(); it != selected_.end();) {
        // erase() already returns the next position, so the iterator is advanced only when the
        // tick stays.
        if (now.refusedEvents.contains(*it))
            it = selected_.erase(it);
        else
            ++it;
    }
    const qsizetype count = now.availableEvents.size();
    if (count != lastAvailableCount_) {
        lastAvailableCount_ = count;
        // A list of another length re-evaluates the phase from any phase; an
        // emptied one changes nothing.
        if (count >= 1) pickOrEmpty(now, localEventIDs);
    }
    if (now.isLoadingEventList != lastLoading_) {
        lastLoading_ = now.isLoadingEventList;
        // A list with events was handled by its count above; what is left is a request that ended
        // with nothing. The sync error then tells a failed request from an iPhone that has no
        // events.
        if (!now.isLoadingEventList && now.availableEvents.isEmpty() && phase_ == Phase::loading) {
            if (now.lastSyncError) {
                phase_ = Phase::failed;
                failure_ = Failure::listFailed;
            } else {
                phase_ = Phase::empty;
            }
        }
    }
    if (now.pendingImportCount != lastPending_) {
        lastPending_ = now.pendingImportCount;
        if (now.pendingImportCount == 0 && phase_ == Phase::importing) {
            // Failed only when nothing came through: three failures and no import fail, while two
            // imports and one failure are done, with the failed name still in the service's list.
            if (now.importedEventNames.isEmpty() && !now.failedImportEventNames.isEmpty()) {
                phase_ = Phase::failed;
                failure_ = Failure::nothingImported;
            } else {
                phase_ = Phase::done;
            }
        }
    }
}

void EventImportFlow::localEventsChanged(const LocalEvents& localEventIDs)
{
    // A tick on an event that is now stored no longer counts.
    if (!localEventIDs) return;
    // Ticks are pruned in any phase, and the phase itself is left alone. An unread store returned
    // above, because it cannot show which ticks are outdated.
    for (auto it = selected_.begin(); it != selected_.end();) {
        if (localEventIDs->contains(*it))
            it = selected_.erase(it);
        else
            ++it;
    }
}

void EventImportFlow::localEventsRead(const Service& now, const LocalEvents& localEventIDs)
{
    // Ticks are pruned before the phase is chosen again. Loading, importing, done and failed are
    // not disturbed by a late read.
    localEventsChanged(localEventIDs);
    if ((phase_ == Phase::picking || phase_ == Phase::empty) && !now.availableEvents.isEmpty())
        pickOrEmpty(now, localEventIDs);
}

void EventImportFlow::pickOrEmpty(const Service& now, const LocalEvents& localEventIDs)
{
    failure_ = Failure::none;
    // Unread, nothing is offered as new, and nothing is said to be imported.
    // An event whose snapshot was refused is shown, though not offered.
    const bool nothingToShow = newEvents(now.availableEvents, localEventIDs, now.refusedEvents).isEmpty() &&
                               unreadableEvents(now.availableEvents, localEventIDs, now.refusedEvents).isEmpty();
    // With A and B offered and both stored, the phase is empty; if B is not stored but refused, it
    // is picking, so that B can be shown. Unread, both lists are empty as well, and the check of
    // localEventIDs keeps that from passing for empty.
    phase_ = localEventIDs && nothingToShow ? Phase::empty : Phase::picking;
}

void EventImportFlow::toggle(const QUuid& id, const Service& now, const LocalEvents& localEventIDs)
{
    if (phase_ != Phase::picking) return;
    bool offered = false;
    // The offer is worked out again at each click, so a row drawn before its event was stored or
    // refused cannot be ticked.
    for (const EventListItem& item : newEvents(now.availableEvents, localEventIDs, now.refusedEvents))
        offered = offered || item.id == id;
    if (!offered) return;
    // remove() returns false when the id was not ticked, and only then is it inserted.
    if (!selected_.remove(id)) selected_.insert(id);
}

QList<QUuid> EventImportFlow::startImport()
{
    if (!canImport()) return {};
    // The order comes from a hash set, so it need not match the list shown or the order of the
    // ticks.
    importedIDs_ = QList<QUuid>(selected_.begin(), selected_.end());
    phase_ = Phase::importing;
    failure_ = Failure::none;
    return importedIDs_;
}

// Sends nothing and leaves the last seen values alone: the caller makes the new request and then
// calls listRequested(), which sets the baseline again.
void EventImportFlow::retry()
{
    selected_.clear();
    importedIDs_.clear();
    phase_ = Phase::loading;
    failure_ = Failure::none;
}

// Splits the offer together with the two functions below: with A, B and C offered, A stored and B
// refused, C is new, B unreadable and A on this Mac. An event both stored and refused counts as
// stored.
QList<EventListItem> EventImportFlow::newEvents(const QList<EventListItem>& offered, const LocalEvents& localEventIDs,
                                                const QHash<QUuid, QString>& refused)
{
    QList<EventListItem> out;
    if (!localEventIDs) return out;
    for (const EventListItem& item : offered)
        if (!localEventIDs->contains(item.id) && !refused.contains(item.id)) out.append(item);
    return out;
}

QList<EventListItem> EventImportFlow::unreadableEvents(const QList<EventListItem>& offered,
                                                       const LocalEvents& localEventIDs,
                                                       const QHash<QUuid, QString>& refused)
{
    QList<EventListItem> out;
    if (!localEventIDs) return out;
    for (const EventListItem& item : offered)
        if (!localEventIDs->contains(item.id) && refused.contains(item.id)) out.append(item);
    return out;
}

QList<EventListItem> EventImportFlow::eventsOnThisMac(const QList<EventListItem>& offered,
                                                     const LocalEvents& localEventIDs)
{
    QList<EventListItem> out;
    if (!localEventIDs) return out;
    for (const EventListItem& item : offered)
        if (localEventIDs->contains(item.id)) out.append(item);
    return out;
}

bool EventImportFlow::allImported(const QList<EventListItem>& offered, const LocalEvents& localEventIDs,
                                  const QHash<QUuid, QString>& refused)
{
    // An empty offer or an unread store would leave both lists empty too, so each is ruled out
    // first.
    return localEventIDs && !offered.isEmpty() && newEvents(offered, localEventIDs, refused).isEmpty() &&
           unreadableEvents(offered, localEventIDs, refused).isEmpty();
}

} // namespace qm
