// A small file system of a test's own: a tmpfs of a given size mounted over
// a folder, which the test fills up (a full disk: every write that needs new
// space fails with ENOSPC, as on a real disk), empties again, or turns
// read-only and back. Mounting needs a mount namespace of the test's own, in
// which it holds the right to mount: the programs of tests/filesystems run
// each test in a mount namespace of its own (support/in-own-mount-namespace.sh),
// so that nothing outside the test sees the mount.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace qm::test {

class SmallFileSystem {
public:
    // Mounts a tmpfs of bytes over folder (made when missing); what folder
    // held is hidden until the end.
    SmallFileSystem(const QString& folder, qint64 bytes) : folder_(folder), bytes_(bytes)
    {
        QDir().mkpath(folder);
        if (::mount("tmpfs", path().constData(), "tmpfs", 0, options().constData()) != 0)
            error_ = QStringLiteral("cannot mount a tmpfs over %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    }
    ~SmallFileSystem()
    {
        if (error_.isEmpty()) ::umount2(path().constData(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool isMounted() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }
    const QString& folder() const { return folder_; }

    // Writes a file of its own until the file system has no space left;
    // true once a write failed with ENOSPC.
    bool fill()
    {
        const int fd = ::open(fillerPath().constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        const QByteArray block(4096, 'f');
        bool full = false;
        for (qint64 written = 0; written <= bytes_ && !full; written += block.size())
            full = ::write(fd, block.constData(), size_t(block.size())) < 0 && errno == ENOSPC;
        ::close(fd);
        return full;
    }
    // The space is back.
    void free() { ::unlink(fillerPath().constData()); }
    // Every write fails with EROFS (or works again).
    bool setReadOnly(bool readOnly)
    {
        const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
        return ::mount("tmpfs", path().constData(), "tmpfs", flags, options().constData()) == 0;
    }

private:
    QByteArray path() const { return QFile::encodeName(folder_); }
    QByteArray fillerPath() const { return path() + "/.filler"; }
    QByteArray options() const { return "size=" + QByteArray::number(bytes_) + ",mode=700"; }

    QString folder_;
    qint64 bytes_;
    QString error_;
};

} // namespace qm::test
