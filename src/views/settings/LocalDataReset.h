// The reset of all local data, in its order: forget the pairing, delete the
// application's keychain items, close the windows, the services and the
// store, remove every setting, delete the store files, the delta journal and
// the capture images, then start a new instance. No step stops the ones
// after it. The application object supplies the steps that need it.
#pragma once

#include <QList>
#include <QString>
#include <QUuid>
#include <functional>

class QSettings;

namespace qm {

class LocalDataReset {
public:
    struct Places {
        QString storePath;    // the open store's file; its -wal and -shm files go with it
        QString journalPath;  // the delta journal file
        QString mediaRoot;    // the folder holding each event's capture folder
        QList<QUuid> eventIDs; // the stored events, whose capture folders go
    };
    struct Steps {
        std::function<void()> forgetPairing;
        std::function<void()> closeStore; // windows, services and the store, closed before deleting
        std::function<void()> relaunch;
    };

    static void run(QSettings& settings, const Places& places, const Steps& steps);

    static void deleteKeychainItems();
    static void deleteStoreFiles(const QString& storePath);
    // Each event's folder, and any other entry under the root named by an
    // event id (an event no longer in the store); nothing else there. A
    // symbolic link goes as a link: its target is never emptied.
    static void deleteCaptureImages(const QString& mediaRoot, const QList<QUuid>& eventIDs);
};

} // namespace qm
