#include "platform/store/StoreReads.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sqlite3.h>
#include <vector>

namespace qm {

namespace {

// Reads that failed, and the last one's codes: SQLite's, and the system's
// error number when it gave one. Those of a thread are its own; those of a
// connection are read and written with atomic_ref, from any thread.
struct FailedReads {
    unsigned long long failed = 0;
    int code = SQLITE_OK;
    int error = 0;

    void note(int rc, int systemError)
    {
        std::atomic_ref(error).store(systemError, std::memory_order_relaxed);
        std::atomic_ref(code).store(rc, std::memory_order_relaxed);
        std::atomic_ref(failed).fetch_add(1, std::memory_order_release);
    }
    unsigned long long count() { return std::atomic_ref(failed).load(std::memory_order_acquire); }
    QString words()
    {
        const int systemError = std::atomic_ref(error).load(std::memory_order_relaxed);
        if (systemError != 0) return QString::fromLocal8Bit(std::strerror(systemError));
        return QString::fromUtf8(sqlite3_errstr(std::atomic_ref(code).load(std::memory_order_relaxed)));
    }
};

thread_local FailedReads readsHere;

// A VFS over another: its files pass every call through, and note the reads
// that failed.
struct Over {
    sqlite3_vfs vfs;
    sqlite3_vfs* real;
    char name[32];
};

sqlite3_vfs* realOf(sqlite3_vfs* vfs) { return reinterpret_cast<Over*>(vfs)->real; }

// A file of the VFS over another: its own methods, then the other's file,
// in the same allocation right after it.
struct WatchedFile {
    sqlite3_file base;
    sqlite3_file* real;
    // The database file of the connection whose file this is: itself, the
    // one whose log or journal this is, or none (a temporary file).
    WatchedFile* database;
    // On a database file: the connection's reads that failed, and their
    // count as the last call made outside any transaction began (Call).
    FailedReads connectionReads;
    unsigned long long failedBeforeTransaction;

    static constexpr size_t realOffset() { return (sizeof(WatchedFile) + 7) & ~size_t(7); }
    static sqlite3_file* r(sqlite3_file* f) { return reinterpret_cast<WatchedFile*>(f)->real; }
    static const sqlite3_io_methods& m(sqlite3_file* f) { return *r(f)->pMethods; }

    static int close(sqlite3_file* f) { return r(f)->pMethods ? m(f).xClose(r(f)) : SQLITE_OK; }
    static int read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset)
    {
        errno = 0;
        const int rc = m(f).xRead(r(f), buffer, amount, offset);
        // A short read is one past the end of the file, which SQLite fills with zeros.
        if (rc == SQLITE_OK || rc == SQLITE_IOERR_SHORT_READ) return rc;
        const int systemError = errno;
        readsHere.note(rc, systemError);
        if (WatchedFile* database = reinterpret_cast<WatchedFile*>(f)->database)
            database->connectionReads.note(rc, systemError);
        return rc;
    }
    // A write, truncation or sync that found no room, the system says
    // (ENOSPC, or a quota used up: EDQUOT), is a full disk, as the unix VFS
    // tells a write that found no room of the first kind: SQLite keeps no
    // system error for an I/O error met as a transaction commits, which
    // would leave "disk I/O error" its only words for it.
    static int noRoomIsFull(int rc)
    {
        if ((rc & 0xff) != SQLITE_IOERR) return rc;
        return errno == ENOSPC || errno == EDQUOT ? SQLITE_FULL : rc;
    }
    static int write(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset)
    {
        errno = 0;
        return noRoomIsFull(m(f).xWrite(r(f), buffer, amount, offset));
    }
    static int truncate(sqlite3_file* f, sqlite3_int64 size)
    {
        errno = 0;
        return noRoomIsFull(m(f).xTruncate(r(f), size));
    }
    static int sync(sqlite3_file* f, int flags)
    {
        errno = 0;
        return noRoomIsFull(m(f).xSync(r(f), flags));
    }
    static int fileSize(sqlite3_file* f, sqlite3_int64* size) { return m(f).xFileSize(r(f), size); }
    static int lock(sqlite3_file* f, int level) { return m(f).xLock(r(f), level); }
    static int unlock(sqlite3_file* f, int level) { return m(f).xUnlock(r(f), level); }
    static int checkReservedLock(sqlite3_file* f, int* out) { return m(f).xCheckReservedLock(r(f), out); }
    static int fileControl(sqlite3_file* f, int op, void* arg) { return m(f).xFileControl(r(f), op, arg); }
    static int sectorSize(sqlite3_file* f) { return m(f).xSectorSize(r(f)); }
    static int deviceCharacteristics(sqlite3_file* f) { return m(f).xDeviceCharacteristics(r(f)); }
    // Only for a file whose own methods offer shared memory.
    static int shmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out)
    {
        return m(f).xShmMap(r(f), region, size, extend, out);
    }
    static int shmLock(sqlite3_file* f, int offset, int n, int flags) { return m(f).xShmLock(r(f), offset, n, flags); }
    static void shmBarrier(sqlite3_file* f) { m(f).xShmBarrier(r(f)); }
    static int shmUnmap(sqlite3_file* f, int deleteFlag) { return m(f).xShmUnmap(r(f), deleteFlag); }
    // Pages mapped into memory are not read through xRead; where the other
    // maps none, SQLite reads them through xRead.
    static int fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out)
    {
        if (m(f).iVersion >= 3 && m(f).xFetch) return m(f).xFetch(r(f), offset, amount, out);
        *out = nullptr;
        return SQLITE_OK;
    }
    static int unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page)
    {
        return m(f).iVersion >= 3 && m(f).xUnfetch ? m(f).xUnfetch(r(f), offset, page) : SQLITE_OK;
    }
};

// SQLite keeps a write-ahead log only for a file whose methods offer shared
// memory: a file whose own offer none (a VFS without locks, a file system
// without it) is passed on with none either.
const sqlite3_io_methods watchedMethods = {
    3,
    &WatchedFile::close,
    &WatchedFile::read,
    &WatchedFile::write,
    &WatchedFile::truncate,
    &WatchedFile::sync,
    &WatchedFile::fileSize,
    &WatchedFile::lock,
    &WatchedFile::unlock,
    &WatchedFile::checkReservedLock,
    &WatchedFile::fileControl,
    &WatchedFile::sectorSize,
    &WatchedFile::deviceCharacteristics,
    &WatchedFile::shmMap,
    &WatchedFile::shmLock,
    &WatchedFile::shmBarrier,
    &WatchedFile::shmUnmap,
    &WatchedFile::fetch,
    &WatchedFile::unfetch,
};
const sqlite3_io_methods watchedMethodsWithoutSharedMemory = [] {
    sqlite3_io_methods methods = watchedMethods;
    methods.xShmMap = nullptr;
    methods.xShmLock = nullptr;
    methods.xShmBarrier = nullptr;
    methods.xShmUnmap = nullptr;
    return methods;
}();

// The file as this VFS opened it, or null for one it did not open. Its
// methods may be another's copy of its own (the page walk counts its reads
// so), which still close it as its own do.
WatchedFile* watched(sqlite3_file* file)
{
    return file && file->pMethods && file->pMethods->xClose == &WatchedFile::close ? reinterpret_cast<WatchedFile*>(file)
                                                                                     : nullptr;
}

// The database file of the connection db, when it opened through this VFS.
WatchedFile* databaseOf(sqlite3* db)
{
    sqlite3_file* file = nullptr;
    if (!db || sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK) return nullptr;
    WatchedFile* database = watched(file);
    return database && database->database == database ? database : nullptr;
}

int overOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    auto* f = reinterpret_cast<WatchedFile*>(file);
    f->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + WatchedFile::realOffset());
    f->real->pMethods = nullptr;
    f->connectionReads = FailedReads();
    f->failedBeforeTransaction = 0;
    // A log or a journal is opened after its database file, and closed
    // before it.
    f->database = (flags & SQLITE_OPEN_MAIN_DB) ? f
                  : (flags & (SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL)) && name
                  ? watched(sqlite3_database_file_object(name))
                  : nullptr;
    sqlite3_vfs* real = realOf(vfs);
    const int rc = real->xOpen(real, name, f->real, flags, outFlags);
    // SQLite calls xClose when pMethods is set, even after a failed open.
    const sqlite3_io_methods* own = f->real->pMethods;
    file->pMethods = !own                                   ? nullptr
                     : own->iVersion >= 2 && own->xShmMap ? &watchedMethods
                                                            : &watchedMethodsWithoutSharedMemory;
    return rc;
}

int overDelete(sqlite3_vfs* vfs, const char* name, int syncDir) { return realOf(vfs)->xDelete(realOf(vfs), name, syncDir); }
int overAccess(sqlite3_vfs* vfs, const char* name, int flags, int* out)
{
    return realOf(vfs)->xAccess(realOf(vfs), name, flags, out);
}
int overFullPathname(sqlite3_vfs* vfs, const char* name, int n, char* out)
{
    return realOf(vfs)->xFullPathname(realOf(vfs), name, n, out);
}
void* overDlOpen(sqlite3_vfs* vfs, const char* name) { return realOf(vfs)->xDlOpen(realOf(vfs), name); }
void overDlError(sqlite3_vfs* vfs, int n, char* out) { realOf(vfs)->xDlError(realOf(vfs), n, out); }
void (*overDlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void)
{
    return realOf(vfs)->xDlSym(realOf(vfs), handle, symbol);
}
void overDlClose(sqlite3_vfs* vfs, void* handle) { realOf(vfs)->xDlClose(realOf(vfs), handle); }
int overRandomness(sqlite3_vfs* vfs, int n, char* out) { return realOf(vfs)->xRandomness(realOf(vfs), n, out); }
int overSleep(sqlite3_vfs* vfs, int micros) { return realOf(vfs)->xSleep(realOf(vfs), micros); }
int overCurrentTime(sqlite3_vfs* vfs, double* out) { return realOf(vfs)->xCurrentTime(realOf(vfs), out); }
int overGetLastError(sqlite3_vfs* vfs, int n, char* out) { return realOf(vfs)->xGetLastError(realOf(vfs), n, out); }
int overCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out)
{
    sqlite3_vfs* real = realOf(vfs);
    if (real->iVersion >= 2 && real->xCurrentTimeInt64) return real->xCurrentTimeInt64(real, out);
    double days = 0;
    const int rc = real->xCurrentTime(real, &days);
    *out = sqlite3_int64(days * 86'400'000.0);
    return rc;
}

// The VFS over each VFS that was SQLite's default as a store opened. Never
// freed: a connection opened through one may outlive any list of them. One
// whose VFS is gone (a test's) is found again only for a VFS of the same
// name and size made at the same place, which it then serves as well.
struct Registry {
    std::mutex mutex;
    std::vector<Over*> overs;
};

Registry& registry()
{
    static Registry shared;
    return shared;
}

} // namespace

const char* StoreReads::vfs()
{
    sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
    if (!real) return nullptr;
    const int size = int(WatchedFile::realOffset()) + real->szOsFile;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (Over* over : r.overs)
        if (over->real == real && over->vfs.szOsFile == size && over->vfs.mxPathname == real->mxPathname
            && over->vfs.pAppData == static_cast<const void*>(real->zName))
            return over->name;
    auto* over = new Over{};
    over->real = real;
    std::snprintf(over->name, sizeof over->name, "qm-store-%zu", r.overs.size() + 1);
    sqlite3_vfs& v = over->vfs;
    v.iVersion = 2;
    v.szOsFile = size;
    v.mxPathname = real->mxPathname;
    v.zName = over->name;
    // What it was made over: another VFS at the same place is told apart by its name.
    v.pAppData = const_cast<char*>(real->zName);
    v.xOpen = &overOpen;
    v.xDelete = &overDelete;
    v.xAccess = &overAccess;
    v.xFullPathname = &overFullPathname;
    v.xDlOpen = &overDlOpen;
    v.xDlError = &overDlError;
    v.xDlSym = &overDlSym;
    v.xDlClose = &overDlClose;
    v.xRandomness = &overRandomness;
    v.xSleep = &overSleep;
    v.xCurrentTime = &overCurrentTime;
    v.xGetLastError = &overGetLastError;
    v.xCurrentTimeInt64 = &overCurrentTimeInt64;
    if (sqlite3_vfs_register(&v, 0) != SQLITE_OK) {
        delete over;
        return real->zName;
    }
    r.overs.push_back(over);
    return over->name;
}

StoreReads::Call::Call(sqlite3* db) : threadFailed_(readsHere.failed), db_(db), connectionFailed_(0)
{
    WatchedFile* database = databaseOf(db);
    if (!database) return;
    // A call made within a transaction counts the reads that failed since
    // the transaction began: since the last call made outside one began,
    // every call that may begin one being made with a Call.
    const bool withinTransaction = sqlite3_txn_state(db, nullptr) != SQLITE_TXN_NONE;
    std::atomic_ref beforeTransaction(database->failedBeforeTransaction);
    if (withinTransaction) {
        connectionFailed_ = beforeTransaction.load(std::memory_order_acquire);
    } else {
        connectionFailed_ = database->connectionReads.count();
        beforeTransaction.store(connectionFailed_, std::memory_order_release);
    }
}

bool StoreReads::Call::connectionReadFailed() const
{
    WatchedFile* database = databaseOf(db_);
    return database && database->connectionReads.count() != connectionFailed_;
}

bool StoreReads::Call::readFailed() const { return readsHere.failed != threadFailed_ || connectionReadFailed(); }

QString StoreReads::Call::failure() const
{
    if (connectionReadFailed()) return databaseOf(db_)->connectionReads.words();
    return readsHere.failed != threadFailed_ ? readsHere.words() : QString();
}

QString StoreReads::Call::describe(int code, const QString& sqliteMessage) const
{
    const int primary = code & 0xff;
    if (primary == SQLITE_FULL) return fullDiskWords();
    if ((primary != SQLITE_CORRUPT && primary != SQLITE_NOTADB) || !readFailed()) return sqliteMessage;
    return QStringLiteral("a read of the store failed (%1)").arg(failure());
}

int StoreReads::resultCode(sqlite3* db)
{
    const int code = sqlite3_extended_errcode(db);
    // SQLite keeps the system's error of the last I/O error only (it is not
    // brought up to date for other failures): read for one alone.
    if ((code & 0xff) != SQLITE_IOERR) return code;
    const int system = sqlite3_system_errno(db);
    return system == ENOSPC || system == EDQUOT ? SQLITE_FULL : code;
}

QString StoreReads::fullDiskWords() { return QStringLiteral("the disk is full"); }

} // namespace qm
