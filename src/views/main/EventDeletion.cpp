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
        if (!event->isDeleted()) context->remove(event);
        QString err;
        if (!context->save(&err)) {
            qCWarning(lcData) << "Failed to save after deleting an event:" << err;
            if (error) *error = err;
            return false;
        }
    }
    if (removeMediaFolder) removeMediaFolder(id);
    return true;
}

} // namespace qm
