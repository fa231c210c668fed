#include "views/settings/LocalDataReset.h"

#include "platform/FileRemoval.h"
#include "platform/Keychain.h"
#include "platform/LogCategories.h"
#include "platform/UuidText.h"
#include "platform/store/StoreCheck.h"
#include "sync/MacProxyService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QThreadPool>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qm {

namespace {

// The files SQLite keeps for the store: its real file, a link to it or to a
// folder on its way resolved (by name: nothing is opened), with the -shm
// and -wal beside it.
QStringList storeFileNames(const QString& storePath)
{
    const QString real = StoreCheck::realFile(storePath);
    return { real, real + QStringLiteral("-shm"), real + QStringLiteral("-wal") };
}

bool isSymLink(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The closed store's files held open while they are removed: removing a
// name then frees nothing, and the space of a large file is given back when
// its last handle closes, which happens on a worker thread. Should the process end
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

// The entry itself is there, a link included (whatever it points at). An
// entry that cannot be looked at (a folder on its way cannot be searched)
// may be there: it counts as there.
bool stillThere(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0) return true;
    return errno != ENOENT && errno != ENOTDIR;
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
    if (steps.closeStore) steps.closeStore();
    // Only once the store is closed: no file of an open store is opened
    // outside SQLite (closing it would drop SQLite's locks on it).
    std::vector<int> held = places.storePath.isEmpty() ? std::vector<int>() : holdOpen(storeFileNames(places.storePath));
    // After the windows are closed, so none writes its state back.
    settings.clear();
    settings.sync();
    QStringList left = deleteStoreFiles(places.storePath);
    closeApart(std::move(held));
    for (const QString& path : { places.journalPath, places.askAgainPath })
        if (!path.isEmpty() && !QFile::remove(path) && stillThere(path)) left << path;
    for (const QString& path : places.besideJournal)
        if (!path.isEmpty() && stillThere(path) && !removeWithoutFollowingLinks(path) && stillThere(path)) left << path;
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
    const bool throughLink = isSymLink(storePath);
    const QString real = StoreCheck::realFile(storePath);
    if (throughLink && real == storePath) {
        // A link that cannot be resolved leads to nothing, or to a file that
        // cannot be looked at: that one is told as left, by the name the
        // link gives it.
        const QString target = QFileInfo(storePath).symLinkTarget();
        if (!target.isEmpty() && stillThere(target)) left << target;
    } else {
        // Each is unlinked by its own name.
        for (const QString& name : storeFileNames(real))
            if (!QFile::remove(name) && stillThere(name)) left << name;
    }
    // The store was reached through a link of the path's own: the link goes
    // too, as a link. A link to a folder on the way is not the store's and
    // stays.
    if (throughLink && !QFile::remove(storePath) && stillThere(storePath)) left << storePath;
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
