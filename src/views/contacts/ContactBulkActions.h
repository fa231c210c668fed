// What the contact list does with several contacts chosen at once: mark them
// as targets, mark them as met, or pick those a batch of drafts is made for;
// and the texts and state of the bar that offers it. Marking is a command:
// the window runs the change made here as a change of its own (see
// WindowCommand), so that what it decides from (which contacts are chosen,
// which are met already) is read inside it and a read that fails refuses it
// whole.
#pragma once

#include "platform/store/StoredChange.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

namespace qm {

class Contact;
class Event;

namespace ContactBulkActions {

// At most this many contacts go into one batch of drafts.
inline constexpr int maxBatch = 10;

// The event's contacts whose id is chosen, in the event's order.
QList<Contact*> chosenContacts(const Event* event, const QSet<QUuid>& ids);

void markAsTarget(const Event* event, const QSet<QUuid>& ids);
// Sets the status to met and the meeting time to now on each chosen contact
// that was not met yet; a contact already met keeps its status and time.
void markAsMet(const Event* event, const QSet<QUuid>& ids, const QDateTime& now);
// The same as changes of their own: nothing is read before they are made.
Change markAsTargetChange(const Event* event, const QSet<QUuid>& ids);
Change markAsMetChange(const Event* event, const QSet<QUuid>& ids, const QDateTime& now);
// The ids of the first maxBatch chosen contacts, in the event's order.
QList<QUuid> batchContactIDs(const Event* event, const QSet<QUuid>& ids);

// The bar is shown while two or more contacts are chosen.
bool barShown(int chosen);
QString chosenText(int chosen);
QString generateText(int chosen);
bool generateEnabled(bool paired, bool batchGenerating, int chosen);

} // namespace ContactBulkActions

} // namespace qm
