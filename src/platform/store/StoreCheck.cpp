#include "platform/store/StoreCheck.h"

#include "platform/store/StoreFile.h"
#include "platform/store/StoreHealth.h"
#include "platform/store/StoreReads.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QStringList>
#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {

struct ReadOnlyConnection {
    sqlite3* db = nullptr;
    ~ReadOnlyConnection() { sqlite3_close(db); }
    // A full disk is told as one, however SQLite reported it.
    int code() const { return StoreReads::resultCode(db); }
    QString error() const
    {
        return (code() & 0xff) == SQLITE_FULL ? StoreReads::fullDiskWords() : QString::fromUtf8(sqlite3_errmsg(db));
    }
};

// Whether this process may open the file at path with flags; the system's
// words when it may not. Nothing is read or written.
QString openRefusal(const QByteArray& path, int flags)
{
    const int fd = ::open(path.constData(), flags | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    return QString();
}

// Why the store's log (-wal) or its index (-shm) beside the real file at
// store stops the store from opening, naming the file; empty when neither
// does (absent, or a file that can be read and written).
QString besideRefusal(const QString& store)
{
    for (const char* suffix : { "-wal", "-shm" }) {
        const QByteArray file = QFile::encodeName(store) + suffix;
        const QString shown = QDir::toNativeSeparators(QFile::decodeName(file));
        struct stat info {};
        if (::stat(file.constData(), &info) != 0) {
            if (errno == ENOENT) continue;
            return QStringLiteral("its file %1 cannot be looked at (%2)").arg(shown, QString::fromLocal8Bit(std::strerror(errno)));
        }
        if (S_ISDIR(info.st_mode)) return QStringLiteral("its file %1 is a folder, not a file").arg(shown);
        if (!S_ISREG(info.st_mode)) return QStringLiteral("its file %1 is something other than a file").arg(shown);
        if (const QString refused = openRefusal(file, O_RDWR); !refused.isEmpty())
            return QStringLiteral("its file %1 cannot be read and written (%2)").arg(shown, refused);
    }
    return {};
}

// The files a look of this process holds every other connection off
// (holdOthersOff), by device and inode, whatever path reached them. Any
// descriptor of such a file that this process closed would drop that lock,
// and a connection of SQLite opened on it in this process would share it:
// while one is held, nothing of this process opens the file (another look
// answers busy, the store is not opened). The mutex is held over every
// open outside SQLite of a file a look may hold, and over each look's
// choice and its lock, so that no such open falls between a check and a
// lock.
struct HeldLooks {
    std::mutex mutex;
    std::set<std::pair<dev_t, ino_t>> files;
};

HeldLooks& heldLooks()
{
    static HeldLooks held;
    return held;
}

std::optional<std::pair<dev_t, ino_t>> fileIdentity(const QByteArray& file)
{
    struct stat info {};
    if (::stat(file.constData(), &info) != 0) return std::nullopt;
    return std::make_pair(info.st_dev, info.st_ino);
}

// With heldLooks().mutex held.
bool heldByALook(const QByteArray& file)
{
    const std::optional<std::pair<dev_t, ino_t>> id = fileIdentity(file);
    return id && heldLooks().files.count(*id) > 0;
}

// SQLite's lock bytes in a database file: the pending byte, the reserved
// byte and the range readers share, in that order.
constexpr off_t lockBytesStart = 0x40000000;
constexpr off_t lockBytesLength = 2 + 510;

// Holds every other connection off the store at file while a look reads it as
// one file: a write lock over SQLite's lock bytes, which any other connection
// needs a read lock on before it reads or writes. A descriptor of this
// process's own, so only for a store that no connection of this process has
// open (closing it drops every lock the process holds on the file). -1 when
// the lock cannot be had (another connection is at work) or the file cannot
// be opened.
int holdOthersOff(const QByteArray& file)
{
    const int fd = ::open(file.constData(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = lockBytesStart;
    lock.l_len = lockBytesLength;
    if (::fcntl(fd, F_SETLK, &lock) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The lock lasts as long as the look's connection: SQLite drops this
// function, and so releases the lock, as the connection closes.
void releaseLock(void* fd)
{
    const int descriptor = int(reinterpret_cast<intptr_t>(fd));
    HeldLooks& held = heldLooks();
    const std::lock_guard guard(held.mutex);
    struct stat info {};
    if (::fstat(descriptor, &info) == 0) held.files.erase({ info.st_dev, info.st_ino });
    ::close(descriptor);
}
void noFunction(sqlite3_context*, int, sqlite3_value**) {}

} // namespace

QString StoreCheck::lookAtWork() { return QStringLiteral("another check of the store is at work"); }

bool StoreCheck::isHeldByALook(const QString& path)
{
    const std::lock_guard guard(heldLooks().mutex);
    return heldByALook(QFile::encodeName(path));
}

StoreCheck::Verdict StoreCheck::verdictOf(int sqliteCode)
{
    if (StoreHealth::isDamageCode(sqliteCode)) return Verdict::Damaged;
    switch (sqliteCode & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return Verdict::Readable;
    default:
        return Verdict::Unavailable;
    }
}

bool StoreCheck::keepsWriteAheadLog(const QByteArray& file)
{
    // Bytes 18 and 19 of the header give the versions that write and read
    // the file: 2 in WAL mode, 1 with a rollback journal.
    const int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    unsigned char header[20];
    const bool read = ::pread(fd, header, sizeof header, 0) == ssize_t(sizeof header);
    ::close(fd);
    return read && std::memcmp(header, "SQLite format 3", 16) == 0 && header[18] == 2 && header[19] == 2;
}

int StoreCheck::journalMode(sqlite3* db, QString* mode)
{
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA main.journal_mode", -1, &st, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) *mode = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    // A pragma that answers nothing is no answer either.
    rc = rc == SQLITE_ROW ? SQLITE_OK : rc == SQLITE_DONE ? SQLITE_ERROR : sqlite3_extended_errcode(db);
    sqlite3_finalize(st);
    return rc;
}

QString StoreCheck::realFile(const QString& path)
{
    char* resolved = ::realpath(QFile::encodeName(path).constData(), nullptr);
    if (!resolved) return path;
    const QString real = QFile::decodeName(resolved);
    std::free(resolved);
    return real;
}

int StoreCheck::openToLook(const QString& path, sqlite3** db, Writers writers)
{
    // SQLite keeps the log beside the real file, links resolved; a log
    // beside the path itself is looked for too.
    const QByteArray given = QFile::encodeName(path);
    const QByteArray real = QFile::encodeName(realFile(path));
    auto hasLog = [](const QByteArray& file) { return ::access((file + "-wal").constData(), F_OK) == 0; };
    int othersHeldOff = -1;
    {
        HeldLooks& held = heldLooks();
        const std::lock_guard guard(held.mutex);
        // Another look of this process holds the file: it is not opened beside it.
        if (heldByALook(real)) return SQLITE_BUSY;
        if (writers == Writers::Unknown && StoreHealth::isOpenHere(path)) writers = Writers::StoreIsOpen;
        if (writers == Writers::Unknown && !hasLog(given) && !hasLog(real) && keepsWriteAheadLog(real)) {
            othersHeldOff = holdOthersOff(real);
            // A connection that came meanwhile has made its log: with it.
            if (othersHeldOff >= 0 && (hasLog(given) || hasLog(real))) {
                ::close(othersHeldOff);
                othersHeldOff = -1;
            }
            struct stat info {};
            if (othersHeldOff >= 0 && ::fstat(othersHeldOff, &info) == 0) held.files.insert({ info.st_dev, info.st_ino });
        }
    }
    const bool closed = othersHeldOff >= 0;
    const QByteArray name = closed ? QUrl::fromLocalFile(QFile::decodeName(real)).toEncoded() + "?immutable=1" : given;
    int rc = sqlite3_open_v2(name.constData(), db, SQLITE_OPEN_READONLY | (closed ? SQLITE_OPEN_URI : 0), StoreReads::vfs());
    if (closed) {
        if (rc == SQLITE_OK)
            rc = sqlite3_create_function_v2(*db, "qm_others_held_off", 0, SQLITE_UTF8,
                                            reinterpret_cast<void*>(intptr_t(othersHeldOff)), noFunction, nullptr,
                                            nullptr, releaseLock);
        else
            releaseLock(reinterpret_cast<void*>(intptr_t(othersHeldOff))); // (a function that cannot be made is dropped, and releases it)
    }
    if (rc != SQLITE_OK) return rc;
    sqlite3_extended_result_codes(*db, 1);
    // The last connection to close would otherwise copy the log into the file.
    sqlite3_db_config(*db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_busy_timeout(*db, 2000);
    return SQLITE_OK;
}

StoreCheck StoreCheck::inspect(const QString& path)
{
    StoreCheck check;
    const QByteArray file = QFile::encodeName(path);
    struct stat info {};
    if (::stat(file.constData(), &info) != 0) {
        if (errno == ENOENT) {
            // Missing (a link to nothing included): a new store is made,
            // unless its log or the log's index, left beside it, stops
            // SQLite from making it; that one is named. (Not beside a store
            // this process still has open, its file removed: closing them
            // would drop SQLite's locks.)
            const std::lock_guard guard(heldLooks().mutex);
            if (StoreHealth::isOpenHere(path)) return check;
            if (const QString refused = besideRefusal(realFile(path)); !refused.isEmpty()) {
                check.verdict = Verdict::Unavailable;
                check.reason = refused;
            }
            return check;
        }
        check.verdict = Verdict::Unavailable;
        check.reason = QString::fromLocal8Bit(std::strerror(errno));
        return check;
    }
    auto failed = [&](Verdict verdict, const QString& reason, int code = 0) {
        check.verdict = verdict;
        check.reason = reason;
        check.code = code;
        return check;
    };
    // SQLite would wait on a pipe for a writer, and cannot open a folder.
    if (S_ISDIR(info.st_mode)) return failed(Verdict::Unavailable, QStringLiteral("its path leads to a folder, not a file"));
    if (!S_ISREG(info.st_mode)) return failed(Verdict::Unavailable, QStringLiteral("its path leads to something other than a file"));
    // The store is read and written: the system's words say why it cannot
    // be (permissions, a file made immutable, a read-only disk), where
    // SQLite's would say only that it cannot open or write it.
    // (Not for a store this process has open: closing the file would drop
    // SQLite's locks on it. SQLite says why then.)
    {
        HeldLooks& held = heldLooks();
        const std::lock_guard guard(held.mutex);
        if (heldByALook(file)) return failed(Verdict::Unavailable, lookAtWork(), SQLITE_BUSY);
        const bool openHere = StoreHealth::isOpenHere(path);
        if (const QString refused = openHere ? QString() : openRefusal(file, O_RDONLY); !refused.isEmpty())
            return failed(Verdict::Unavailable, QStringLiteral("the file cannot be read (%1)").arg(refused));
        if (const QString refused = openHere ? QString() : openRefusal(file, O_RDWR); !refused.isEmpty())
            return failed(Verdict::Unavailable, QStringLiteral("the file cannot be written (%1)").arg(refused));
        // Its log and the log's index beside the real file, which SQLite
        // opens with it: one that is no file, or cannot be read and written,
        // is named (SQLite would say only that the store cannot be opened).
        if (const QString refused = openHere ? QString() : besideRefusal(realFile(path)); !refused.isEmpty())
            return failed(Verdict::Unavailable, refused);
    }

    ReadOnlyConnection c;
    // A read that failed below SQLite (EIO is told as SQLITE_CORRUPT) during
    // the call that failed is no verdict on what the page holds.
    auto sqliteFailed = [&](const StoreReads::Call& call) {
        if (!call.readFailed()) return failed(verdictOf(c.code()), c.error(), c.code());
        return failed(Verdict::Unavailable, call.describe(c.code(), c.error()),
                      StoreHealth::isDamageCode(c.code()) ? SQLITE_IOERR_READ : c.code());
    };
    if (const StoreReads::Call call; openToLook(path, &c.db) != SQLITE_OK) return sqliteFailed(call);
    // The look waits for no lock: a store that another program holds is
    // Unavailable at once, and the start tries again on its own interval
    // (StoreOpeningQuestion), with its question shown and answering.
    sqlite3_busy_timeout(c.db, 0);

    // The schema: reading it fails for a file that is not a database, one
    // whose first pages are damaged, or one cut short (its header gives
    // more pages than the file holds).
    QStringList tables;
    bool hasMetadata = false;
    {
        sqlite3_stmt* st = nullptr;
        if (const StoreReads::Call call(c.db);
            sqlite3_prepare_v2(c.db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &st, nullptr) != SQLITE_OK)
            return sqliteFailed(call);
        int rc;
        const StoreReads::Call stepping(c.db);
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            if (name == QLatin1String("Z_METADATA")) hasMetadata = true;
            else if (!name.startsWith(QLatin1String("sqlite_"))) tables << name;
        }
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) return sqliteFailed(stepping);
    }
    if (!hasMetadata && tables.isEmpty()) return failed(Verdict::Readable, QString()); // an empty database
    if (!hasMetadata) return failed(Verdict::OtherFormat, QStringLiteral("it is not a store of this application"));

    QString format;
    {
        sqlite3_stmt* st = nullptr;
        const StoreReads::Call call(c.db);
        if (sqlite3_prepare_v2(c.db, "SELECT value FROM Z_METADATA WHERE key = 'format'", -1, &st, nullptr) != SQLITE_OK)
            return sqliteFailed(call);
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) format = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return sqliteFailed(call);
    }
    if (format != QLatin1String(StoreFile::formatVersion))
        return failed(Verdict::OtherFormat,
                      QStringLiteral("it holds a store of format \"%1\", which this version cannot read").arg(format));

    // The first and last rows of each table: a few pages each, down both
    // edges of its tree.
    for (const QString& table : std::as_const(tables)) {
        for (const char* edge : { "min", "max" }) {
            const QByteArray sql =
                QStringLiteral("SELECT %1(rowid) FROM %2").arg(QLatin1String(edge), StoreFile::quoted(table)).toUtf8();
            sqlite3_stmt* st = nullptr;
            const StoreReads::Call call(c.db);
            if (sqlite3_prepare_v2(c.db, sql.constData(), -1, &st, nullptr) != SQLITE_OK) return sqliteFailed(call);
            const int rc = sqlite3_step(st);
            if (rc != SQLITE_ROW) {
                StoreCheck result = sqliteFailed(call);
                sqlite3_finalize(st);
                return result;
            }
            sqlite3_finalize(st);
        }
    }
    check.verdict = Verdict::Readable;
    return check;
}

} // namespace qm
