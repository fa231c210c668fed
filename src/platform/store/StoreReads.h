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
// before it says so). A read that failed earlier on the thread, in another
// call, says nothing of it: a page SQLite still holds in its cache may be
// found wrong with no read at all.
#pragma once

#include <QString>

namespace qm {

struct StoreReads {
    // The name of the VFS a connection to the store opens with: the one
    // over SQLite's default VFS as it is now (registered on first use).
    static const char* vfs();

    // Reads of the store's files that failed on this thread so far.
    static unsigned long long failedHere();
    // Why the last read that failed on this thread did, in the system's
    // words where it gave an error number ("Input/output error",
    // "Stale file handle"), else in SQLite's.
    static QString lastFailureHere();
    // SQLite's words for a call that just failed on this thread with code,
    // or, when it was a damage code and a read failed during that call
    // (readFailed), words that say so.
    static QString describe(int code, const QString& sqliteMessage, bool readFailed);

    // One call into SQLite on this thread (a prepare, a step, an exec...),
    // made just before it: whether a read of the store failed during it. Every
    // call whose failure is told or noted (describe(), StoreHealth::noteResult,
    // StoreFile's errors) is made with one; the calls it covers are those
    // made on this thread while it lives.
    class Call {
    public:
        Call() : start_(failedHere()) {}
        bool readFailed() const { return failedHere() != start_; }
        // describe() for this call.
        QString describe(int code, const QString& sqliteMessage) const
        {
            return StoreReads::describe(code, sqliteMessage, readFailed());
        }

    private:
        unsigned long long start_;
    };
};

} // namespace qm
