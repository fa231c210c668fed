#include "platform/StagedFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {

QByteArray folderOf(const QString& path) { return QFile::encodeName(QFileInfo(path).absolutePath()); }

// A hidden name beside path that no other file has.
QByteArray hiddenNameBeside(const QString& path)
{
    const QFileInfo info(path);
    return folderOf(path) + "/." + QFile::encodeName(info.fileName()) + '.'
        + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}

// The file that a link at path leads to, when there is one; path otherwise
// (also for a link that leads nowhere: it is replaced).
QString targetOf(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isSymLink()) return path;
    const QString real = info.canonicalFilePath();
    return real.isEmpty() ? path : real;
}

} // namespace

StagedFile::StagedFile(QString path) : path_(std::move(path)) {}

StagedFile::~StagedFile() { discard(); }

bool StagedFile::writeWhole(const QString& path, QByteArrayView bytes, QString* error)
{
    StagedFile file(path);
    if (file.begin() && file.append(bytes) && file.commit()) return true;
    if (error) *error = file.errorString();
    return false;
}

bool StagedFile::fail(int error, const char* what)
{
    systemError_ = error;
    failed_ = what;
    discard();
    return false;
}

QString StagedFile::errorString() const
{
    if (systemError_ == 0) return QString();
    return QStringLiteral("%1: %2").arg(QLatin1String(failed_), qt_error_string(systemError_));
}

bool StagedFile::write(QByteArrayView bytes)
{
    std::error_code made;
    std::filesystem::create_directories(folderOf(path_).toStdString(), made);
    if (made) return fail(made.value(), "cannot create the folder");
    return begin() && append(bytes) && sync();
}

bool StagedFile::begin()
{
    discard();
    systemError_ = 0;
    target_ = targetOf(path_);
    const QByteArray target = QFile::encodeName(target_);
    struct stat st {};
    if (::stat(target.constData(), &st) == 0 && S_ISDIR(st.st_mode)) return fail(EISDIR, "cannot create the file");
    const QByteArray folder = folderOf(target_);
    // A file without a name where the file system offers one: nothing of
    // it stays when the run ends before it is put in place.
    fd_ = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        named_ = hiddenNameBeside(target_);
        fd_ = ::open(named_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0) named_.clear();
    }
    if (fd_ < 0) return fail(errno, "cannot create the file");
    synced_ = true;
    return true;
}

bool StagedFile::append(QByteArrayView bytes)
{
    if (fd_ < 0) return false;
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno, "cannot write the file");
        done += n;
    }
    synced_ = synced_ && bytes.isEmpty();
    return true;
}

bool StagedFile::sync()
{
    if (fd_ < 0) return false;
    if (!synced_ && ::fsync(fd_) != 0) return fail(errno, "cannot write the file");
    synced_ = true;
    return true;
}

bool StagedFile::commit()
{
    if (!sync()) return false;
    const QByteArray target = QFile::encodeName(target_);
    // The permissions of the file it replaces.
    struct stat replaced {};
    if (::stat(target.constData(), &replaced) == 0 && S_ISREG(replaced.st_mode))
        ::fchmod(fd_, replaced.st_mode & 07777);
    if (named_.isEmpty()) {
        // A name of its own first: a link cannot replace a file already there.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
        const QByteArray hidden = hiddenNameBeside(target_);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, hidden.constData(), AT_SYMLINK_FOLLOW) != 0)
            return fail(errno, "cannot put the file in place");
        named_ = hidden;
    }
    if (::rename(named_.constData(), target.constData()) != 0) return fail(errno, "cannot put the file in place");
    named_.clear();
    ::close(fd_);
    fd_ = -1;
    // The new name lasts too.
    const int dir = ::open(folderOf(target_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void StagedFile::discard()
{
    if (!named_.isEmpty()) ::unlink(named_.constData());
    named_.clear();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

} // namespace qm
