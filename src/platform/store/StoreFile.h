// The store's files: one SQLite database in WAL mode (with its -wal and -shm
// files beside it: beside the real file when the store's path is a link),
// one table per record type derived from its description. Where the file
// system allows no write-ahead log, it keeps its rollback journal, and
// opening says so in the log.
//
// Locks: no lock is waited for on the main thread. The store's own
// connection (open()), the one the main thread uses, has no busy time: a
// call on it that meets a lock another connection holds (another program's
// transaction, most often) fails at once with SQLITE_BUSY. That is a
// condition that passes (passingSaveError()): a change that meets it is
// refused whole and never stored later, a read that meets it is a read that
// failed. Waiting for the write lock happens in one place, off the main
// thread: watchWriteLock() waits for it on a thread and connection of its
// own, takes it and lets it go at once, and says so; whatever waits for it
// (the phone's waiting changes, the automatic save, an assistant's write,
// the save at the end of the run) tries again then (see ModelContext's
// writeLockFreed()). The connections used on other threads (openWriter(),
// openReader(), openForOneThread()) wait out a busy time of two seconds, on
// their own thread.
#pragma once

#include "platform/store/Record.h"
#include "platform/store/StoreHealth.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qm {

class StorePageWalk;

class StoreFile {
public:
    ~StoreFile();

    // Opens or creates the store at path for the given types. On failure
    // returns null and sets error to a readable description, and code to
    // SQLite's extended result code when SQLite failed (0 otherwise).
    static std::unique_ptr<StoreFile> open(const QString& path, const std::vector<const EntityDescription*>& types,
                                           QString* error, int* code = nullptr);

    // A plain connection to the existing store at path, with the settings of
    // open() and nothing more: no schema preparation, no checkpointer, and no
    // checkpoint inside its commits. For a writer on another thread.
    static std::unique_ptr<StoreFile> openWriter(const QString& path, const std::vector<const EntityDescription*>& types,
                                                 QString* error);
    // As openWriter(), for a connection that one thread opens, uses and
    // closes, and that no other thread interrupts: SQLite then takes no lock
    // of its own around each call on it.
    static std::unique_ptr<StoreFile> openForOneThread(const QString& path,
                                                       const std::vector<const EntityDescription*>& types, QString* error);
    // A read-only connection to the existing store at path (SQLite refuses
    // any write on it), otherwise as openWriter(). For a reader on another
    // thread; it must close before the store's own connection, which then
    // closes last and removes the log files.
    static std::unique_ptr<StoreFile> openReader(const QString& path, const std::vector<const EntityDescription*>& types,
                                                 QString* error);

    // True when the file at path is a store this version can read: it is
    // missing, or StoreCheck finds this format's marker and nothing damaged.
    static bool isReadableStore(const QString& path);

    static constexpr const char* formatVersion = "1.0.0";

    QString path() const { return path_; }

    // A record read as a fault holds its key, its unique value and its to-one
    // ends (as the stored key in pendingKey): the key columns, selected by
    // keyColumnsSql() and read by readKeyColumns() from column first on.
    QString keyColumnsSql(const EntityDescription& e) const;
    int keyColumnCount(const EntityDescription& e) const;
    BackingData readKeyColumns(const EntityDescription& e, sqlite3_stmt* st, int first) const;
    // The attributes read up front (unique value); every other one starts unread.
    PropertyMask valueColumns(const EntityDescription& e) const;

    // Reads the attribute values in properties (of those a target still has
    // unread) of the rows with the given keys, or of every row when keys is
    // null. target gives the value set of a key, or null to skip that row.
    // False (and error, in SQLite's words) when any step of the reading fails:
    // the rows read before it keep their values, the others stay unread.
    bool loadColumns(const EntityDescription& e, const PropertyMask& properties, const std::vector<qint64>* keys,
                     const std::function<BackingData*(qint64)>& target, QString* error);
    // Every unread value of one row. A row that is no longer stored reads as
    // none (true, nothing read); false (and error) only when SQLite fails,
    // and the values then stay unread.
    bool loadValues(const EntityDescription& e, BackingData& row, QString* error);
    // The largest key of e's stored rows (0 when it has none); none (and
    // error, in SQLite's words) when it cannot be read.
    std::optional<qint64> maxKey(const EntityDescription& e, QString* error);

    // Runs one statement with bound values (see bindValue) and hands each row
    // to row(); statements are prepared once and kept.
    bool query(const QString& sql, const QVariantList& binds, const std::function<void(sqlite3_stmt*)>& row,
               QString* error);
    // A value as SQL binds it: text, integer (dates in milliseconds), real,
    // bytes or null, from the stored form of a property of the given kind.
    static QVariant sqlValue(Kind kind, const QVariant& stored);
    // One cell in the stored form of a property of the given kind; none for NULL.
    static QVariant readCell(Kind kind, sqlite3_stmt* st, int col);
    // An identifier as SQL reads it: in double quotes, an embedded one doubled.
    static QString quoted(const QString& identifier);

    // The extended SQLite result code of the last call that failed on this
    // connection (SQLITE_OK when none did since); SQLITE_CORRUPT for a write
    // refused because the store is damaged, and SQLITE_IOERR_READ for a
    // damage code of a call during which a read of the store failed
    // (StoreReads), whatever thread asks.
    int lastErrorCode() const;

    // Whether the store is damaged, shared by every connection to it: a call
    // on any of them that meets SQLITE_CORRUPT or SQLITE_NOTADB marks it.
    // Once it is marked, begin(), commit() and the row writes refuse (with an
    // error that says so), the checkpointer copies nothing, and the store's
    // own connection closes without copying the log into the file.
    const std::shared_ptr<StoreHealth>& health() const { return health_; }
    // Starts the walk over every page of the store (StorePageWalk) on its own
    // thread and connection, once; its finding marks health(). Closing this
    // connection interrupts it and waits for its thread first.
    void startPageWalk();

    // Asks for a passive checkpoint on the checkpointer's thread (after a
    // commit made on another connection, whose log the store's own commits
    // would not copy until the next one); nothing without a checkpointer.
    void requestCheckpoint();
    // Stops the statement running on this connection, from any thread, as
    // soon as it can: its step fails with SQLITE_INTERRUPT. The connection
    // must stay open while this is called.
    void interrupt();

    // Waits for the write lock that another connection holds (see Locks
    // above), on a thread and connection of its own, made when first asked:
    // as soon as the lock can be taken it is taken and let go at once, and
    // freed is called on that thread. Then it waits for nothing until asked
    // again; asked while it waits, it goes on waiting (and calls the freed
    // given last). A probe that fails otherwise (the store cannot be written
    // at all) ends the wait too: whoever tries again meets that. Never at
    // the same moment as a begin() of this connection, so that this
    // connection meets no lock of the watch's.
    void watchWriteLock(std::function<void()> freed);

    bool begin(QString* error);
    bool commit(QString* error);
    void rollback();
    bool insertRow(const Record& r, QString* error);
    // Writes the columns of r's stored row that columns names (its
    // attributes and to-one ends), and no other: an UPDATE that sets only
    // those, so that the indexes over the others are left as they are.
    // Nothing is written when columns names none.
    bool updateRow(const Record& r, const PropertyMask& columns, QString* error);
    bool deleteRow(const EntityDescription& e, qint64 key, QString* error);

    // Rows written apart in two stages (a writer's own connection). First,
    // with no lock of the store held, they are written into tables of this
    // connection's own, in memory, named as the store's tables of types (so
    // that insertRow() writes there, a name being looked up among them
    // first). Then, in a transaction begun, they are copied into the
    // store's tables, a run of one type's rows at a time: the rows staged
    // from the first-th to the last-th of that type (counted from 1 in the
    // order insertRow() wrote them). The store's write lock is held only as
    // long as the copy takes. A copy that meets a stored row holding the
    // unique value of a staged one fails with SQLITE_CONSTRAINT_UNIQUE
    // (lastErrorCode()).
    bool stageRows(const std::vector<const EntityDescription*>& types, QString* error);
    bool copyStagedRows(const EntityDescription& e, qint64 first, qint64 last, QString* error);
    // Whether e's table holds the row of key; nullopt when it could not be
    // read (error says why).
    std::optional<bool> hasRow(const EntityDescription& e, qint64 key, QString* error);
    // Writes the pages the open transaction changed to the log now, so that
    // its commit (maybe on another thread) has little left to write.
    void writeChangedPages();

private:
    struct Statements;
    StoreFile() = default;
    // flags: those of sqlite3_open_v2().
    static std::unique_ptr<StoreFile> openPlain(const QString& path, const std::vector<const EntityDescription*>& types,
                                                int flags, QString* error);
    bool exec(const QString& sql, QString* error);
    // Puts the store in WAL mode where the file system allows it (says so
    // in the log where it does not); false when SQLite failed.
    bool enterWalMode(QString* error);
    // code: SQLite's extended result code of the failure, when one rolled back.
    bool prepareTables(QString* error, int* code);
    // One type's table, with a column added for each property it lacks.
    bool prepareTable(const EntityDescription& e, QString* error);
    // One type's indexes: to-one ends, the registered ones, its unique value.
    bool prepareIndexes(const EntityDescription& e, QString* error);
    bool prepareStatements(QString* error);
    // Binds r's values of the columns in only (every column when null), in
    // column order, then its key.
    bool bindRow(sqlite3_stmt* st, const Record& r, const PropertyMask* only, QString* error);
    bool writeRow(sqlite3_stmt* st, const Record& r, const PropertyMask* only, QString* error);
    // The UPDATE of e's rows that sets the columns in columns, prepared once
    // for each set of columns met (a few kept, the least used let go).
    sqlite3_stmt* updateStatement(const EntityDescription& e, const PropertyMask& columns, QString* error);
    // One step of a statement that writes a row; then reset and unbound.
    bool stepOnce(sqlite3_stmt* st, QString* error);
    bool registerFunctions(QString* error);
    sqlite3_stmt* cachedStatement(const QString& sql, QString* error);
    // The message of call, which just failed; a damage code marks health(),
    // unless a read failed during call. Every failure of a call on this
    // connection is told through it (or exec()), which keeps for
    // lastErrorCode() whether a read failed during it.
    QString lastError(const StoreReads::Call& call) const;
    // False, with error set, when the store is damaged: nothing is written.
    bool refuseWhenDamaged(QString* error) const;

    sqlite3* db_ = nullptr;
    // Whether a read of the store failed during the last call that failed.
    mutable std::atomic<bool> lastFailureWasRead_{ false };
    std::shared_ptr<StoreHealth> health_;
    std::unique_ptr<StorePageWalk> walk_;
    class Checkpointer;
    std::unique_ptr<Checkpointer> checkpointer_;
    class LockWatch;
    std::unique_ptr<LockWatch> lockWatch_;
    // Whether a call waits out a busy time for a lock (a connection used on a
    // thread of its own) rather than failing at once.
    bool waitsForLocks_ = false;
    QString path_;
    std::vector<const EntityDescription*> types_;
    std::vector<std::unique_ptr<Statements>> statements_;
    struct CachedStatement {
        sqlite3_stmt* statement;
        quint64 lastUse;
    };
    QHash<QString, CachedStatement> cache_;
    quint64 uses_ = 0;
    // The texts and bytes bound to the row being written, kept until it is
    // stepped so that SQLite reads them in place instead of copying them.
    std::vector<QByteArray> bound_;
};

} // namespace qm
