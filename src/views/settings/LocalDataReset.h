// The reset of all local data, in its order: forget the pairing, delete the
// application's keychain items, close the windows, the services and the
// store, remove every setting, delete the store files, the delta journal with
// the files beside it, the phone's kept messages and the capture images, then start a new instance. No step stops the ones
// after it. What could not be removed is logged and told to the user before
// the new instance starts, never passed over. The application object
// supplies the steps that need it.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>

class QSettings;

namespace qm {

class LocalDataReset {
public:
    struct Places {
        QString storePath;    // the open store's path; its real file, -wal and -shm go with it
        QString journalPath;  // the delta journal file
        QString askAgainPath; // the events whose snapshots the phone is asked for again, beside the journal
        // The journal's other files (what waits beside it, what was queued
        // while it was read) and the folder of the phone's messages kept
        // until stored: each removed without following a link.
        QStringList besideJournal;
        QString mediaRoot;    // the folder holding each event's capture folder
        QList<QUuid> eventIDs; // the stored events whose capture folders go (any the store could tell)
    };
    struct Steps {
        std::function<void()> forgetPairing;
        std::function<void()> closeStore; // windows, services and the store, closed before deleting
        // Called with what could not be removed, before the relaunch; not
        // called when everything went.
        std::function<void(const QStringList& left)> tellLeft;
        std::function<void()> relaunch;
    };

    // What could not be removed: empty when everything went.
    static QStringList run(QSettings& settings, const Places& places, const Steps& steps);

    static void deleteKeychainItems();
    // The store's files, after the store has closed: its real file (a link
    // to it, or to a folder on its way, resolved as SQLite resolves it) with
    // the -wal and -shm beside it, and the path itself when it is a link to
    // the file (removed as a link). A link to a folder on the way stays.
    // Returns what is still there after removing them, the real file by its
    // real name.
    static QStringList deleteStoreFiles(const QString& storePath);
    // Each event's folder, and any other entry under the root named by an
    // event id, whatever the store knows of it; nothing else there. A
    // symbolic link goes as a link: its target is never emptied. Returns the
    // entries that are still there, and the root itself when it cannot be
    // looked into.
    static QStringList deleteCaptureImages(const QString& mediaRoot, const QList<QUuid>& eventIDs);
};

} // namespace qm
