#include "views/main/EventDeletion.h"

#include "model/Event.h"
#include "platform/LogCategories.h"
#include "platform/store/ModelContext.h"

namespace qm {

bool EventDeletion::run(Event* event, const MediaRemover& removeMediaFolder, QString* error)
{
    if (!event) return true;
    const QUuid id = event->id();
    if (ModelContext* context = event->modelContext()) {
        QString err;
        // Earlier edits are saved on their own first, so that a failed save
        // below takes back the deletion and nothing else.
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
