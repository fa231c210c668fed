// Where the capture images of each event live: the folder
// events/<EVENT ID>/photos of the user's documents folder, which belongs to
// that event alone.
#pragma once

#include <QString>
#include <QUuid>

namespace qm {

// The photos folder of the event (the id in upper case). Only builds the
// path: nothing on disk is created or looked at. Empty when the platform
// names no documents folder. Under Qt's test mode the documents folder is
// the test-mode one, as Qt does for the other standard folders.
QString eventPhotosDirectory(const QUuid& eventID);

// The folder that holds every event's folder (events/ of the documents
// folder); empty when the platform names no documents folder.
QString eventsMediaRoot();

// Removes the event's folder events/<EVENT ID> with everything in it. When
// that entry (or anything inside it) is a symbolic link, the link goes and
// its target stays. Every failure (no such folder, a file that cannot go) is
// ignored silently.
void deleteEventMediaFolder(const QUuid& eventID);

} // namespace qm
