#include "views/settings/LocalDataReset.h"

#include "platform/FileRemoval.h"
#include "platform/Keychain.h"
#include "platform/UuidText.h"
#include "sync/MacProxyService.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QThreadPool>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace qm {

namespace {

QStringList storeFileNames(const QString& storePath)
{
    return { storePath, storePath + QStringLiteral("-shm"), storePath + QStringLiteral("-wal") };
}

// The store's files held open while they are removed: removing a name then
// frees nothing, and the space of a large file is given back when its last
// handle closes, which happens on a worker thread. Should the process end
// first, the system closes the handles and the space is given back all the same.
std::vector<int> holdOpen(const QStringList& paths)
{
    std::vector<int> held;
    for (const QString& p : paths) {
        const int fd = ::open(QFile::encodeName(p).constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) held.push_back(fd);
    }
    return held;
}

void closeApart(std::vector<int> held)
{
    if (held.empty()) return;
    QThreadPool::globalInstance()->start([held = std::move(held)] {
        for (int fd : held) ::close(fd);
    });
}

} // namespace

void LocalDataReset::run(QSettings& settings, const Places& places, const Steps& steps)
{
    if (steps.forgetPairing) steps.forgetPairing();
    deleteKeychainItems();
    // Held from before the store closes: closing removes its log file.
    std::vector<int> held = places.storePath.isEmpty() ? std::vector<int>() : holdOpen(storeFileNames(places.storePath));
    if (steps.closeStore) steps.closeStore();
    // After the windows are closed, so none writes its state back.
    settings.clear();
    settings.sync();
    deleteStoreFiles(places.storePath);
    closeApart(std::move(held));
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
    for (const QString& name : storeFileNames(storePath)) QFile::remove(name);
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
