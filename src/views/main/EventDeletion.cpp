#include "views/main/EventDeletion.h"

#include "model/Event.h"
#include "platform/LogCategories.h"
#include "platform/store/ModelContext.h"
#include "platform/store/StoredChange.h"

#include <QPointer>

namespace qm {

namespace {

// The deletion as a change of its own: refused when the delete cannot read
// what it cascades over.
Change deletionOf(Event* event)
{
    return [event](QString* error) {
        if (event->isDeleted()) return true;
        return event->modelContext()->remove(event, error);
    };
}

// True when stored: the media folder goes then, and only then.
bool ended(const ChangeOutcome& outcome, const QUuid& id, const EventDeletion::MediaRemover& removeMediaFolder,
           QString* error)
{
    if (!outcome.stored()) {
        qCWarning(lcData) << "Failed to delete an event:" << outcome.error;
        if (error) *error = outcome.error;
        return false;
    }
    if (removeMediaFolder) removeMediaFolder(id);
    return true;
}

} // namespace

void EventDeletion::run(Event* event, const MediaRemover& removeMediaFolder, QObject* receiver, Done done)
{
    ModelContext* context = event ? event->modelContext() : nullptr;
    if (!context) {
        QString error;
        const bool deleted = runNow(event, removeMediaFolder, &error);
        if (receiver && done) done(deleted, error);
        return;
    }
    // At once when nothing is written apart; else once it is written (the
    // context outlives the record, so it carries the deletion).
    storeChange(*context, context, deletionOf(event),
                [id = event->id(), removeMediaFolder, told = QPointer<QObject>(receiver),
                 done = std::move(done)](const ChangeOutcome& outcome) {
                    QString error;
                    const bool deleted = ended(outcome, id, removeMediaFolder, &error);
                    if (told && done) done(deleted, error);
                });
}

bool EventDeletion::runNow(Event* event, const MediaRemover& removeMediaFolder, QString* error)
{
    if (!event) return true;
    const QUuid id = event->id();
    ModelContext* context = event->modelContext();
    if (!context) {
        if (removeMediaFolder) removeMediaFolder(id);
        return true;
    }
    // Neither save waits for rows being written apart: run() comes here
    // once they are written, and asked now the deletion is refused.
    return ended(storeChangeNow(*context, deletionOf(event)), id, removeMediaFolder, error);
}

} // namespace qm
