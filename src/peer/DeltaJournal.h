// The journal of envelopes that could not be sent when they were made: a queue
// (oldest first, at most 500 after every enqueue) mirrored to
// "delta_journal.json", a JSON array of unsigned envelopes written whole and
// atomically. A save that fails (a full disk) leaves the file as it was and
// the queue in memory, which the next save writes; the journal's end tries
// it once more.
// The file is never written over with less than it held:
//  - a file that could not be read (the open or the read failed, something
//    other than a file at its path, a folder that is not there, as behind a
//    link to a drive not mounted; no file in a folder that is there is an
//    empty journal) is left as it is. The envelopes enqueued meanwhile wait
//    beside it, in "delta_journal.waiting.json" in the journal's own folder
//    (and in memory when that cannot be saved; a later run reads them
//    first), and the file is read again before every save and every few
//    seconds until it reads: then what it held comes first, the envelopes
//    enqueued since after it, the whole is saved and the waiting file goes.
//  - a file read whose content is no journal (not JSON, not an array, or
//    larger than a full journal can be: it is not even read) is kept aside
//    at once, renamed beside its real file as
//    "delta_journal.damaged-<date>-<time>.json" (then "-2", "-3"...); the
//    journal starts empty. A file some of whose entries cannot be read (an
//    entry is read whole: its payload is decoded as its type says, dates
//    and all) loads the others (each one dropped is logged, and never
//    sent), and is kept aside the same way before the first save writes
//    over it: under a second name, so that the path holds it until the save
//    replaces it (renamed where the file system gives a file no second
//    name). A file that could not be kept aside is not written over; that
//    is tried again at the next save.
// An envelope in memory that cannot be written never stops the others: a
// save leaves it out of the queue, logs it and tells it (Trouble::leftOut);
// so too the largest envelopes of a queue that would make the file larger
// than largestFile.
// A link at the path stays a link: what it leads to is read, kept aside and
// written. Nothing is deleted.
//
// A journal made to read on a worker (as the sync service's is) reads the
// file and the one beside it there (when either is there at all), decodes
// them, fits what they hold to largestFile and writes it back, while its own
// thread goes on; the result is handed back by a queued call, and
// fileRead() says the queue is whole.
// Until then the queue holds only what was enqueued meanwhile (nothing
// there is sent: the file is not read), and each save writes that to
// "delta_journal.later.json" in the journal's folder, so that a run that
// ends during the read loses nothing: the next start reads the journal, the
// file beside it, then that one, in that order (that last one is small: it
// holds what was enqueued while a read went on, and is read on the
// journal's own thread before the worker starts). It goes once a save has
// written what it held into the journal or the file beside it. A read that
// takes longer than readingNoticeMsec is told (Trouble::reading). The
// journal's end stops a read between two of its steps and waits for it;
// what it had not written is read again at the next start.
// The journal itself is used on one thread only.
//
// Each envelope is encoded once, when it is first saved: its bytes stay with
// it in the queue, and a save joins them. A file larger than writeHereAtMost
// is written on the journal's writer (one worker, in the order the saves
// came; a save not begun yet gives way to a newer one of the same file, the
// newest queue wins), and so is every save while one is out there; how it
// went is taken up on the journal's thread. The journal's end waits for the
// last of them, and writes once more here when it failed.
#pragma once

#include "peer/SyncEnvelope.h"
#include "platform/peerlink/PeerLinkFrame.h"

#include <QList>
#include <optional>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

namespace qm {

class DeltaJournal : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype capacity = 500;
    // The largest file a journal can be: as much as one message of the link
    // may carry. A save never writes more (the largest messages are left
    // out until the rest fits, each told as one that cannot be written), so
    // a file (or the one beside it) larger than that is no journal, and is
    // not read.
    static constexpr qint64 largestFile = peerlink::maxMessageSize;
    static constexpr const char* fileName = "delta_journal.json";
    static constexpr const char* waitingFileName = "delta_journal.waiting.json";
    // What was enqueued while the files were read on a worker.
    static constexpr const char* laterFileName = "delta_journal.later.json";
    // How often a file that could not be read is read again.
    static constexpr int defaultReadRetryMsec = 5000;
    // How long a read on a worker goes on before it is told.
    static constexpr int readingNoticeMsec = 1000;
    // The largest file a save writes on the journal's own thread; a larger
    // one (and any while one is on the writer) is written on the writer.
    static constexpr qint64 writeHereAtMost = 1024 * 1024;

    // Where the files are read, decoded and written at a start and when a
    // file that could not be read is read again.
    enum class Reading { here, onWorker };

    // What the user is told of the file: why it cannot be read (while it
    // cannot), why the last save failed (while the file, or the one beside
    // it while it cannot be read, lacks some of the queue), and where a file that could not be read whole was
    // kept aside in this run, and why an envelope that could not be written
    // was left out of the queue in this run (empty when none of these);
    // whether the files are still being read on a worker, a while after
    // that began.
    struct Trouble {
        QString unread;
        QString notSaved;
        QString keptAside;
        QString leftOut;
        bool reading = false;
        bool operator==(const Trouble&) const = default;
    };

    // The application data folder, where the application keeps the journal.
    static QString defaultFolder();

    // Creates `folder` (with its parents; a failure is ignored, later saves log
    // it), then loads the file in it: here, or starts that on a worker.
    explicit DeltaJournal(const QString& folder = defaultFolder(), QObject* parent = nullptr);
    DeltaJournal(const QString& folder, Reading reading, QObject* parent = nullptr);
    // Stops a read on a worker and waits for it, waits for the last save on
    // the writer, and saves when the last save failed.
    ~DeltaJournal() override;

    // The queue as far as it is known: while the file is not read, only the
    // envelopes that wait beside it, or were enqueued while it was read,
    // which go after what it holds.
    const QList<SyncEnvelope>& pendingEnvelopes() const { return files_.pending; }
    QString filePath() const { return files_.filePath; }
    // Whether the file was read (or was not there).
    bool isRead() const { return files_.read; }
    // Whether the files are being read on a worker.
    bool isLoading() const { return worker_.joinable(); }
    // Whether a save is being written on the writer (or was, and how it went
    // is not taken up yet).
    bool isWriting() const { return writesOut_ > 0; }
    const Trouble& trouble() const { return files_.trouble; }
    void setReadRetryMsec(int msec);

    // Appends; beyond 500 drops the oldest and logs how many; saves.
    virtual void enqueue(const SyncEnvelope& envelope);
    // Removes the first min(count, queued) envelopes; saves even when none were.
    virtual void removeFirst(qsizetype count);
    // Writes the whole queue atomically, once the file is read and what is
    // to be kept aside of it is; a failure is logged, the queue kept and the
    // file left as it was. An envelope that cannot be written (an invalid
    // date) leaves the queue, logged and told, and the others are saved.
    virtual void save();
    // Reads the file when it was not read yet: its readable entries come
    // first, the envelopes enqueued since after them, and the queue is saved
    // when it holds more than the file. A read that fails is logged (once
    // for each reason) and tried again later. On a worker: starts the read
    // there, when none goes on.
    virtual void load();

Q_SIGNALS:
    void troubleChanged();
    // The file read after reads that failed, or on a worker: the queue holds
    // what it held.
    void fileRead();

private:
    // How the file at the path is kept before it is written over.
    enum class KeepAside { no, renamed, secondName };

    // One save's write: the queue's encoded envelopes (shared with the queue,
    // never changed) joined into the file at path, then the files it takes
    // the place of removed. Made on the journal's thread and written there or
    // on the writer, which writes only into it.
    struct Write {
        QString path;
        QList<QByteArray> entries;
        qint64 bytes = 0; // of the whole file
        // Whether it is the journal's own file (else one beside it).
        bool journal = true;
        // Removed once the file is written (empty: none).
        QString waitingGone;
        QString laterGone;
        // A newer save of the same file came before this one was begun.
        std::atomic<bool> superseded{ false };
        bool ok = false;
        QString error;

        // Writes the file whole (or leaves it as it was), logs a failure,
        // and removes what it takes the place of.
        void perform();
    };

    // The queue and what is known of the files that hold it, with all the
    // reading, keeping aside and writing of them. The journal's own; a read
    // on a worker works on a copy of its own, handed back once it is done.
    struct Files {
        QList<SyncEnvelope> pending;
        // Each pending envelope's bytes in the file, once encoded (null until
        // then); as many as pending.
        QList<QByteArray> encoded;
        QString filePath;
        QString waitingPath;
        QString laterPath;
        bool read = false;
        bool waitingRead = false;
        // The file of what was enqueued during a read was read (or was not
        // there): only then is it written, or taken away.
        bool laterRead = false;
        KeepAside keepAside = KeepAside::no;
        // The files hold the queue (as far as this journal knows).
        bool saved = true;
        Trouble trouble;
        // Asked between the steps of a read on a worker.
        const std::atomic<bool>* stop = nullptr;

        // Reads the file into the queue when it was not read; whether it is read.
        bool readFile();
        // Puts what a file beside the journal holds (done tells whether it was
        // read) before the queue, once; false, with why, when that file could
        // not be read. Messages name it as what.
        bool readBeside(const QString& path, const char* what, bool* done, QString* error);
        // Appends to the queue; drops its first n; puts front (with the
        // bytes of its envelopes when known) before it.
        void append(const SyncEnvelope& envelope);
        void dropFirst(qsizetype n);
        void putBefore(QList<SyncEnvelope> front, QList<QByteArray> frontEncoded = {});
        // What writing the queue where it goes takes: the journal's file once
        // it is read, else the file beside it once that was read, else
        // (laterFile) the file of what was enqueued during a read. None when
        // there is nothing to write, or it cannot be (told at once).
        std::shared_ptr<Write> prepareWrite(bool laterFile);
        // Takes up how a write went.
        void wrote(const Write& write);
        // Writes the queue where it goes, here.
        void write(bool laterFile);
        // The readable entries of a journal's bytes (whether some were
        // dropped); none when it is no array of them (or the read stopped).
        // Each failure is logged.
        std::optional<QList<SyncEnvelope>> decodeEntries(const QByteArray& bytes, bool* dropped) const;
        // Keeps the file at path aside as how says; false, with why, when it could not.
        bool putAside(const QString& path, KeepAside how, QString* why);
        // The bytes of the queue's envelopes, and (fileBytes) of the file
        // they make; envelopes that cannot be written leave it first, then
        // the largest while the file is more than largestFile: each envelope
        // encoded once, the file's size known by summing.
        QList<QByteArray> encodeQueue(qint64* fileBytes);
        // Encodes the envelopes not encoded yet (one that cannot be is left
        // to the next save, which tells it).
        void encodeKnown();
        void trimToCapacity();
        bool stopped() const { return stop && stop->load(); }
    };
    // What a read on a worker shares with the journal.
    struct Run {
        std::atomic<bool> stop{ false };
        Files files;
    };

    // Reads here what was enqueued during an earlier read, then the files
    // (here or on a worker); whether the file is read.
    bool readFiles();
    // Neither the file nor the one beside it (unless that was read) is there.
    bool nothingToRead() const;
    void startWorker();
    // Takes up what the worker read.
    void finishWorker();
    // Tells what changed since `before`.
    void tell(const Trouble& before);
    // Writes the queue where it goes (see Files::prepareWrite()): here, or
    // on the writer.
    void writeQueue(bool laterFile);
    void handOff(const std::shared_ptr<Write>& write);
    // How a write on the writer went; only the newest one handed over is
    // taken up.
    void takeWritten(const std::shared_ptr<Write>& write);

    Files files_;
    Reading reading_ = Reading::here;
    bool ending_ = false;
    QTimer readRetry_;
    QTimer readingNotice_;
    std::shared_ptr<Run> run_;
    std::thread worker_;
    // The writer: one thread, the writes in the order handed over.
    QThreadPool writer_;
    std::shared_ptr<Write> newestWrite_;
    int writesOut_ = 0;
};

} // namespace qm
