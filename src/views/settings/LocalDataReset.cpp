#include "views/settings/LocalDataReset.h"

#include "platform/FileRemoval.h"
#include "platform/Keychain.h"
#include "platform/UuidText.h"
#include "sync/MacProxyService.h"

#include <QDir>
#include <QFile>
#include <QSettings>

namespace qm {

void LocalDataReset::run(QSettings& settings, const Places& places, const Steps& steps)
{
    if (steps.forgetPairing) steps.forgetPairing();
    deleteKeychainItems();
    if (steps.closeStore) steps.closeStore();
    // After the windows are closed, so none writes its state back.
    settings.clear();
    settings.sync();
    deleteStoreFiles(places.storePath);
    if (!places.journalPath.isEmpty()) QFile::remove(places.journalPath);
    deleteCaptureImages(places.mediaRoot, places.eventIDs);
    if (steps.relaunch) steps.relaunch();
}

void LocalDataReset::deleteKeychainItems()
{
    deleteKeychainItem(QString::fromLatin1(bondAccount));
    deleteKeychainItem(QString::fromLatin1(deviceUUIDAccount));
    deleteKeychainItem(QString::fromLatin1(MacProxyService::credentialAccount));
}

void LocalDataReset::deleteStoreFiles(const QString& storePath)
{
    if (storePath.isEmpty()) return;
    for (const QString& suffix : { QString(), QStringLiteral("-shm"), QStringLiteral("-wal") })
        QFile::remove(storePath + suffix);
}

void LocalDataReset::deleteCaptureImages(const QString& mediaRoot, const QList<QUuid>& eventIDs)
{
    if (mediaRoot.isEmpty()) return;
    QDir root(mediaRoot);
    if (!root.exists()) return;
    for (const QUuid& id : eventIDs) removeWithoutFollowingLinks(root.filePath(uuidText(id)));
    // Every kind of entry: a link named by an event id goes too (as a link).
    for (const QString& name : root.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot))
        if (!QUuid::fromString(name).isNull()) removeWithoutFollowingLinks(root.filePath(name));
    root.rmdir(mediaRoot); // only when nothing else is left in it
}

} // namespace qm
