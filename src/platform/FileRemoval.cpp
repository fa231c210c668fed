#include "platform/FileRemoval.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qm {

namespace {

// Removes the entry name of the open folder dirfd. The entry is looked at and
// opened relative to dirfd with O_NOFOLLOW, so a link that replaces a folder
// between the look and the removal is still only unlinked.
bool removeEntryAt(int dirfd, const char* name)
{
    struct stat st {};
    if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return ::unlinkat(dirfd, name, 0) == 0 || errno == ENOENT;

    const int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Swapped for a link or a file since the look: unlink that instead.
        if (errno == ELOOP || errno == ENOTDIR) return ::unlinkat(dirfd, name, 0) == 0 || errno == ENOENT;
        return errno == ENOENT;
    }
    std::vector<QByteArray> names;
    const int listFd = ::dup(fd);
    if (DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr) {
        while (const dirent* e = ::readdir(dir)) {
            const QByteArray entry(e->d_name);
            if (entry != "." && entry != "..") names.push_back(entry);
        }
        ::closedir(dir);
    } else if (listFd >= 0) {
        ::close(listFd);
    }
    bool ok = true;
    for (const QByteArray& entry : names) ok = removeEntryAt(fd, entry.constData()) && ok;
    ::close(fd);
    if (!ok) return false;
    return ::unlinkat(dirfd, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

} // namespace

bool removeWithoutFollowingLinks(const QString& path)
{
    if (path.isEmpty()) return false;
    const QFileInfo info(QDir::cleanPath(path));
    const QByteArray name = QFile::encodeName(info.fileName());
    if (name.isEmpty() || name == "." || name == "..") return false;
    const int parent = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return errno == ENOENT;
    const bool ok = removeEntryAt(parent, name.constData());
    ::close(parent);
    return ok;
}

} // namespace qm
