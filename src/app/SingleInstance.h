// One running instance per data folder. The instance that starts first holds
// the kernel's lock on the data folder itself (flock on the folder, opened
// read-only: it needs neither room nor a folder that can be written, and the
// kernel lets it go with the process however it ends) and listens on a local
// socket named after that folder; a later start with the same folder finds
// the lock held, asks the running instance through the socket to bring its
// window forward, and ends without opening anything (no store, no MCP
// listener, no pairing, no keyring). Two data folders run two instances.
// Beside it, the holder writes a lock file naming itself (its process
// number, program and host), for people to read: nothing reads it back, and
// whatever it holds (nothing, junk, a killed run's number) says nothing of
// who holds the lock. One that is no plain file (a folder, a named pipe, a
// device) or larger than any lock is kept aside under a dated name, never
// opened; it is written only after lstat found a plain file or nothing, and
// opened without blocking, so nothing at its place can stop a start.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace qm {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr const char* lockFileName = "QuillmereMac.lock";
    // The largest lock file there can be. It is three lines: the holder's
    // process number, its program's file name and its host name (each at
    // most 255 bytes): well under a kilobyte.
    static constexpr qint64 largestLockFile = 4096;

    enum class Role {
        First,       // holds the lock (or the system has no lock for this folder): start normally
        Forwarded,   // another instance runs on this folder and was asked to come forward
        NotAnswered, // another instance holds the lock and did not answer
    };

    explicit SingleInstance(const QString& dataFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock, or asks the instance holding it to come forward. While
    // the holder is ending (its socket is closed, or waitForPrevious is set,
    // as for a relaunch) the lock is tried again until patience runs out.
    // Each try never waits for the lock.
    Role start(std::chrono::milliseconds patience, bool waitForPrevious = false);
    bool holdsLock() const { return folderLock_ >= 0; }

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
    // One try at the kernel's lock on the folder, never waiting: true when
    // this instance holds it now, or when the system keeps no such lock for
    // this folder (said in the log; the start goes on as before the lock).
    // False while another process holds it.
    bool tryLock();
    // Writes the lock file naming this process, once the lock is held.
    void writeLockFile();
    void releaseLock();
    void listen();
    void answer(class QLocalSocket* socket);

    QString folder_;
    int folderLock_ = -1; // the folder, opened and locked; -1 while not held
    bool lockOnFile_ = false; // the lock file is locked in the folder's place
    QLocalServer server_;
    std::function<QByteArray()> handler_;
    std::function<void(const QString&)> showMessage_;
};

} // namespace qm
