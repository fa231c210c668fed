// Deleting an event from this machine: the event (with its contacts,
// reports and opportunities) is removed from the store and saved first; its
// media folder is removed only after that save succeeded. A failed save
// takes the deletion back, so it loses nothing and can be reported.
#pragma once

#include "model/RecordTypes.h"

#include <QString>
#include <QUuid>
#include <functional>

namespace qm {

struct EventDeletion {
    using MediaRemover = std::function<void(const QUuid& eventID)>;

    // True when the event is gone from the store (or had no store) and its
    // media folder was removed; false with error set when a save failed, the
    // event then still in the store and its media folder untouched.
    static bool run(Event* event, const MediaRemover& removeMediaFolder, QString* error = nullptr);
};

} // namespace qm
