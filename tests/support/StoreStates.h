// Stores in the states start-up must tell apart: held by another program (a
// real sqlite3 shell holding an exclusive lock), and read as a user without
// root's override of file permissions, so that a file's mode stops this
// process even when the tests run as root. Also a store whose schema page is
// damaged, one cut short, and a file made immutable.
#pragma once

#include "support/DamagedStore.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qm::test {

// Another program holding the store at path: a sqlite3 shell in exclusive
// locking mode inside an exclusive transaction, until release() or the end.
class StoreHolder {
public:
    static bool available() { return !QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty(); }

    // Returns once the shell holds the lock (false when it could not).
    bool hold(const QString& path)
    {
        process_ = std::make_unique<QProcess>();
        process_->setProcessChannelMode(QProcess::MergedChannels);
        process_->start(QStringLiteral("sqlite3"), { path });
        if (!process_->waitForStarted(10'000)) return false;
        process_->write("PRAGMA locking_mode=EXCLUSIVE;\nBEGIN EXCLUSIVE;\nSELECT count(*) FROM sqlite_master;\n"
                        "SELECT 'held';\n");
        QByteArray said;
        while (!said.contains("held")) {
            if (!process_->waitForReadyRead(10'000)) return false;
            said += process_->readAll();
        }
        return true;
    }
    // Ends the transaction and the shell: the store is free again.
    void release()
    {
        if (!process_) return;
        process_->write("ROLLBACK;\n.quit\n");
        process_->closeWriteChannel();
        if (!process_->waitForFinished(10'000)) process_->kill();
        process_->waitForFinished(10'000);
        process_.reset();
    }
    ~StoreHolder() { release(); }

private:
    std::unique_ptr<QProcess> process_;
};

// While it lives, this thread (and the threads it starts) checks file
// permissions as any user does: CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH
// leave its effective capabilities. Nothing changes for a user who lacks
// them anyway.
class WithoutRootOverride {
public:
    WithoutRootOverride()
    {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        if (syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct reduced[2] = { saved_[0], saved_[1] };
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        changed_ = syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~WithoutRootOverride()
    {
        if (changed_) syscall(SYS_capset, &header_, saved_);
    }
    WithoutRootOverride(const WithoutRootOverride&) = delete;
    WithoutRootOverride& operator=(const WithoutRootOverride&) = delete;

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool changed_ = false;
};

// Sets or clears the immutable flag of a file (as chattr +i / -i does);
// false where the file system or this process cannot.
inline bool setImmutable(const QString& path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// Overwrites the first page after the file's header (where the schema's
// tree starts) with a pattern that is no valid page.
inline bool overwriteSchemaPage(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) return false;
    file.seek(100);
    return file.write(QByteArray(4096 - 100, '\xA5')) == 4096 - 100;
}

// Cuts the file to half its size, as a copy that stopped midway leaves it.
inline bool truncateToHalf(const QString& path)
{
    QFile file(path);
    return file.resize(file.size() / 2 / 4096 * 4096);
}

} // namespace qm::test
