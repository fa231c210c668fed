/*
 * Turns a set of chosen ids into marks on an event's contacts or into the id list for a batch.
 * Marking and batching both go through chosenContacts, so a missing or deleted event gives an
 * empty list and deleted contacts are skipped alike. The change makers wrap the marking functions
 * in closures, so contacts are looked up when the change runs.
 */
#include "views/contacts/ContactBulkActions.h"

#include "model/Contact.h"
#include "model/Event.h"
#include "views/kit/TextContext.h"

#include <QCoreApplication>

namespace qm {

namespace {
constexpr TextContext trContactBulkActions{ "ContactBulkActions" };
} // namespace

QList<Contact*> ContactBulkActions::chosenContacts(const Event* event, const QSet<QUuid>& ids)
{
    QList<Contact*> out;
    if (!event || event->isDeleted() || ids.isEmpty()) return out;
    for (Contact* c : event->contacts())
        if (c && !c->isDeleted() && ids.contains(c->id())) out.append(c);
    return out;
}

void ContactBulkActions::markAsTarget(const Event* event, const QSet<QUuid>& ids)
{
    for (Contact* c : chosenContacts(event, ids)) c->setIsTarget(true);
}

void ContactBulkActions::markAsMet(const Event* event, const QSet<QUuid>& ids, const QDateTime& now)
{
    for (Contact* c : chosenContacts(event, ids)) {
        // Skipping here keeps the earlier meeting time, which setMetAt below would overwrite.
        if (c->statusValue() == Contact::MeetingStatus::met) continue;
        c->setStatusValue(Contact::MeetingStatus::met);
        c->setMetAt(now);
    }
}

Change ContactBulkActions::markAsTargetChange(const Event* event, const QSet<QUuid>& ids)
{
    // Holds the event as a bare pointer and the ids as a copy: the event object must still exist
    // when the change runs.
    return [event, ids](QString*) {
        markAsTarget(event, ids);
        return true;
    };
}

Change ContactBulkActions::markAsMetChange(const Event* event, const QSet<QUuid>& ids, const QDateTime& now)
{
    return [event, ids, now](QString*) {
        markAsMet(event, ids, now);
        return true;
    };
}

QList<QUuid> ContactBulkActions::batchContactIDs(const Event* event, const QSet<QUuid>& ids)
{
    QList<QUuid> out;
    for (Contact* c : chosenContacts(event, ids)) {
        if (out.size() == maxBatch) break;
        out.append(c->id());
    }
    return out;
}

bool ContactBulkActions::barShown(int chosen) { return chosen >= 2; }

QString ContactBulkActions::chosenText(int chosen) { return trContactBulkActions("%1 contacts selected").arg(chosen); }

// Capped as batchContactIDs is: 14 chosen give "Generate Drafts (10)".
QString ContactBulkActions::generateText(int chosen) { return trContactBulkActions("Generate Drafts (%1)").arg(qMin(chosen, maxBatch)); }

bool ContactBulkActions::generateEnabled(bool paired, bool batchGenerating, int chosen)
{
    return paired && !batchGenerating && chosen > 0;
}

} // namespace qm
