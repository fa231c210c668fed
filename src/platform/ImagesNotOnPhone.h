// The capture images that the paired phone answered it does not have, kept
// per event in a small plain file of the event's own folder
// (events/<EVENT ID>/images-not-on-iphone.txt, beside photos/): such an image
// is not asked of the phone again at each connection or start, and the
// views say why it is not there. The file goes with the event's folder. It
// is read with a bound and never blocks; one that reads wrong (past its
// bound, no plain file, not a list written here) is kept aside under a dated
// name and told, never taken for an empty list, and never written over
// while it is there.
#pragma once

#include <QSet>
#include <QString>
#include <QUuid>

namespace qm {

// What an event's file says.
struct ImagesNotOnPhone {
    QSet<QString> names;
    // Why the file could not be used; empty when it could (no file is an
    // empty list).
    QString error;
    // Where a file that read wrong went; empty when it was not kept aside.
    QString keptAside;
    // The list may be written over the file: it read, or what read wrong
    // was kept aside.
    bool writable() const { return error.isEmpty() || !keptAside.isEmpty(); }
};

// The most bytes an event's file holds (some 20,000 names).
inline constexpr qint64 imagesNotOnPhoneMaxBytes = qint64(1) << 20;

// The event's file; empty when the platform names no documents folder.
QString imagesNotOnPhonePath(const QUuid& eventID);

// Whether a name can be kept in the file (and read back as it is): one plain
// path component on one line.
bool imageNameCanBeKept(const QString& name);

// The event's list. A file that reads wrong is kept aside when keepAside
// (and left where it is otherwise); one that cannot be read is left.
ImagesNotOnPhone readImagesNotOnPhone(const QUuid& eventID, bool keepAside = true);

// Writes names as the event's whole list, synced, over the older one (which
// stays as it was unless this one is written whole); with no names and no
// file, nothing is written. False with error when it could not: a name that
// cannot be kept, a list past the bound, or the system's refusal.
bool writeImagesNotOnPhone(const QUuid& eventID, const QSet<QString>& names, QString* error);

} // namespace qm
