// The reads of the store's files that failed, as the system reported them.
// SQLite tells a page that could not be read from one read and found wrong
// only by its result code, and not always: the unix VFS reports a read that
// failed with EIO (a failing disk, a dropped link; ERANGE and ENXIO too) as
// SQLITE_IOERR_CORRUPTFS, which reaches the caller as SQLITE_CORRUPT, the
// code of damage. What lies below tells them apart: every connection to the
// store opens its files through a thin VFS that passes each call to the VFS
// that was SQLite's default as it opened (the unix one, or a test's) and
// notes each read that failed, on the thread that read (a short read, past
// the end of a file, is no failure). Its cost on a read is a counter.
//
// A call fails where its read failed: a damage code is taken for a read that
// failed only when a read failed during that very call (a Call made just
// before it says so), or when the last read of the connection's own files
// failed (SQLite then answers each call on it with that read's error, and
// reads nothing, until its transaction ends). A read that failed earlier on
// the thread, in another call on another connection, says nothing of it: a
// page SQLite still holds in its cache may be found wrong with no read at
// all.
#pragma once

#include <QString>

struct sqlite3;

namespace qm {

struct StoreReads {
    // The name of the VFS a connection to the store opens with: the one
    // over SQLite's default VFS as it is now (registered on first use).
    static const char* vfs();

    // Reads of the store's files that failed on this thread so far.
    static unsigned long long failedHere();
    // Whether the last read of the database file, or of the log, that the
    // connection db opened through vfs() failed (false for any other).
    static bool lastReadFailedOn(sqlite3* db);
    // Why the last read that failed on this thread did, in the system's
    // words where it gave an error number ("Input/output error",
    // "Stale file handle"), else in SQLite's.
    static QString lastFailureHere();
    // SQLite's words for a call that just failed on this thread with code,
    // or, when it was a damage code and a read failed during that call
    // (readFailed), words that say so; a full disk (SQLITE_FULL) is told
    // as one, in place of SQLite's "database or disk is full".
    static QString describe(int code, const QString& sqliteMessage, bool readFailed);
    // SQLite's extended result code of the call that just failed on db, with
    // a full disk told as one however SQLite reported it: an I/O error whose
    // system error was ENOSPC or EDQUOT (the log's index could not grow, a
    // sync on a network disk found no room) is SQLITE_FULL, as a write that
    // found no room is, never "disk I/O error".
    static int resultCode(sqlite3* db);
    // The words for a full disk, wherever it is met.
    static QString fullDiskWords();

    // One call into SQLite on this thread (a prepare, a step, an exec...),
    // made just before it: whether a read of the store failed during it. Every
    // call whose failure is told or noted (describe(), StoreHealth::noteResult,
    // StoreFile's errors) is made with one; the calls it covers are those
    // made on this thread while it lives, on db when given.
    class Call {
    public:
        explicit Call(sqlite3* db = nullptr) : start_(failedHere()), db_(db) {}
        bool readFailed() const { return failedHere() != start_ || (db_ && lastReadFailedOn(db_)); }
        // describe() for this call.
        QString describe(int code, const QString& sqliteMessage) const
        {
            return StoreReads::describe(code, sqliteMessage, readFailed());
        }

    private:
        unsigned long long start_;
        sqlite3* db_;
    };
};

} // namespace qm
