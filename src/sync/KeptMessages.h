// Messages from the phone that no request can bring back (a report, a
// snapshot the phone sent unasked), each kept on disk as it came, in a file
// of its own in a folder beside the delta journal, from before it counts as
// read until its change is stored: a run that ends meanwhile, however it
// ends, applies it at the next start, in the order the messages came.
//
// Each file is written beside its place, synced, and put in place whole
// (StagedFile). It holds a header of 48 bytes (the magic "QMKEPT1\n", the
// message's length as u64 little-endian, its SHA-256) and the message. It is
// read with a bound (the link's message limit and the header), never
// blocking, and only when it is a plain file; one that reads wrong is kept
// aside under a dated name and told, never taken for an empty message. A
// file whose change is stored leaves the folder at once by a move into the
// folder of settled files beside them (settle()), never read again and
// deleted off the main thread.
// keep() may run on any one thread at a time; the rest anywhere.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>

namespace qm {

// What keeps the phone's messages from being kept, or the events asked of it
// again from coming, for the window.
struct MessagesKeeping {
    // Why the mark of messages in hand could not be written to the list of
    // events to ask again, while they are in hand and it lacks it.
    QString markNotWritten;
    // Why a message no request brings back could not be kept on disk, while
    // one such is in hand.
    QString notKept;
    // Why a kept message could not be read back at the start, and where one
    // that read wrong was kept aside (the last of each).
    QString unread;
    QString keptAside;
    // How many events asked of the phone again did not come in time (they
    // are asked again at its next connection); 0 when none.
    int askedAgainLate = 0;
    bool operator==(const MessagesKeeping&) const = default;
};

class KeptMessages {
public:
    static constexpr const char* folderName = "messages_kept";
    // The largest message kept: the peer link's message limit.
    static constexpr qint64 largestMessage = qint64(64) << 20;
    static constexpr qint64 headerBytes = 48;

    // The folder beside the journal in journalFolder; the files already
    // there are numbered before those kept from now on.
    explicit KeptMessages(const QString& journalFolder);

    const QString& folder() const { return folder_; }

    // Writes message, synced, to a file of its own put in place whole; its
    // path, or empty with error (the system's words) when it could not be.
    // Its place in the order is taken all the same: tried, when given, is
    // the path to write it to again (keepAt()), empty when it can never be
    // kept (too large).
    QString keep(const QByteArray& message, QString* error, QString* tried = nullptr);
    // Writes message to path (one keep() tried) as keep() does; false, with
    // error, when it could not.
    static bool keepAt(const QString& path, const QByteArray& message, QString* error);

    // A message that could not be kept, to keep again: the path keep()
    // tried, and the message.
    struct Unkept {
        QString path;
        QByteArray message;
    };

    // The files kept, in the order they were kept (nothing of them read).
    QStringList list() const;

    // What a file kept holds: the message, or why not. A file that reads
    // wrong (cut, grown, damaged, no plain file) is kept aside in the
    // folder (keptAside, unless that failed: error says so); one that could
    // not be read (the read failed) is left as it is.
    struct Read {
        std::optional<QByteArray> message;
        QString error;
        QString keptAside;
    };
    static Read read(const QString& path);
    // Takes the file away once its change is stored; false, with why, when
    // it could not.
    static bool remove(const QString& path, QString* error = nullptr);
    // The same, where the caller must not wait for the disk: the file leaves
    // the kept ones at once (it is moved into the folder of settled files
    // beside them, which list() never holds), and is deleted off the main
    // thread, with the blocks the disk then discards. What a run left there
    // is deleted at the next start. When it cannot be moved, it is deleted
    // here as remove() does.
    static bool settle(const QString& path, QString* error = nullptr);
    static constexpr const char* settledFolderName = "settled";

    // The file's bytes for message, and their header alone.
    static QByteArray encode(const QByteArray& message);
    static QByteArray header(const QByteArray& message);
    static std::optional<QByteArray> decode(const QByteArray& bytes, QString* why = nullptr);

private:
    QString folder_;
    std::atomic<quint64> next_{ 1 };
};

} // namespace qm
