#include "app/SingleInstance.h"

#include "app/Onscreen.h"
#include "platform/LogCategories.h"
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
#include <sqlite3.h>
#include <unistd.h>

namespace qm {

namespace {

const QByteArray showRequest = QByteArrayLiteral("show");
constexpr qint64 longestLine = 64;
// How long the running instance waits for a request, and a later start for
// the answer, before giving up on the connection.
constexpr std::chrono::milliseconds answerTimeout{ 3000 };

// Why no lock file can be written in folder for want of room, in the
// system's words; empty when one can: a file of a lock file's size is
// written there and removed again.
QString noRoomFor(const QString& folder)
{
    QByteArray name = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".QuillmereMac.lock-room-XXXXXX")));
    const int fd = ::mkstemp(name.data());
    int failure = fd < 0 ? errno : 0;
    if (fd >= 0) {
        const QByteArray bytes(256, '\n');
        const ssize_t written = ::write(fd, bytes.constData(), size_t(bytes.size()));
        if (written < 0) failure = errno;
        else if (written < bytes.size()) failure = ENOSPC; // a short write: the disk filled up
        if (::close(fd) != 0 && failure == 0) failure = errno;
        ::unlink(name.constData());
    }
    return failure == ENOSPC || failure == EDQUOT ? QString::fromLocal8Bit(std::strerror(failure)) : QString();
}

// Whether the lock file that lock found is held by a process that runs: one
// of this machine still there under its number, with the program's name (a
// number taken again by another program is no holder), or one of another
// machine, which this one cannot tell. A file that cannot be read says it is.
bool heldByRunningProcess(const QLockFile& lock)
{
    qint64 pid = 0;
    QString host, app;
    if (!lock.getLockInfo(&pid, &host, &app)) return true;
    if (!host.isEmpty() && host != QSysInfo::machineHostName()) return true;
    if (pid <= 0) return true;
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) return false;
    const QString program = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    return program.isEmpty() || app.isEmpty() || QFileInfo(program).fileName() == app;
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

SingleInstance::~SingleInstance() { server_.close(); }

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
    lock_ = std::make_unique<QLockFile>(QDir(folder_).filePath(QLatin1String(lockFileName)));
    // Held for as long as the process runs: only a lock whose process is
    // gone is stale, however old it is.
    lock_->setStaleLockTime(0);
    const QString name = serverName(folder_);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (!keepAsideOversizedLock()) {
            lock_.reset();
            return Role::First;
        }
        if (lock_->tryLock(0)) {
            listen();
            return Role::First;
        }
        // No instance runs here, and no lock can be made for want of room:
        // the start goes on, and takes the lock before the store opens.
        if (const QString noRoom = noRoomForLock(); !noRoom.isEmpty()) {
            // A start that met the same before waits for room: it comes forward.
            if (!waitForPrevious) {
                if (const std::optional<QByteArray> reply = askToComeForward(name, answerTimeout)) {
                    qCInfo(lcData, "Quillmere already runs on %s (%s)", qUtf8Printable(folder_), reply->constData());
                    return Role::Forwarded;
                }
            }
            qCWarning(lcData, "The lock file cannot be written in %s (%s); it is taken before the store opens",
                      qUtf8Printable(folder_), qUtf8Printable(noRoom));
            listen();
            return Role::LockPending;
        }
        if (lock_->error() != QLockFile::LockFailedError) {
            // A folder where no lock can be made: the store's own opening
            // says what is wrong with it.
            qCWarning(lcData, "Cannot make the lock file in %s; starting without it", qUtf8Printable(folder_));
            lock_.reset();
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

bool SingleInstance::keepAsideOversizedLock()
{
    const QString path = lock_->fileName();
    const OversizedFile found = keepAsideWhenLarger(path, largestLockFile);
    if (!found.found()) return true;
    if (found.aside.failed()) {
        // As where no lock can be made: the store's own opening says what
        // is wrong with the folder.
        qCCritical(lcData, "The lock file %s is %lld bytes long, longer than any lock (%lld bytes), and could not be "
                           "kept as %s (%s); starting without it",
                   qUtf8Printable(path), found.size, largestLockFile, qUtf8Printable(found.aside.tried),
                   qUtf8Printable(qt_error_string(found.aside.error)));
        return false;
    }
    if (!found.aside.kept.isEmpty())
        qCWarning(lcData, "The lock file %s is %lld bytes long, longer than any lock (%lld bytes): no running "
                          "instance holds it; it is kept as %s",
                  qUtf8Printable(path), found.size, largestLockFile, qUtf8Printable(found.aside.kept));
    return true;
}

QString SingleInstance::noRoomForLock() const
{
    if (lock_->error() == QLockFile::LockFailedError && heldByRunningProcess(*lock_)) return QString();
    return noRoomFor(folder_);
}

bool SingleInstance::holdsLock() const { return lock_ && lock_->isLocked(); }

StoreRecovery::Claim SingleInstance::lockClaim()
{
    if (!lock_ || lock_->isLocked()) return {};
    return [this] { return takePendingLock(); };
}

StoreCheck SingleInstance::takePendingLock()
{
    StoreCheck check;
    check.verdict = StoreCheck::Verdict::Readable;
    if (!lock_ || lock_->isLocked()) return check;
    if (!keepAsideOversizedLock()) {
        lock_.reset();
        return check;
    }
    if (lock_->tryLock(0)) {
        qCInfo(lcData, "The lock file in %s is taken", qUtf8Printable(folder_));
        return check;
    }
    if (const QString noRoom = noRoomForLock(); !noRoom.isEmpty()) {
        check.verdict = StoreCheck::Verdict::Unavailable;
        check.code = SQLITE_FULL;
        check.reason =
            tr("there is no room for its lock file in %1: %2").arg(QDir::toNativeSeparators(folder_), noRoom);
        return check;
    }
    if (lock_->error() != QLockFile::LockFailedError) {
        // As start() does where no lock can be made for another reason.
        qCWarning(lcData, "Cannot make the lock file in %s; starting without it", qUtf8Printable(folder_));
        lock_.reset();
        return check;
    }
    // One left by a process that is gone, now that there is room.
    if (!heldByRunningProcess(*lock_) && lock_->tryLock(0)) return check;
    check.verdict = StoreCheck::Verdict::Unavailable;
    check.code = SQLITE_BUSY;
    check.reason = tr("Quillmere started again on its folder meanwhile, and holds it");
    return check;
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
