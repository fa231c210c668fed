#include "views/main/EventDeletion.h"

#include "model/Event.h"
#include "platform/LogCategories.h"
#include "platform/store/ModelContext.h"

#include <QPointer>

namespace qm {

void EventDeletion::run(Event* event, const MediaRemover& removeMediaFolder, QObject* receiver, Done done)
{
    ModelContext* context = event ? event->modelContext() : nullptr;
    auto deletion = [event, removeMediaFolder, told = QPointer<QObject>(receiver), done = std::move(done)] {
        QString error;
        const bool deleted = runNow(event, removeMediaFolder, &error);
        if (told && done) done(deleted, error);
    };
    if (!context) {
        deletion();
        return;
    }
    // At once when nothing is written apart; else once it is written (the
    // context outlives the record, so it carries the deletion).
    context->afterWritesApart(context, std::move(deletion));
}

bool EventDeletion::runNow(Event* event, const MediaRemover& removeMediaFolder, QString* error)
{
    if (!event) return true;
    const QUuid id = event->id();
    if (ModelContext* context = event->modelContext()) {
        QString err;
        // Earlier edits are saved on their own first, so that a failed save
        // below takes back the deletion and nothing else. Neither save waits
        // for rows being written apart: run() comes here once they are
        // written, and a save put off now counts as failed (save()), so media
        // goes only once the deletion is stored.
        if (!context->save(&err)) {
            qCWarning(lcData) << "Failed to save before deleting an event:" << err;
            if (error) *error = err;
            return false;
        }
        if (!event->isDeleted()) context->remove(event);
        if (!context->save(&err)) {
            qCWarning(lcData) << "Failed to save after deleting an event:" << err;
            if (error) *error = err;
            // The event comes back with everything it held; a later automatic
            // save must not commit the deletion the user was told failed.
            QString rollbackError;
            if (!context->rollback(&rollbackError))
                qCWarning(lcData) << "Failed to take back the event's deletion:" << rollbackError;
            return false;
        }
    }
    if (removeMediaFolder) removeMediaFolder(id);
    return true;
}

} // namespace qm
