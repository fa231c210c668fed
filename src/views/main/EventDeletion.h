// Deleting an event from this machine: the event (with its contacts,
// reports and opportunities) is removed from the store and saved first; its
// media folder is removed only after that save succeeded. A failed save
// takes the deletion back, so it loses nothing and can be reported. While
// rows are being written apart (an import holds the store's write lock) the
// whole deletion is put off until they are written (the main thread does
// not wait for them), so that it is never reported, nor its media removed,
// before it is stored.
#pragma once

#include "model/RecordTypes.h"

#include <QString>
#include <QUuid>
#include <functional>

class QObject;

namespace qm {

struct EventDeletion {
    using MediaRemover = std::function<void(const QUuid& eventID)>;
    using Done = std::function<void(bool deleted, const QString& error)>;

    // Deletes the event now, or once the rows being written apart are
    // written (the deletion runs then whether or not receiver still exists).
    // done is told the outcome, as runNow() returns it, unless receiver is
    // gone by then.
    static void run(Event* event, const MediaRemover& removeMediaFolder, QObject* receiver, Done done);

    // True when the event is gone from the store (or had no store) and its
    // media folder was removed; false with error set when a save failed (or
    // would be put off: rows are being written apart, which run() waits
    // out) or the delete could not read what it cascades over, the event
    // then still in the store, nothing of its deletion pending, and its
    // media folder untouched.
    static bool runNow(Event* event, const MediaRemover& removeMediaFolder, QString* error = nullptr);
};

} // namespace qm
