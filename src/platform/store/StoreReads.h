// The reads of the store's files that failed, as the system reported them.
// SQLite tells a page that could not be read from one read and found wrong
// only by its result code, and not always: the unix VFS reports a read that
// failed with EIO (a failing disk, a dropped link; ERANGE and ENXIO too) as
// SQLITE_IOERR_CORRUPTFS, which reaches the caller as SQLITE_CORRUPT, the
// code of damage. What lies below tells them apart: every connection to the
// store opens its files through a thin VFS that passes each call to the VFS
// that was SQLite's default as it opened (the unix one, or a test's) and
// counts each read that failed (a short read, past the end of a file, is no
// failure): on the thread that read, and on the connection whose file it
// is (its database file, its log and its journal), whatever thread read.
// Its cost on a read is a counter or two.
//
// A failed read belongs to the call that met it: a damage code is taken for
// a read that failed only when one of the connection's reads failed during
// that very call, or earlier in the transaction the call ran in (SQLite
// answers later calls in it with that read's error, reading nothing, until
// it ends), or a read failed on the calling thread during the call (a
// temporary file's, say). A read that failed in an earlier transaction of
// the connection, on another connection, or on another thread outside the
// call's transaction says nothing of it: a page SQLite still holds in its
// cache may be found wrong with no read at all.
#pragma once

#include <QString>

struct sqlite3;

namespace qm {

struct StoreReads {
    // The name of the VFS a connection to the store opens with: the one
    // over SQLite's default VFS as it is now (registered on first use).
    static const char* vfs();

    // SQLite's extended result code of the call that just failed on db, with
    // a full disk told as one however SQLite reported it: an I/O error whose
    // system error was ENOSPC or EDQUOT (the log's index could not grow, a
    // sync on a network disk found no room) is SQLITE_FULL, as a write that
    // found no room is, never "disk I/O error". (SQLite keeps no system
    // error for one met as a transaction commits: the VFS below tells each
    // write, truncation and sync of the store's files that found no room as
    // SQLITE_FULL itself.)
    static int resultCode(sqlite3* db);
    // The words for a full disk, wherever it is met.
    static QString fullDiskWords();

    // One call into SQLite (a prepare, a step, an exec...) on the connection
    // db (none while it opens), made just before it: whether a read of the
    // store failed during it, or, for a call made while db was within a
    // transaction, since the transaction began. Every call whose failure is
    // told or noted (describe(), StoreHealth::noteResult, StoreFile's
    // errors, the page walk) is made with one; the calls it covers are those
    // made while it lives, on the calling thread, on db when given. db must
    // stay open while it is asked. Any thread may make one on any connection.
    class Call {
    public:
        explicit Call(sqlite3* db = nullptr);
        bool readFailed() const;
        // Why the read that failed did (empty when none did), in the system's
        // words where it gave an error number ("Input/output error", "Stale
        // file handle"), else in SQLite's.
        QString failure() const;
        // SQLite's words for this call, which just failed with code, or, when
        // it was a damage code and a read failed during it, words that say so.
        QString describe(int code, const QString& sqliteMessage) const;

    private:
        bool connectionReadFailed() const;

        unsigned long long threadFailed_;     // reads that failed on the calling thread as it began
        sqlite3* db_;
        unsigned long long connectionFailed_; // db's reads that failed before it, or before its transaction
    };
};

} // namespace qm
