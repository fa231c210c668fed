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
// itself calls damage (SQLITE_CORRUPT, SQLITE_NOTADB) in pages it read is
// Damaged: a look during which a read of the file failed (StoreReads) is no
// verdict of damage, whatever code SQLite gave for it.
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

    // Before the store opens: it opens the file outside SQLite to learn
    // whether it may be read and written, and looks at it as Writers::Unknown.
    // It waits for no lock: a store that another program holds is
    // Unavailable at once (SQLITE_BUSY), so that whoever asks decides how
    // long to wait, and where. A full disk is told as SQLITE_FULL, however
    // SQLite reported it (StoreReads::resultCode).
    static StoreCheck inspect(const QString& path);

    // What a failure of SQLite (its result code, primary or extended) says
    // about the file: Damaged for SQLITE_CORRUPT and SQLITE_NOTADB,
    // Readable for success, Unavailable for everything else.
    static Verdict verdictOf(int sqliteCode);

    // Who may be writing the store a look opens.
    enum class Writers {
        Unknown,     // it may be closed: read as one file where that is provably safe (its header is read
                     // outside SQLite, never for a store this process has open, whatever path it was given)
        StoreIsOpen, // this process has it open: always read with its locks and log
    };

    // The store's real file: links to it, or to a folder on its way,
    // resolved as SQLite resolves them (its -wal and -shm lie beside it);
    // path as given when it leads to nothing.
    static QString realFile(const QString& path);

    // Opens the store at path on a connection that only looks: read-only,
    // extended result codes, a busy time-out, and no copy of the log into
    // the file as it closes. SQLite keeps the store's log and its index
    // beside the real file, links to the file or to a folder on its way
    // resolved: beside a link's target, not beside the link.
    //
    // A store that may be written is read with its locks and log, so that a
    // checkpoint copying pages into the file meanwhile is never seen half
    // done. Only a closed store is read as the one file it is (no locks, no
    // log), so that looking at it leaves no log files behind: its header says
    // it keeps a write-ahead log, no log sits beside it (a store in that mode
    // has one as long as any connection has it open), and every other
    // connection, of any program and by any path, is held off it until the
    // look's connection closes (a write lock over SQLite's lock bytes, which
    // every connection needs a read lock on first: they wait, or answer
    // busy). Where that lock cannot be had, or in another journal mode (no
    // log even while it is written), the store is read with its locks. Only
    // for Writers::StoreIsOpen once this process has the store open. SQLite's
    // result; *db is to be closed whatever it is.
    //
    // While a look holds the others off a file, this process opens nothing
    // of it beside the look (a descriptor closed would drop the lock): a
    // second look at it, by any path, answers SQLITE_BUSY at once.
    static int openToLook(const QString& path, sqlite3** db, Writers writers = Writers::Unknown);
    // Whether a look of this process holds every other connection off the
    // file at path (by any path to it); the store is not opened meanwhile.
    static bool isHeldByALook(const QString& path);
    // What a look or an opening refused for it says.
    static QString lookAtWork();

    // Whether the database file at file (a name as SQLite gives it) says in
    // its header that it keeps a write-ahead log (WAL mode). False for a file
    // that cannot be read or is no database. Only for a store this process
    // does not have open: it opens the file and closes it, and on Linux
    // closing any descriptor of a file drops every lock the process holds on
    // it, SQLite's too. The next program to close the store would then find
    // itself its last user, copy the log into the file and delete it while
    // this process still writes to it.
    static bool keepsWriteAheadLog(const QByteArray& file);

    // The journal mode of the store open on db, as the connection tells it
    // (PRAGMA journal_mode: "wal" for a write-ahead log), in mode. What a
    // process that has the store open asks instead of reading the file's
    // header: no file of the store is opened outside SQLite. SQLite's result
    // (SQLITE_OK when mode was told).
    static int journalMode(sqlite3* db, QString* mode);
};

} // namespace qm
