#include "views/settings/LocalDataReset.h"

#include "platform/FileRemoval.h"
#include "platform/Keychain.h"
#include "platform/LogCategories.h"
#include "platform/UuidText.h"
#include "sync/MacProxyService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// The entry itself is there, a link included (whatever it points at).
bool stillThere(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The folder can be opened and read (the permission bits alone do not say
// so for a process that may override them).
bool canList(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

void closeApart(std::vector<int> held)
{
    if (held.empty()) return;
    QThreadPool::globalInstance()->start([held = std::move(held)] {
        for (int fd : held) ::close(fd);
    });
}

} // namespace

QStringList LocalDataReset::run(QSettings& settings, const Places& places, const Steps& steps)
{
    if (steps.forgetPairing) steps.forgetPairing();
    deleteKeychainItems();
    // Held from before the store closes: closing removes its log file.
    std::vector<int> held = places.storePath.isEmpty() ? std::vector<int>() : holdOpen(storeFileNames(places.storePath));
    if (steps.closeStore) steps.closeStore();
    // After the windows are closed, so none writes its state back.
    settings.clear();
    settings.sync();
    QStringList left = deleteStoreFiles(places.storePath);
    closeApart(std::move(held));
    if (!places.journalPath.isEmpty() && !QFile::remove(places.journalPath) && stillThere(places.journalPath))
        left << places.journalPath;
    left << deleteCaptureImages(places.mediaRoot, places.eventIDs);
    for (const QString& path : std::as_const(left))
        qCWarning(lcData, "The reset could not remove %s", qUtf8Printable(path));
    // Told before the new instance starts, which finds what is left as it is.
    if (!left.isEmpty() && steps.tellLeft) steps.tellLeft(left);
    if (steps.relaunch) steps.relaunch();
    return left;
}

void LocalDataReset::deleteKeychainItems()
{
    deleteKeychainItem(QString::fromLatin1(bondAccount));
    deleteKeychainItem(QString::fromLatin1(deviceUUIDAccount));
    deleteKeychainItem(QString::fromLatin1(MacProxyService::credentialAccount));
}

QStringList LocalDataReset::deleteStoreFiles(const QString& storePath)
{
    QStringList left;
    if (storePath.isEmpty()) return left;
    for (const QString& name : storeFileNames(storePath))
        if (!QFile::remove(name) && stillThere(name)) left << name;
    return left;
}

QStringList LocalDataReset::deleteCaptureImages(const QString& mediaRoot, const QList<QUuid>& eventIDs)
{
    QStringList left;
    if (mediaRoot.isEmpty()) return left;
    QDir root(mediaRoot);
    if (!root.exists()) return left;
    for (const QUuid& id : eventIDs) {
        const QString folder = root.filePath(uuidText(id));
        if (!removeWithoutFollowingLinks(folder)) left << folder;
    }
    // The folders of events the store could not name are found by their
    // names. A root that cannot be listed hides them: it is told as left.
    if (!canList(mediaRoot)) {
        left << mediaRoot;
        return left;
    }
    // Every kind of entry: a link named by an event id goes too (as a link).
    for (const QString& name : root.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (QUuid::fromString(name).isNull()) continue;
        const QString entry = root.filePath(name);
        if (!removeWithoutFollowingLinks(entry) && !left.contains(entry)) left << entry;
    }
    root.rmdir(mediaRoot); // only when nothing else is left in it
    return left;
}

} // namespace qm
