// A wrapper of SQLite's default VFS for tests: registered as the default
// while it lives, it passes every call through to the VFS it wraps, and when
// armed it makes one read, write or sync of a store's file fail once, or
// makes the store fail from that call on, as a lasting fault does.
//
// It counts the xRead, xWrite and xSync calls on main database files and
// their write-ahead logs, made on the thread that armed it (the one the
// store's context lives on: the checkpointer, the page walk and the search
// texts' reader run on threads of their own, and counting them would make the
// count depend on timing). Armed for a kind at n, the n-th call of that kind
// fails with SQLite's plain I/O error of the kind (SQLITE_IOERR_READ,
// SQLITE_IOERR_WRITE, SQLITE_IOERR_FSYNC: never a code that marks the store
// damaged) without reaching the file, and every later call passes through.
// Armed to last, every later read, write and sync counted fails too (each
// with the code of its own kind), until disarmed. Armed as a bad place,
// every later call of the kind at the same place fails too (a read or write
// at the same offset of the same file, a sync of the same file), as a bad
// sector does, while the rest of the file works.
//
// Apart from that count, every write may be refused for a while, on every
// thread, with a code of the test's (a full disk, a read-only file), or as
// the system refuses one with an error number of the test's (a quota used
// up: EDQUOT), as SQLite's unix VFS tells that; so may every sync or
// truncation.
//
// Apart from that count, a stretch of a file can be made unreadable for a
// while, on every thread: each read that touches it fails the way the
// system reports a read that failed with a given error number, as SQLite's
// unix VFS tells it (EIO: SQLITE_IOERR_CORRUPTFS, which reaches the caller
// as SQLITE_CORRUPT; ESTALE and the rest: SQLITE_IOERR_READ), with errno
// set, until it reads again.
//
// Apart from that count, a stretch of a file can be held for a while, on
// every thread: each read that touches it waits, as a read from a network
// mount that does not answer does, until the test lets it go; or only the
// reads of the files opened for writing (a store's own connection, not a
// read-only look at it).
//
// It also counts the main database files opened through it, and those open
// now, on every thread: whether a connection was opened, or left open.
//
// Its files offer io methods of version 2: no xFetch, so SQLite reads no page
// through a memory map, every read goes through xRead.
//
// It also counts the sleeps SQLite asks for on the thread that made it, as
// a busy handler does while it waits for a lock another connection holds.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct sqlite3_vfs;

namespace qm::test {

class FaultyVfs {
public:
    enum class Kind { Read, Write, Sync };
    static const char* name(Kind kind);
    // Once: the n-th call alone fails. Lasting: it and every counted call
    // after it. Place: it and every later one of its kind at its place.
    enum class Mode { Once, Lasting, Place };
    static const char* name(Mode mode);

    // Registers the wrapper as SQLite's default VFS; connections opened from
    // now on go through it. Only one may live at a time.
    FaultyVfs();
    // Unregisters it; every connection opened through it must be closed.
    ~FaultyVfs();
    FaultyVfs(const FaultyVfs&) = delete;
    FaultyVfs& operator=(const FaultyVfs&) = delete;

    // Counts from zero on this thread, for the files whose name starts with
    // pathPrefix (every main database and log when empty): the n-th call of
    // kind fails (n >= 1), alone or with every call after it (mode).
    void arm(Kind kind, int n, const std::string& pathPrefix = {}, Mode mode = Mode::Once);
    // A bad place named at once: from now on every call of kind at offset
    // of file (its full path, as SQLite opened it) fails, as a bad sector
    // does, while the rest of the file works.
    void armPlace(Kind kind, const std::string& file, long long offset);
    // Stops counting and failing; what was counted stays readable.
    void disarm();
    // Whether the armed call was met (and so failed).
    bool reached() const;
    // The calls of a kind counted since arm().
    int count(Kind kind) const;
    // The name of the VFS it wraps: a connection opened with it is not
    // counted (a test's own look at the store).
    const char* wrappedName() const;
    // The name of the file whose call failed (empty until one did).
    std::string failedFile() const;

    // From now on, on every thread, each read of a main database file or
    // of its log whose name ends with fileSuffix that touches length bytes from offset
    // fails as one that failed with the system's error number systemError
    // does (EIO, ESTALE...), until readsAgain().
    void makeUnreadable(const std::string& fileSuffix, long long offset, long long length, int systemError);
    void readsAgain();
    // From now on, on every thread, each write of a main database file or
    // its log fails with SQLite's result code code (SQLITE_FULL, as a full
    // disk gives it; SQLITE_READONLY; SQLITE_IOERR_WRITE...) without
    // reaching the file, until writesAgain(). Reads still work.
    void refuseWrites(int code);
    // From now on, on every thread, each write of a main database file or
    // its log fails as SQLite's unix VFS tells a write that the system
    // refused with systemError: SQLITE_FULL for ENOSPC, SQLITE_IOERR_WRITE
    // for any other (EDQUOT, EIO...), with errno set to it as the system
    // leaves it. Until writesAgain(). Reads still work.
    void refuseWritesWithSystemError(int systemError);
    // From now on, on every thread, the index of a store's log cannot grow:
    // each mapping of its shared memory that must extend the file fails as
    // SQLite's unix VFS tells a write that the system refused with
    // systemError there (SQLITE_IOERR_SHMSIZE, with errno set to it), until
    // writesAgain().
    void refuseIndexGrowth(int systemError);
    // From now on, on every thread, each sync (or truncation) of a main
    // database file or its log fails as SQLite's unix VFS tells one that the
    // system refused with systemError: SQLITE_IOERR_FSYNC (or
    // SQLITE_IOERR_TRUNCATE), with errno set to it, whatever the error
    // (ENOSPC and EDQUOT too: the unix VFS gives no full disk for either).
    // Until writesAgain().
    void refuseSyncsWithSystemError(int systemError);
    void refuseTruncationsWithSystemError(int systemError);
    void writesAgain();
    // The reads that failed so since makeUnreadable().
    int unreadableReads() const;
    // The sleeps SQLite asked for on the thread that made this VFS (through
    // connections opened with it), armed or not.
    int sleepsOnItsThread() const { return sleeps_.load(); }
    // From now on, on every thread, each read of a main database file or of
    // its log whose name ends with fileSuffix that touches length bytes from
    // offset waits until letReadsGo() (at most until 20 s after this call,
    // so that a run that never lets go still ends), then reads.
    void holdReads(const std::string& fileSuffix, long long offset, long long length);
    // The same for the reads of the files opened for writing alone: a
    // read-only connection (a look at the store) reads on.
    void holdWritersReads(const std::string& fileSuffix, long long offset, long long length);
    void letReadsGo();
    // The reads waiting so now.
    int heldReads() const;
    // The main database files opened through this VFS since it was made,
    // and those of them open now (every thread, every connection).
    int databaseOpens() const { return databaseOpens_.load(); }
    int openDatabaseFiles() const { return openDatabaseFiles_.load(); }
    // SQLite's code for a read that failed with the system's error number
    // systemError, as its unix VFS gives it.
    static int readErrorCode(int systemError);

private:
    friend struct FaultyFile;
    // Called by the wrapped files: true when this call is to fail (offset:
    // where it reads or writes; 0 for a sync).
    bool shouldFail(Kind kind, const char* fileName, long long offset);
    // The code a read of amount bytes at offset fails with (setting errno),
    // or SQLITE_OK.
    int unreadable(const char* fileName, long long offset, int amount);
    // Waits while a read of amount bytes at offset is held (writable: the
    // file was opened for writing).
    void waitWhileHeld(const char* fileName, long long offset, int amount, bool writable);
    void hold(const std::string& fileSuffix, long long offset, long long length, bool writersOnly);

    mutable std::mutex mutex_;
    bool armed_ = false;
    Kind kind_ = Kind::Read;
    Mode mode_ = Mode::Once;
    int target_ = 0;
    int counts_[3] = { 0, 0, 0 };
    bool reached_ = false;
    std::thread::id thread_;
    std::string prefix_;
    std::string failedFile_;
    long long failedOffset_ = 0;
    struct Unreadable {
        std::string suffix;
        long long offset = 0;
        long long length = 0;
        int systemError = 0;
        bool writersOnly = false; // held: only the reads of files opened for writing
    };
    std::vector<Unreadable> unreadable_;
    int unreadableReads_ = 0;
    std::vector<Unreadable> held_; // (systemError unused)
    int heldReads_ = 0;
    std::chrono::steady_clock::time_point heldUntil_;
    std::condition_variable letGo_;
    std::atomic<int> writeRefusal_{ 0 };
    std::atomic<int> writeSystemError_{ 0 };
    std::atomic<int> indexGrowthError_{ 0 };
    std::atomic<int> syncSystemError_{ 0 };
    std::atomic<int> truncationSystemError_{ 0 };
    std::atomic<int> databaseOpens_{ 0 };
    std::atomic<int> openDatabaseFiles_{ 0 };
    const std::thread::id madeOn_ = std::this_thread::get_id();
    std::atomic<int> sleeps_{ 0 };
    sqlite3_vfs* vfs_ = nullptr;
    sqlite3_vfs* real_ = nullptr;
};

} // namespace qm::test
