// One running instance per data folder. The instance that starts first holds
// a lock file in the data folder and listens on a local socket named after
// that folder; a later start with the same folder finds the lock held, asks
// the running instance through the socket to bring its window forward, and
// ends without opening anything (no store, no MCP listener, no pairing, no
// keyring). A lock left behind by a process that was killed is taken over.
// Two data folders run two instances.
// Where the lock cannot be written because the disk is full (a lock left
// by a killed process cannot be taken over then either), no other instance
// is said to run: the start goes on with the lock pending, listens for later
// starts as the holder does, and takes the lock before the store opens
// (lockClaim(): start-up's question says the disk is full, and the start
// tries again by itself until there is room).
// A lock file larger than any lock is no running instance's: it is kept
// aside under a dated name before the lock is tried (QLockFile reads a lock
// it finds whole), and the lock is taken.
#pragma once

#include "app/StoreRecovery.h"

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qm {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr const char* lockFileName = "QuillmereMac.lock";
    // The largest lock file there can be. A lock is a few lines: the
    // holder's process number, its program's file name and its host name
    // (each at most 255 bytes), the machine's and the boot's ids: well
    // under a kilobyte.
    static constexpr qint64 largestLockFile = 4096;

    enum class Role {
        First,       // holds the lock (or no lock could be made): start normally
        Forwarded,   // another instance runs on this folder and was asked to come forward
        NotAnswered, // another instance holds the lock and did not answer
        LockPending, // no other instance runs, but the disk has no room for the lock: start, taking it first
    };

    explicit SingleInstance(const QString& dataFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock, or asks the instance holding it to come forward. While
    // the holder is ending (its socket is closed, or waitForPrevious is set,
    // as for a relaunch) the lock is tried again until patience runs out.
    Role start(std::chrono::milliseconds patience, bool waitForPrevious = false);

    // While start() left the lock pending: what each attempt at the store
    // claims first. It takes the lock, and says whether the store may be
    // opened now as a look at it would (StoreRecovery::Claim): Readable once
    // the lock is held (or where none can be made for another reason than
    // space, as start() does); Unavailable with SQLITE_FULL while the disk
    // has no room for it; Unavailable with SQLITE_BUSY when another
    // instance took it meanwhile. Empty when no lock is pending.
    StoreRecovery::Claim lockClaim();
    bool holdsLock() const;

    // Called when a later start asks this instance to come forward; returns
    // the one-word answer: "shown" when a main window was brought forward,
    // "asking" while a start-up question waits for the user, "starting" before.
    void setActivationHandler(std::function<QByteArray()> handler) { handler_ = std::move(handler); }

    // What a start says when the instance holding the lock does not answer
    // (it is stopped, or hangs).
    QString notAnsweredText() const;
    // Says it on stderr, and in a message box when anyone can see one (not
    // under the offscreen or minimal platforms: stderr alone says it there).
    void tellNotAnswered();
    // For tests: stands in for the message box, and is called whether or
    // not a box could be seen.
    void setShowMessage(std::function<void(const QString& text)> show) { showMessage_ = std::move(show); }

    // The local socket of the instance running on dataFolder.
    static QString serverName(const QString& dataFolder);
    // Asks the instance listening at serverName to come forward. Returns its
    // answer (see setActivationHandler), or nothing when none answered
    // within timeout.
    static std::optional<QByteArray> askToComeForward(const QString& serverName, std::chrono::milliseconds timeout);

Q_SIGNALS:
    // A later start asked, and the handler has run.
    void activationRequested(const QByteArray& answer);

private:
    // What lockClaim() does, once.
    StoreCheck takePendingLock();
    // Before each try at the lock: a lock file larger than any lock is kept
    // aside. False, logged, when it could not be: no lock is made then.
    bool keepAsideOversizedLock();
    // After a lock_->tryLock() that failed: why the lock cannot be had for
    // want of room (no running process holds it, and a file of a lock's size
    // cannot be written in the folder), in the system's words; empty
    // otherwise.
    QString noRoomForLock() const;
    void listen();
    void answer(class QLocalSocket* socket);

    QString folder_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
    std::function<QByteArray()> handler_;
    std::function<void(const QString&)> showMessage_;
};

} // namespace qm
