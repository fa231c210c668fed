// What the contact list does with several contacts chosen at once: mark them
// as targets, mark them as met, or pick those a batch of drafts is made for;
// and the texts and state of the bar that offers it. Nothing here saves the
// store; the automatic save does.
#pragma once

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
// The ids of the first maxBatch chosen contacts, in the event's order.
QList<QUuid> batchContactIDs(const Event* event, const QSet<QUuid>& ids);

// The bar is shown while two or more contacts are chosen.
bool barShown(int chosen);
QString chosenText(int chosen);
QString generateText(int chosen);
bool generateEnabled(bool paired, bool batchGenerating, int chosen);

} // namespace ContactBulkActions

} // namespace qm
