/*
 * Reads a whole file into memory under a size limit, and follows symbolic links to their end. The
 * file is opened once, and its kind and size are checked on that descriptor before the block loop
 * reads it. The link walk serves only the case where opening finds nothing, to tell an absent file
 * from an absent folder. The bytes are handed over only on full success, and a missing result
 * leaves both outputs untouched.
 */
#include "platform/BoundedFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

QString linkEnd(const QString& path)
{
    QString end = path;
    // The cap ends the walk when links form a circle; the path reached by then is returned, though
    // it may still be a link.
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(end);
        if (!info.isSymLink()) break;
        end = info.symLinkTarget();
    }
    return end;
}

BoundedRead readBoundedFile(const QString& path, qint64 bound, const QString& what, QByteArray* bytes, QString* error)
{
    auto tooLarge = [&](qint64 size) {
        *error = QStringLiteral("the file is %1 bytes long, longer than %2 can be (%3 bytes)").arg(size).arg(what).arg(bound);
        return BoundedRead::tooLarge;
    };
    // Without O_NONBLOCK, opening a named pipe that has no writer would wait here, before fstat
    // could refuse it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        // Saved at once, since later calls may overwrite errno.
        const int why = errno;
        if (why == ENOENT) {
            // No file is an empty one, but no folder (a drive not mounted, a
            // link that leads to it) says nothing of what the file holds.
            const QString folder = QFileInfo(linkEnd(path)).absolutePath();
            struct stat st {};
            if (::stat(QFile::encodeName(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode))
                return BoundedRead::missing;
            *error = QStringLiteral("cannot open the file: its folder %1 is not there").arg(folder);
            return BoundedRead::failed;
        }
        *error = QStringLiteral("cannot open the file: %1").arg(qt_error_string(why));
        return BoundedRead::failed;
    }
    struct stat st {};
    QString failure;
    if (::fstat(fd, &st) != 0) failure = qt_error_string(errno);
    else if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = QStringLiteral("cannot read the file: %1")
                     .arg(S_ISDIR(st.st_mode) ? qt_error_string(EISDIR) : QStringLiteral("it is no plain file"));
        return BoundedRead::notPlain;
    } else if (st.st_size > bound) {
        ::close(fd);
        return tooLarge(qint64(st.st_size));
    }
    QByteArray content;
    char block[65536];
    while (failure.isEmpty()) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n == 0) break;
        // With a bound of 100, 90 bytes held and 20 more read give 110 and are refused; exactly
        // 100 passes.
        if (n > 0 && content.size() + n > bound) {
            // Grown since it was looked at.
            ::close(fd);
            return tooLarge(qint64(content.size()) + n);
        }
        if (n > 0) content.append(block, n);
        else if (errno != EINTR) failure = qt_error_string(errno);
    }
    ::close(fd);
    if (!failure.isEmpty()) {
        *error = QStringLiteral("cannot read the file: %1").arg(failure);
        return BoundedRead::failed;
    }
    *bytes = std::move(content);
    return BoundedRead::read;
}

} // namespace qm
