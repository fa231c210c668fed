/*
 * SQLite's calls pass through a layer that can delay or refuse them before they reach the wrapped
 * VFS. vfsOpen() sets up a FaultyFile around each real file, and its methods ask the owning
 * FaultyVfs what to do before they forward the call. Held and unreadable stretches and the armed
 * count share one mutex, since the test and SQLite's threads both use them; the refusal codes and
 * the open and sleep counters are atomics. The refusals and the stretches are checked ahead of the
 * armed count, so a call they stop does not advance it.
 */
#include "support/FaultyVfs.h"

#include <cerrno>
#include <cstring>
#include <sqlite3.h>

namespace qm::test {

namespace {

FaultyVfs* owner(sqlite3_vfs* vfs) { return static_cast<FaultyVfs*>(vfs->pAppData); }

} // namespace

// A file of the wrapper: the methods SQLite calls, then the wrapped VFS's own
// file, which lives in the same allocation right after it.
struct FaultyFile {
    // Must stay the first member: SQLite only knows a sqlite3_file*, and of() casts that pointer
    // straight to a FaultyFile.
    sqlite3_file base;
    sqlite3_file* real;
    FaultyVfs* owner;
    const char* name; // valid until xClose (SQLite keeps it)
    // False for rollback journals and temporary files, which therefore meet none of the faults or
    // holds. When true, name is not null, which the name comparisons in FaultyVfs rely on.
    bool counted;     // a main database or its log
    bool writable;    // opened for writing
    // Set only together with the open counters, so that close() takes back exactly what was added.
    bool database;    // a main database file

    // Rounds the size up to a multiple of 8 so the real file behind it is aligned: 36 gives 43 &
    // ~7 = 40, and 40 stays 40. vfsOpen() places the real file at this offset and the constructor
    // reserves room by it, so both must use this function.
    static constexpr size_t realOffset() { return (sizeof(FaultyFile) + 7) & ~size_t(7); }
    static FaultyFile* of(sqlite3_file* f) { return reinterpret_cast<FaultyFile*>(f); }
    // A member of FaultyFile because that is the friend of FaultyVfs; the free function vfsSleep()
    // cannot reach the private fields.
    static void noteSleep(FaultyVfs* owner)
    {
        if (std::this_thread::get_id() == owner->madeOn_) ++owner->sleeps_;
    }
    static void noteDatabaseOpened(FaultyFile* f)
    {
        f->database = true;
        ++f->owner->databaseOpens_;
        ++f->owner->openDatabaseFiles_;
    }
    static sqlite3_file* r(sqlite3_file* f) { return of(f)->real; }

    // Files that are not counted stop at the first test, so they neither fail nor advance the
    // counts.
    bool fails(FaultyVfs::Kind kind, sqlite3_int64 offset = 0)
    {
        return counted && owner->shouldFail(kind, name, offset);
    }

    static int close(sqlite3_file* f)
    {
        if (of(f)->database) --of(f)->owner->openDatabaseFiles_;
        sqlite3_file* real = r(f);
        return real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
    }
    static int read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset)
    {
        // The wait comes first, so a read that was held meets whatever faults are set when it is
        // let go, not those set when it arrived.
        if (of(f)->counted) of(f)->owner->waitWhileHeld(of(f)->name, offset, amount, of(f)->writable);
        if (of(f)->counted)
            if (const int code = of(f)->owner->unreadable(of(f)->name, offset, amount); code != SQLITE_OK) return code;
        if (of(f)->fails(FaultyVfs::Kind::Read, offset)) return SQLITE_IOERR_READ;
        return r(f)->pMethods->xRead(r(f), buffer, amount, offset);
    }
    static int write(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset)
    {
        // A result code set by refuseWrites() wins over a system error set at the same time.
        if (of(f)->counted)
            if (const int code = of(f)->owner->writeRefusal_.load(); code != SQLITE_OK) return code;
        if (of(f)->counted)
            if (const int error = of(f)->owner->writeSystemError_.load(); error != 0) {
                // As unixWrite() tells a write that failed: no room is a full
                // disk, anything else an I/O error whose errno SQLite keeps.
                errno = error;
                return error == ENOSPC ? SQLITE_FULL : SQLITE_IOERR_WRITE;
            }
        if (of(f)->fails(FaultyVfs::Kind::Write, offset)) return SQLITE_IOERR_WRITE;
        return r(f)->pMethods->xWrite(r(f), buffer, amount, offset);
    }
    static int truncate(sqlite3_file* f, sqlite3_int64 size)
    {
        // Truncation has no Kind, so arm() cannot make it fail; only this error number does.
        if (of(f)->counted)
            if (const int error = of(f)->owner->truncationSystemError_.load(); error != 0) {
                // As unixTruncate() tells an ftruncate() that failed.
                errno = error;
                return SQLITE_IOERR_TRUNCATE;
            }
        return r(f)->pMethods->xTruncate(r(f), size);
    }
    static int sync(sqlite3_file* f, int flags)
    {
        if (of(f)->counted)
            if (const int error = of(f)->owner->syncSystemError_.load(); error != 0) {
                // As unixSync() tells an fsync() that failed.
                errno = error;
                return SQLITE_IOERR_FSYNC;
            }
        if (of(f)->fails(FaultyVfs::Kind::Sync)) return SQLITE_IOERR_FSYNC;
        return r(f)->pMethods->xSync(r(f), flags);
    }
    // The forwarding methods hand on r(f), never f: the wrapped VFS casts the pointer to its own
    // file type and would misread the wrapper's fields.
    static int fileSize(sqlite3_file* f, sqlite3_int64* size) { return r(f)->pMethods->xFileSize(r(f), size); }
    static int lock(sqlite3_file* f, int level) { return r(f)->pMethods->xLock(r(f), level); }
    static int unlock(sqlite3_file* f, int level) { return r(f)->pMethods->xUnlock(r(f), level); }
    static int checkReservedLock(sqlite3_file* f, int* out) { return r(f)->pMethods->xCheckReservedLock(r(f), out); }
    static int fileControl(sqlite3_file* f, int op, void* arg) { return r(f)->pMethods->xFileControl(r(f), op, arg); }
    static int sectorSize(sqlite3_file* f) { return r(f)->pMethods->xSectorSize(r(f)); }
    static int deviceCharacteristics(sqlite3_file* f) { return r(f)->pMethods->xDeviceCharacteristics(r(f)); }
    static int shmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out)
    {
        if (of(f)->counted && extend)
            if (const int error = of(f)->owner->indexGrowthError_.load(); error != 0) {
                // Only a region the file does not hold yet makes it grow.
                const int rc = r(f)->pMethods->xShmMap(r(f), region, size, 0, out);
                // Asked without extend, the wrapped VFS reports a region beyond the end of the
                // file as SQLITE_OK with a null *out. So a region that exists is mapped as usual,
                // a real error is passed on, and only a region that would need growth is refused.
                if (rc != SQLITE_OK || *out) return rc;
                errno = error;
                return SQLITE_IOERR_SHMSIZE;
            }
        return r(f)->pMethods->xShmMap(r(f), region, size, extend, out);
    }
    static int shmLock(sqlite3_file* f, int offset, int n, int flags) { return r(f)->pMethods->xShmLock(r(f), offset, n, flags); }
    static void shmBarrier(sqlite3_file* f) { r(f)->pMethods->xShmBarrier(r(f)); }
    static int shmUnmap(sqlite3_file* f, int deleteFlag) { return r(f)->pMethods->xShmUnmap(r(f), deleteFlag); }
};

namespace {

// Version 2: shared memory for the log's index, but no xFetch/xUnfetch.
const sqlite3_io_methods faultyMethods = {
    2,
    &FaultyFile::close,
    &FaultyFile::read,
    &FaultyFile::write,
    &FaultyFile::truncate,
    &FaultyFile::sync,
    &FaultyFile::fileSize,
    &FaultyFile::lock,
    &FaultyFile::unlock,
    &FaultyFile::checkReservedLock,
    &FaultyFile::fileControl,
    &FaultyFile::sectorSize,
    &FaultyFile::deviceCharacteristics,
    &FaultyFile::shmMap,
    &FaultyFile::shmLock,
    &FaultyFile::shmBarrier,
    &FaultyFile::shmUnmap,
    nullptr,
    nullptr,
};

// The registered VFS and the one it wraps (pAppData is the owner).
struct Wrapper {
    // Must stay first: realOf() and the destructor cast the sqlite3_vfs* back to the Wrapper.
    sqlite3_vfs vfs;
    sqlite3_vfs* real;
};

sqlite3_vfs* realOf(sqlite3_vfs* vfs) { return reinterpret_cast<Wrapper*>(vfs)->real; }

// SQLite allocates szOsFile bytes for file and leaves them to be filled in, so each field is set
// here before the real open runs. The wrapper's own methods are installed last, once it is known
// whether the real file has any.
int vfsOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    FaultyFile* f = FaultyFile::of(file);
    f->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + FaultyFile::realOffset());
    f->owner = owner(vfs);
    f->name = name;
    // A temporary file may come without a name and is then not counted.
    f->counted = name && (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL));
    // Taken from the flags asked for, not from outFlags, so a file the system grants only for
    // reading still counts as a writer's.
    f->writable = (flags & SQLITE_OPEN_READWRITE) != 0;
    f->database = false;
    // Cleared so that the test after xOpen does not read leftover memory if the wrapped VFS sets
    // no methods.
    f->real->pMethods = nullptr;
    sqlite3_vfs* real = realOf(vfs);
    const int rc = real->xOpen(real, name, f->real, flags, outFlags);
    // SQLite calls xClose when pMethods is set, even after a failed open.
    file->pMethods = f->real->pMethods ? &faultyMethods : nullptr;
    // Tied to pMethods rather than rc, because that decides whether xClose follows; the number of
    // open files therefore balances even after a failed open.
    if (file->pMethods && (flags & SQLITE_OPEN_MAIN_DB)) FaultyFile::noteDatabaseOpened(f);
    return rc;
}

int vfsDelete(sqlite3_vfs* vfs, const char* name, int syncDir) { return realOf(vfs)->xDelete(realOf(vfs), name, syncDir); }
int vfsAccess(sqlite3_vfs* vfs, const char* name, int flags, int* out)
{
    return realOf(vfs)->xAccess(realOf(vfs), name, flags, out);
}
int vfsFullPathname(sqlite3_vfs* vfs, const char* name, int n, char* out)
{
    return realOf(vfs)->xFullPathname(realOf(vfs), name, n, out);
}
void* vfsDlOpen(sqlite3_vfs* vfs, const char* name) { return realOf(vfs)->xDlOpen(realOf(vfs), name); }
void vfsDlError(sqlite3_vfs* vfs, int n, char* out) { realOf(vfs)->xDlError(realOf(vfs), n, out); }
// Declares a function that takes the VFS, a library handle and a symbol name, and returns a
// pointer to a function.
void (*vfsDlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void)
{
    return realOf(vfs)->xDlSym(realOf(vfs), handle, symbol);
}
void vfsDlClose(sqlite3_vfs* vfs, void* handle) { realOf(vfs)->xDlClose(realOf(vfs), handle); }
int vfsRandomness(sqlite3_vfs* vfs, int n, char* out) { return realOf(vfs)->xRandomness(realOf(vfs), n, out); }
// Counts the request, then really sleeps, so a busy handler keeps its normal timing.
int vfsSleep(sqlite3_vfs* vfs, int micros)
{
    FaultyFile::noteSleep(owner(vfs));
    return realOf(vfs)->xSleep(realOf(vfs), micros);
}
int vfsCurrentTime(sqlite3_vfs* vfs, double* out) { return realOf(vfs)->xCurrentTime(realOf(vfs), out); }
int vfsGetLastError(sqlite3_vfs* vfs, int n, char* out) { return realOf(vfs)->xGetLastError(realOf(vfs), n, out); }
int vfsCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out)
{
    return realOf(vfs)->xCurrentTimeInt64(realOf(vfs), out);
}
int vfsSetSystemCall(sqlite3_vfs* vfs, const char* name, sqlite3_syscall_ptr call)
{
    return realOf(vfs)->xSetSystemCall(realOf(vfs), name, call);
}
sqlite3_syscall_ptr vfsGetSystemCall(sqlite3_vfs* vfs, const char* name)
{
    return realOf(vfs)->xGetSystemCall(realOf(vfs), name);
}
const char* vfsNextSystemCall(sqlite3_vfs* vfs, const char* name)
{
    return realOf(vfs)->xNextSystemCall(realOf(vfs), name);
}

} // namespace

const char* FaultyVfs::name(Kind kind)
{
    switch (kind) {
    case Kind::Read: return "read";
    case Kind::Write: return "write";
    case Kind::Sync: return "sync";
    }
    return "?";
}

const char* FaultyVfs::name(Mode mode)
{
    switch (mode) {
    case Mode::Once: return "once";
    case Mode::Lasting: return "lasting";
    case Mode::Place: return "bad place";
    }
    return "?";
}

FaultyVfs::FaultyVfs()
{
    // Has to come before the registration below; afterwards the default would be the wrapper
    // itself, and each call would forward to itself.
    sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
    auto* w = new Wrapper{};
    w->real = real;
    sqlite3_vfs& v = w->vfs;
    // Version 3 promises SQLite the 64-bit time and system call methods. They are forwarded
    // without a check, so the wrapped VFS has to provide them too.
    v.iVersion = 3;
    // Room for both files in one allocation: with an offset of 40 and a real file of 120 bytes,
    // SQLite reserves 160.
    v.szOsFile = int(FaultyFile::realOffset()) + real->szOsFile;
    v.mxPathname = real->mxPathname;
    v.zName = "qm-faulty";
    v.pAppData = this;
    v.xOpen = &vfsOpen;
    v.xDelete = &vfsDelete;
    v.xAccess = &vfsAccess;
    v.xFullPathname = &vfsFullPathname;
    v.xDlOpen = &vfsDlOpen;
    v.xDlError = &vfsDlError;
    v.xDlSym = &vfsDlSym;
    v.xDlClose = &vfsDlClose;
    v.xRandomness = &vfsRandomness;
    v.xSleep = &vfsSleep;
    v.xCurrentTime = &vfsCurrentTime;
    v.xGetLastError = &vfsGetLastError;
    v.xCurrentTimeInt64 = &vfsCurrentTimeInt64;
    v.xSetSystemCall = &vfsSetSystemCall;
    v.xGetSystemCall = &vfsGetSystemCall;
    v.xNextSystemCall = &vfsNextSystemCall;
    vfs_ = &v;
    real_ = real;
    sqlite3_vfs_register(vfs_, 1);
}

FaultyVfs::~FaultyVfs()
{
    // Unregistered before the delete, since SQLite's list of VFSs points into the Wrapper.
    sqlite3_vfs_unregister(vfs_);
    // The previous default becomes the default again.
    sqlite3_vfs_register(real_, 1);
    delete reinterpret_cast<Wrapper*>(vfs_);
}

// Replaces any earlier arming, including one by armPlace(), and ties it to the calling thread, so
// it must be called on the thread that will use the store. Refusals, held stretches and unreadable
// stretches stay as they are.
void FaultyVfs::arm(Kind kind, int n, const std::string& pathPrefix, Mode mode)
{
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = true;
    kind_ = kind;
    mode_ = mode;
    target_ = n;
    counts_[0] = counts_[1] = counts_[2] = 0;
    reached_ = false;
    thread_ = std::this_thread::get_id();
    prefix_ = pathPrefix;
    failedFile_.clear();
}

// The prefix also lets longer names through, so with "/t/a.db" the calls on "/t/a.db-wal" are
// counted as well; they do not fail, because shouldFail() compares the whole name for a place.
void FaultyVfs::armPlace(Kind kind, const std::string& file, long long offset)
{
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = true;
    kind_ = kind;
    mode_ = Mode::Place;
    target_ = 0;
    counts_[0] = counts_[1] = counts_[2] = 0;
    reached_ = true; // the place is known: every call there fails
    thread_ = std::this_thread::get_id();
    prefix_ = file;
    failedFile_ = file;
    failedOffset_ = offset;
}

void FaultyVfs::disarm()
{
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = false;
}

bool FaultyVfs::reached() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return reached_;
}

int FaultyVfs::count(Kind kind) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_[int(kind)];
}

const char* FaultyVfs::wrappedName() const { return real_->zName; }

std::string FaultyVfs::failedFile() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return failedFile_;
}

// Stretches add up until readsAgain() clears them all, but each new one restarts the count of
// failed reads.
void FaultyVfs::makeUnreadable(const std::string& fileSuffix, long long offset, long long length, int systemError)
{
    std::lock_guard<std::mutex> lock(mutex_);
    unreadable_.push_back({ fileSuffix, offset, length, systemError, false });
    unreadableReads_ = 0;
}

void FaultyVfs::readsAgain()
{
    std::lock_guard<std::mutex> lock(mutex_);
    unreadable_.clear();
}

// Zero is the "off" value of this and the other four refusals, so passing SQLITE_OK lifts this one
// alone.
void FaultyVfs::refuseWrites(int code) { writeRefusal_ = code; }

void FaultyVfs::refuseWritesWithSystemError(int systemError) { writeSystemError_ = systemError; }

void FaultyVfs::refuseIndexGrowth(int systemError) { indexGrowthError_ = systemError; }

void FaultyVfs::refuseSyncsWithSystemError(int systemError) { syncSystemError_ = systemError; }

void FaultyVfs::refuseTruncationsWithSystemError(int systemError) { truncationSystemError_ = systemError; }

// Lifts all five refusals, one after another rather than in a single step. An armed fault and the
// unreadable stretches are not affected.
void FaultyVfs::writesAgain()
{
    writeRefusal_ = SQLITE_OK;
    writeSystemError_ = 0;
    indexGrowthError_ = 0;
    syncSystemError_ = 0;
    truncationSystemError_ = 0;
}

int FaultyVfs::unreadableReads() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return unreadableReads_;
}

void FaultyVfs::holdReads(const std::string& fileSuffix, long long offset, long long length)
{
    hold(fileSuffix, offset, length, false);
}

void FaultyVfs::holdWritersReads(const std::string& fileSuffix, long long offset, long long length)
{
    hold(fileSuffix, offset, length, true);
}

void FaultyVfs::hold(const std::string& fileSuffix, long long offset, long long length, bool writersOnly)
{
    std::lock_guard<std::mutex> lock(mutex_);
    held_.push_back({ fileSuffix, offset, length, 0, writersOnly });
    // One deadline serves all held stretches, and each new hold moves it. Once it has passed,
    // reads no longer stop even though the stretches are still listed.
    heldUntil_ = std::chrono::steady_clock::now() + std::chrono::seconds(20);
}

void FaultyVfs::letReadsGo()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_.clear();
    }
    // Notified after the mutex is released, so a woken read can take it at once.
    letGo_.notify_all();
}

int FaultyVfs::heldReads() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return heldReads_;
}

namespace {
// The name must end with suffix, so "a.db" does not match "a.db-wal", and an empty suffix matches
// every name. Both ranges exclude their end: for a stretch of 4096 bytes from 4096, a read of 4096
// bytes at 0 or at 8192 misses it, while one of 4097 bytes at 0 touches it.
bool touchesStretch(const std::string& suffix, long long from, long long length, const char* fileName, long long offset,
             int amount)
{
    const size_t nameLength = std::strlen(fileName);
    if (nameLength < suffix.size() || std::strcmp(fileName + nameLength - suffix.size(), suffix.c_str()) != 0)
        return false;
    return offset < from + length && offset + amount > from;
}
} // namespace

void FaultyVfs::waitWhileHeld(const char* fileName, long long offset, int amount, bool writable)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const auto held = [&] {
        for (const Unreadable& h : held_)
            if ((writable || !h.writersOnly) && touchesStretch(h.suffix, h.offset, h.length, fileName, offset, amount))
                return true;
        return false;
    };
    if (!held()) return;
    ++heldReads_;
    // The mutex is released while waiting, so the test can call heldReads() and letReadsGo()
    // meanwhile. The stretches are looked up again at each wake-up, so a read goes on waiting if
    // another stretch still covers it. Release and timeout end alike: the read goes ahead.
    letGo_.wait_until(lock, heldUntil_, [&] { return !held(); });
    --heldReads_;
}

int FaultyVfs::readErrorCode(int systemError)
{
    switch (systemError) {
    case EIO:
    case ERANGE:
    case ENXIO:
        return SQLITE_IOERR_CORRUPTFS;
    default:
        return SQLITE_IOERR_READ;
    }
}

int FaultyVfs::unreadable(const char* fileName, long long offset, int amount)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Unreadable& u : unreadable_) {
        if (!touchesStretch(u.suffix, u.offset, u.length, fileName, offset, amount)) continue;
        // The first matching stretch decides, so a read across two of them counts once and fails
        // with the error number of the one added earlier.
        ++unreadableReads_;
        errno = u.systemError;
        return readErrorCode(u.systemError);
    }
    return SQLITE_OK;
}

// Counts the call and decides its fate in one locked step. After arm(Kind::Write, 2), the first
// write gets n = 1 and passes, and the second gets n = 2, fails and sets reached_. The third
// passes under Once, since 3 is not the target, but fails under Lasting. Reads in between have
// their own count and do not shift the target.
bool FaultyVfs::shouldFail(Kind kind, const char* fileName, long long offset)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!armed_ || std::this_thread::get_id() != thread_) return false;
    if (!prefix_.empty() && std::strncmp(fileName, prefix_.c_str(), prefix_.size()) != 0) return false;
    // Counted before the decision, so count() includes the calls that failed.
    const int n = ++counts_[int(kind)];
    if (reached_ && mode_ == Mode::Lasting) return true;
    // Offsets are ignored for a sync, which covers the whole file.
    if (reached_ && mode_ == Mode::Place)
        return kind == kind_ && failedFile_ == fileName && (kind == Kind::Sync || offset == failedOffset_);
    if (kind != kind_ || n != target_) return false;
    reached_ = true;
    // Under Place, this file and offset become the spot where later calls of the kind fail.
    failedFile_ = fileName;
    failedOffset_ = offset;
    return true;
}

} // namespace qm::test
