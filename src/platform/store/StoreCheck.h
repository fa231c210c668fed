// A look at the store file before it is opened, on a read-only connection:
// whether this version can open it, and if not, why. Nothing is written to
// the file: the connection cannot write, and closing it copies no log into
// the file. It reads only what opening the store reads: the file's header,
// the schema, the format marker and the first and last rows of each table
// (a few pages down both edges of each tree), so its cost does not grow with
// the store (bench/store_check_bench). Damage deeper in the file shows when
// those pages are read.
//
// A file that cannot be read is not called damaged for that: a store that
// another program holds, that cannot be read or written by this user, or
// whose reading failed on the disk is Unavailable, and only what SQLite
// itself calls damage (SQLITE_CORRUPT, SQLITE_NOTADB) is Damaged.
#pragma once

#include <QString>

struct sqlite3;

namespace qm {

struct StoreCheck {
    enum class Verdict {
        Missing,     // no file: a new store is made
        Readable,    // this version opens it
        OtherFormat, // a database, but not a store of this format
        Damaged,     // SQLite finds the file damaged, or no database at all
        Unavailable, // in use, locked, read-only, not readable, not a file, or an I/O error: the file may be sound
    };

    Verdict verdict = Verdict::Missing;
    QString reason; // why it cannot be opened, in SQLite's or the system's words where they said
    int code = 0;   // SQLite's extended result code when SQLite said why (0 otherwise)

    bool canOpen() const { return verdict == Verdict::Missing || verdict == Verdict::Readable; }

    static StoreCheck inspect(const QString& path);

    // What a failure of SQLite (its result code, primary or extended) says
    // about the file: Damaged for SQLITE_CORRUPT and SQLITE_NOTADB,
    // Readable for success, Unavailable for everything else.
    static Verdict verdictOf(int sqliteCode);

    // Opens the store at path on a connection that only looks: read-only,
    // extended result codes, a busy time-out, and no copy of the log into
    // the file as it closes. A closed store (no log beside it) is read as the
    // one file it is, so that looking at it leaves no log files behind; an
    // open one, or one whose last run ended without closing it, is read with
    // its log. SQLite's result; *db is to be closed whatever it is.
    static int openToLook(const QString& path, sqlite3** db);
};

} // namespace qm
