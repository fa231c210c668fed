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
// A statement fails where its read failed: the last read on a thread before
// a failure tells whether it was a read that failed.
#pragma once

#include <QString>

namespace qm {

struct StoreReads {
    // The name of the VFS a connection to the store opens with: the one
    // over SQLite's default VFS as it is now (registered on first use).
    static const char* vfs();

    // Reads of the store's files that failed on this thread so far.
    static unsigned long long failedHere();
    // Whether the last read of a store's file on this thread failed.
    static bool lastReadFailedHere();
    // Why the last read that failed on this thread did, in the system's
    // words where it gave an error number ("Input/output error",
    // "Stale file handle"), else in SQLite's.
    static QString lastFailureHere();
    // SQLite's words for a call that just failed on this thread with code,
    // or, when a damage code came of a read that failed, words that say so.
    static QString describe(int code, const QString& sqliteMessage);
};

} // namespace qm
