#include "app/SingleInstance.h"

#include "app/Onscreen.h"
#include "platform/LogCategories.h"
#include "platform/KeptAside.h"
#include "platform/OversizedFile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocalSocket>
#include <QMessageBox>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {

const QByteArray showRequest = QByteArrayLiteral("show");
constexpr qint64 longestLine = 64;
// How long the running instance waits for a request, and a later start for
// the answer, before giving up on the connection.
constexpr std::chrono::milliseconds answerTimeout{ 3000 };

// Opens path as a plain file of our own to write, never blocking on what is
// there: lstat first (nothing, or a plain file, is opened; a link or anything
// else is not), then open without following a link and without waiting (a
// named pipe put there meanwhile), and fstat on what was opened. -1 with
// errno set otherwise (EEXIST for something there that is no plain file).
int openPlainFileToWrite(const QByteArray& path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        errno = EEXIST;
        return -1;
    }
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EEXIST;
        return -1;
    }
    return fd;
}

// What is at path when it is no plain file, in words ("a named pipe"); empty
// for a plain file or nothing.
QString notAPlainFileAt(const QByteArray& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 ? notAPlainFile(st.st_mode) : QString();
}

} // namespace

SingleInstance::SingleInstance(const QString& dataFolder, QObject* parent) : QObject(parent), folder_(dataFolder)
{
    // An instance that is ending answers no one, and its handler no longer
    // runs: a start meanwhile waits for its lock instead of asking a window
    // that is about to go.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            server_.close();
            handler_ = nullptr;
            for (QLocalSocket* socket : findChildren<QLocalSocket*>()) socket->abort();
        });
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) answer(socket);
    });
}

SingleInstance::~SingleInstance()
{
    server_.close();
    releaseLock();
}

QString SingleInstance::serverName(const QString& dataFolder)
{
    const QString folder = QDir(dataFolder).absolutePath();
    const QByteArray hash = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    const QString name = QStringLiteral("quillmere-") + QString::fromLatin1(hash);
    // The user's own runtime folder when there is one; QLocalServer's
    // temporary folder otherwise.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) return QDir(runtime).filePath(name);
    return name;
}

SingleInstance::Role SingleInstance::start(std::chrono::milliseconds patience, bool waitForPrevious)
{
    if (folder_.isEmpty()) return Role::First;
    QDir().mkpath(folder_);
    const QString name = serverName(folder_);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (tryLock()) {
            writeLockFile();
            listen();
            return Role::First;
        }
        if (!waitForPrevious) {
            if (const std::optional<QByteArray> reply = askToComeForward(name, answerTimeout)) {
                qCInfo(lcData, "Quillmere already runs on %s (%s)", qUtf8Printable(folder_), reply->constData());
                return Role::Forwarded;
            }
        }
        if (waited.elapsed() >= patience.count()) return Role::NotAnswered;
        QThread::msleep(100);
    }
}

bool SingleInstance::tryLock()
{
    if (folderLock_ >= 0) return true;
    const QByteArray folder = QFile::encodeName(folder_);
    // The folder itself, read-only: it can be opened and locked wherever the
    // store can be read, a full disk or a read-only folder too.
    int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        folderLock_ = fd;
        return true;
    }
    const int why = errno;
    if (fd >= 0) ::close(fd);
    if (why == EWOULDBLOCK) return false;
    // A file system that keeps no lock on a folder opened so (some network
    // ones): the lock file, opened to write, is locked in its place there.
    const QByteArray lockFile = QFile::encodeName(QDir(folder_).filePath(QLatin1String(lockFileName)));
    fd = openPlainFileToWrite(lockFile);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        qCInfo(lcData, "The folder %s cannot be locked (%s); its lock file is locked instead", qUtf8Printable(folder_),
               std::strerror(why));
        folderLock_ = fd;
        lockOnFile_ = true;
        return true;
    }
    const int fileWhy = errno;
    if (fd >= 0) ::close(fd);
    if (fileWhy == EWOULDBLOCK) return false;
    qCCritical(lcData, "Neither the folder %s (%s) nor its lock file (%s) can be locked; starting without a lock",
               qUtf8Printable(folder_), std::strerror(why), std::strerror(fileWhy));
    return true;
}

void SingleInstance::writeLockFile()
{
    if (folderLock_ < 0) return;
    const QString path = QDir(folder_).filePath(QLatin1String(lockFileName));
    const QByteArray encoded = QFile::encodeName(path);
    if (lockOnFile_) return; // the file locked is the one there, as it is
    // What stands at its place and is no lock file of ours is kept, never opened.
    const QString thing = notAPlainFileAt(encoded);
    const OversizedFile oversized = thing.isEmpty() ? keepAsideWhenLarger(path, largestLockFile) : OversizedFile{};
    if (!thing.isEmpty()) {
        const KeptAside aside = keepAsideDated(path, path);
        if (aside.failed()) {
            qCWarning(lcData, "The lock file %s is %s, and could not be kept as %s (%s): it is left as it is",
                      qUtf8Printable(path), qUtf8Printable(thing), qUtf8Printable(aside.tried),
                      qUtf8Printable(qt_error_string(aside.error)));
            return;
        }
        if (!aside.kept.isEmpty())
            qCWarning(lcData, "The lock file %s is %s: no running instance holds it; it is kept as %s",
                      qUtf8Printable(path), qUtf8Printable(thing), qUtf8Printable(aside.kept));
    } else if (oversized.found()) {
        if (oversized.aside.failed()) {
            qCWarning(lcData, "The lock file %s is %lld bytes long, longer than any lock (%lld bytes), and could not "
                              "be kept as %s (%s): it is left as it is",
                      qUtf8Printable(path), oversized.size, largestLockFile, qUtf8Printable(oversized.aside.tried),
                      qUtf8Printable(qt_error_string(oversized.aside.error)));
            return;
        }
        if (!oversized.aside.kept.isEmpty())
            qCWarning(lcData, "The lock file %s is %lld bytes long, longer than any lock (%lld bytes): no running "
                              "instance holds it; it is kept as %s",
                      qUtf8Printable(path), oversized.size, largestLockFile, qUtf8Printable(oversized.aside.kept));
    }
    const int fd = openPlainFileToWrite(encoded);
    if (fd < 0) {
        // A read-only folder, a full disk: the lock holds all the same.
        qCInfo(lcData, "The lock file %s cannot be written (%s); the folder's lock holds without it",
               qUtf8Printable(path), std::strerror(errno));
        return;
    }
    const QByteArray lines = QByteArray::number(QCoreApplication::applicationPid()) + '\n'
                             + QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8().left(255) + '\n'
                             + QSysInfo::machineHostName().toUtf8().left(255) + '\n';
    bool whole = ::ftruncate(fd, 0) == 0;
    for (qsizetype at = 0; whole && at < lines.size();) {
        const ssize_t n = ::write(fd, lines.constData() + at, size_t(lines.size() - at));
        if (n < 0 && errno == EINTR) continue;
        whole = n > 0;
        if (whole) at += n;
    }
    if (!whole)
        qCInfo(lcData, "The lock file %s could not be written whole (%s); the folder's lock holds without it",
               qUtf8Printable(path), std::strerror(errno));
    ::close(fd);
}

void SingleInstance::releaseLock()
{
    if (folderLock_ < 0) return;
    // The lock file goes while the lock is still held: a later start never
    // loses one it wrote. One that is itself the lock stays: a start that
    // opened it meanwhile would lock a file no longer there.
    if (!lockOnFile_) ::unlink(QFile::encodeName(QDir(folder_).filePath(QLatin1String(lockFileName))).constData());
    ::close(folderLock_);
    folderLock_ = -1;
}

QString SingleInstance::notAnsweredText() const
{
    return tr("Quillmere already runs on %1 and does not answer.").arg(QDir::toNativeSeparators(folder_));
}

void SingleInstance::tellNotAnswered()
{
    const QString text = notAnsweredText();
    std::fprintf(stderr, "%s\n", qUtf8Printable(text));
    std::fflush(stderr);
    if (showMessage_) {
        showMessage_(text);
    } else if (windowsAreSeen()) {
        // A start from the launcher has no terminal: this box is all the user sees.
        QMessageBox box(QMessageBox::Warning, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
}

void SingleInstance::listen()
{
    const QString name = serverName(folder_);
    // A socket left by a killed instance: the lock says it is no one's now.
    QLocalServer::removeServer(name);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(name))
        qCWarning(lcData, "A later start cannot reach this instance: %s", qUtf8Printable(server_.errorString()));
}

void SingleInstance::answer(QLocalSocket* socket)
{
    socket->setParent(this);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A client that says nothing (or too much) is dropped.
    QTimer::singleShot(answerTimeout, socket, [socket] { socket->abort(); });
    auto serve = [this, socket] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > longestLine) socket->abort();
            return;
        }
        const QByteArray request = socket->readLine(longestLine).trimmed();
        if (request != showRequest) {
            socket->abort();
            return;
        }
        if (!server_.isListening()) {
            socket->abort(); // ending
            return;
        }
        QByteArray answer = handler_ ? handler_() : QByteArrayLiteral("starting");
        qCInfo(lcData, "A later start asked this instance to come forward (%s)", answer.constData());
        Q_EMIT activationRequested(answer);
        socket->write(answer.left(longestLine - 1) + '\n');
        socket->flush();
        socket->disconnectFromServer();
    };
    connect(socket, &QLocalSocket::readyRead, socket, serve);
    if (socket->bytesAvailable() > 0) serve(); // arrived with the connection
}

std::optional<QByteArray> SingleInstance::askToComeForward(const QString& serverName, std::chrono::milliseconds timeout)
{
    QLocalSocket socket;
    QElapsedTimer waited;
    waited.start();
    auto left = [&] { return int(std::max<qint64>(1, timeout.count() - waited.elapsed())); };
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(left())) return std::nullopt;
    socket.write(showRequest + '\n');
    if (!socket.waitForBytesWritten(left())) return std::nullopt;
    // The answer may come with the end of the connection.
    while (!socket.canReadLine() && socket.bytesAvailable() <= longestLine && waited.elapsed() < timeout.count()
           && socket.state() == QLocalSocket::ConnectedState)
        socket.waitForReadyRead(left());
    if (!socket.canReadLine()) return std::nullopt;
    return socket.readLine(longestLine).trimmed();
}

} // namespace qm
