#include "platform/store/StoreFile.h"

#include "platform/store/KeyChunks.h"
#include "platform/store/StoreCheck.h"
#include "platform/store/StoreIndex.h"
#include "platform/store/StorePageWalk.h"
#include "platform/store/StoreReads.h"
#include "platform/LogCategories.h"

#include "platform/UuidText.h"
#include "platform/store/FetchDescriptor.h"

#include <QDir>
#include <QScopeGuard>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>
#include <QUrl>
#include <QVarLengthArray>
#include <QStringDecoder>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sqlite3.h>
#include <thread>

namespace qm {

namespace {

// Held by each attempt to take the write lock that waits for nothing (a
// BEGIN of a connection with no busy time, a probe of a lock watch), so that
// no such attempt meets the lock of another one of this process, which it
// would take for another program's.
std::mutex& beginningWithoutWait()
{
    static std::mutex beginning;
    return beginning;
}

const char* const metadataTable = "Z_METADATA";

QString sqlType(Kind k)
{
    switch (k) {
    case Kind::Text: case Kind::OptText: case Kind::Uuid: case Kind::OptUuid: case Kind::TextList:
        return QStringLiteral("TEXT");
    case Kind::Double: case Kind::OptDouble: case Kind::Float: case Kind::OptFloat:
        return QStringLiteral("REAL");
    case Kind::Bytes: case Kind::OptBytes:
        return QStringLiteral("BLOB");
    default:
        return QStringLiteral("INTEGER");
    }
}

bool hasColumn(const PropertyDescription& p) { return p.kind != Kind::ToMany; }

// compareText over UTF-8: plain ASCII compared byte by byte, anything else
// decoded first. Both give the sign compareText gives.
int compareUtf8Text(const char* a, int na, const char* b, int nb)
{
    bool ascii = true;
    for (int i = 0; i < na && ascii; ++i) ascii = (unsigned char)a[i] < 0x80;
    for (int i = 0; i < nb && ascii; ++i) ascii = (unsigned char)b[i] < 0x80;
    if (!ascii) {
        QVarLengthArray<QChar, 256> wa(na), wb(nb);
        QStringDecoder da(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QStringDecoder db(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const qsizetype la = da.appendToBuffer(wa.data(), QByteArrayView(a, na)) - wa.data();
        const qsizetype lb = db.appendToBuffer(wb.data(), QByteArrayView(b, nb)) - wb.data();
        return compareText(QStringView(wa.data(), la), QStringView(wb.data(), lb));
    }
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
    int i = 0, j = 0;
    while (i < na && j < nb) {
        const bool da = digit(a[i]), db = digit(b[j]);
        int ie = i, je = j;
        while (ie < na && digit(a[ie]) == da) ++ie;
        while (je < nb && digit(b[je]) == db) ++je;
        int c = 0;
        if (da && db) {
            int si = i, sj = j;
            while (ie - si > 1 && a[si] == '0') ++si;
            while (je - sj > 1 && b[sj] == '0') ++sj;
            if (ie - si != je - sj) c = ie - si < je - sj ? -1 : 1;
            else c = std::memcmp(a + si, b + sj, size_t(ie - si));
        } else {
            const int n = std::min(ie - i, je - j);
            for (int k = 0; k < n && c == 0; ++k) c = int((unsigned char)lower(a[i + k])) - int((unsigned char)lower(b[j + k]));
            if (c == 0 && ie - i != je - j) c = ie - i < je - j ? -1 : 1;
        }
        if (c != 0) return c < 0 ? -1 : 1;
        i = ie;
        j = je;
    }
    if (i < na) return 1;
    if (j < nb) return -1;
    return 0;
}

int textCollation(void*, int na, const void* a, int nb, const void* b)
{
    return compareUtf8Text(static_cast<const char*>(a), na, static_cast<const char*>(b), nb);
}

// qm_fold(text): the fold under which a predicate's contains matches.
void foldFunction(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const char* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int n = sqlite3_value_bytes(argv[0]);
    QVarLengthArray<char, 256> out(n);
    for (int i = 0; i < n; ++i) {
        const char c = text[i];
        if ((unsigned char)c >= 0x80) {
            const QByteArray folded = foldForContains(QString::fromUtf8(text, n)).toUtf8();
            sqlite3_result_text(ctx, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
            return;
        }
        out[i] = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
    }
    sqlite3_result_text(ctx, out.data(), n, SQLITE_TRANSIENT);
}

} // namespace

QString StoreFile::quoted(const QString& identifier)
{
    QString text = identifier;
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

bool StoreFile::registerFunctions(QString* error)
{
    const StoreReads::Call call(db_);
    if (sqlite3_create_collation_v2(db_, "QMTEXT", SQLITE_UTF8, nullptr, &textCollation, nullptr) != SQLITE_OK
        || sqlite3_create_function_v2(db_, "qm_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                      &foldFunction, nullptr, nullptr, nullptr) != SQLITE_OK) {
        if (const QString message = lastError(call); error) *error = message;
        return false;
    }
    return true;
}

struct StoreFile::Statements {
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* update = nullptr;
    sqlite3_stmt* remove = nullptr;
    sqlite3_stmt* fault = nullptr;
    std::vector<int> columns;      // property indexes with a column, in column order
    std::vector<int> keyColumns;   // read up front: the unique value and the to-one ends
    std::vector<int> valueColumns; // read when a record is first used
    PropertyMask allColumns;       // every property with a column
    // UPDATEs of some of the columns, by the columns they set.
    struct PartialUpdate {
        PropertyMask columns;
        sqlite3_stmt* statement;
        quint64 lastUse;
    };
    std::vector<PartialUpdate> partialUpdates;
    quint64 partialUses = 0;

    ~Statements()
    {
        sqlite3_finalize(insert);
        sqlite3_finalize(update);
        sqlite3_finalize(remove);
        sqlite3_finalize(fault);
        for (const PartialUpdate& u : partialUpdates) sqlite3_finalize(u.statement);
    }
};

// Copies the write-ahead log into the store file on a thread and connection
// of its own, so that the fsync each checkpoint ends with never holds up the
// thread that saves. Passive checkpoints: they neither wait for nor block
// readers and writers, and they leave the file's contents and semantics as
// they are (SQLite would otherwise run the same checkpoint inside a commit).
class StoreFile::Checkpointer {
public:
    // Log pages after a commit that ask for a checkpoint (SQLite's own default).
    static constexpr int pagesPerCheckpoint = 1000;

    static std::unique_ptr<Checkpointer> open(const QString& path, std::shared_ptr<StoreHealth> health)
    {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, StoreReads::vfs()) != SQLITE_OK
            || sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return nullptr;
        }
        return std::unique_ptr<Checkpointer>(new Checkpointer(db, std::move(health)));
    }

    ~Checkpointer()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
        sqlite3_close(db_);
    }

    void request()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            wanted_ = true;
        }
        wake_.notify_one();
    }

    // Called by SQLite after each commit on the saving connection.
    static int afterCommit(void* self, sqlite3*, const char*, int pages)
    {
        if (pages >= pagesPerCheckpoint) static_cast<Checkpointer*>(self)->request();
        return SQLITE_OK;
    }

private:
    Checkpointer(sqlite3* db, std::shared_ptr<StoreHealth> health)
        : db_(db), health_(std::move(health)), thread_([this] { run(); })
    {
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return wanted_ || stopping_; });
            if (stopping_) return;
            wanted_ = false;
            // Nothing is copied into a damaged store.
            if (health_->isDamaged()) continue;
            lock.unlock();
            int logPages = 0, copied = 0;
            const StoreReads::Call call(db_);
            const int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logPages, &copied);
            if (rc != SQLITE_OK && rc != SQLITE_BUSY) {
                const int code = StoreReads::resultCode(db_);
                const QString message = call.describe(code, QString::fromUtf8(sqlite3_errmsg(db_)));
                qCWarning(lcData, "Checkpoint of the store's log failed: %s", qUtf8Printable(message));
                health_->noteResult(code, message, call);
            }
            lock.lock();
        }
    }

    sqlite3* db_;
    std::shared_ptr<StoreHealth> health_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool wanted_ = false;
    bool stopping_ = false;
    std::thread thread_; // last: starts once the rest is made
};

// Waits for the write lock another connection holds, on a thread and
// connection of its own (see StoreFile::watchWriteLock()). It asks for the
// lock the way the store's own connection does, at once and without a busy
// time, and between two asks it sleeps, a little longer each time (from a
// few milliseconds to a tenth of a second): a lock let go is seen within
// that, and an ask costs a look at the log's index.
class StoreFile::LockWatch {
public:
    static constexpr std::chrono::milliseconds firstPause{ 4 };
    static constexpr std::chrono::milliseconds longestPause{ 100 };

    static std::unique_ptr<LockWatch> open(const QString& path)
    {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, StoreReads::vfs()) != SQLITE_OK) {
            qCWarning(lcData, "The store's write lock cannot be watched: %s", sqlite3_errmsg(db));
            sqlite3_close(db);
            return nullptr;
        }
        return std::unique_ptr<LockWatch>(new LockWatch(db));
    }

    ~LockWatch()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
        sqlite3_close(db_);
    }

    void watch(std::function<void()> freed)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            freed_ = std::move(freed);
            watching_ = true;
        }
        wake_.notify_one();
    }

private:
    explicit LockWatch(sqlite3* db) : db_(db), thread_([this] { run(); }) {}

    // One ask for the write lock, let go at once when taken: SQLite's result code.
    int probe()
    {
        const std::lock_guard<std::mutex> begins(beginningWithoutWait());
        const int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return rc;
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return watching_ || stopping_; });
            if (stopping_) return;
            std::chrono::milliseconds pause = firstPause;
            for (;;) {
                lock.unlock();
                const int rc = probe() & 0xff;
                lock.lock();
                if (stopping_) return;
                if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
                if (wake_.wait_for(lock, pause, [this] { return stopping_; })) return;
                pause = std::min(pause * 2, longestPause);
            }
            watching_ = false;
            const std::function<void()> freed = freed_;
            lock.unlock();
            if (freed) freed();
            lock.lock();
        }
    }

    sqlite3* db_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::function<void()> freed_;
    bool watching_ = false;
    bool stopping_ = false;
    std::thread thread_; // last: starts once the rest is made
};

StoreFile::~StoreFile()
{
    // The page walk's connection closes before this one: it is interrupted
    // and its thread joined (a walk stopped so passes nothing).
    walk_.reset();
    // The checkpointer's and the lock watch's connections close first, so
    // that closing the saving connection, the last one, checkpoints the rest
    // and removes the log; no commit may reach the checkpointer once it is gone.
    if (db_ && checkpointer_) sqlite3_wal_hook(db_, nullptr, nullptr);
    checkpointer_.reset();
    lockWatch_.reset();
    // A damaged store keeps its log as it is: closing copies nothing into it.
    if (db_ && health_ && health_->isDamaged()) sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    for (const CachedStatement& c : std::as_const(cache_)) sqlite3_finalize(c.statement);
    cache_.clear();
    statements_.clear();
    if (db_) sqlite3_close(db_);
}

QString StoreFile::lastError(const StoreReads::Call& call) const
{
    lastFailureWasRead_ = call.readFailed();
    if (!db_) return QStringLiteral("the store is not open");
    const int code = StoreReads::resultCode(db_);
    const QString message = call.describe(code, QString::fromUtf8(sqlite3_errmsg(db_)));
    if (health_) health_->noteResult(code, message, call);
    return message;
}

bool StoreFile::refuseWhenDamaged(QString* error) const
{
    if (!health_ || !health_->isDamaged()) return false;
    if (error) *error = QStringLiteral("the store is damaged (%1); nothing more is written to it").arg(health_->damage());
    return true;
}

int StoreFile::lastErrorCode() const
{
    if (!db_) return SQLITE_CANTOPEN;
    const int code = StoreReads::resultCode(db_);
    // A page that could not be read is no damage, whatever SQLite's code.
    if (StoreHealth::isDamageCode(code) && lastFailureWasRead_) return SQLITE_IOERR_READ;
    return code == SQLITE_OK && health_ && health_->isDamaged() ? SQLITE_CORRUPT : code;
}

void StoreFile::startPageWalk()
{
    if (!walk_ && health_) walk_ = std::make_unique<StorePageWalk>(path_, health_);
}

bool StoreFile::exec(const QString& sql, QString* error)
{
    char* msg = nullptr;
    const StoreReads::Call call(db_);
    if (const int rc = sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &msg); rc != SQLITE_OK) {
        lastFailureWasRead_ = call.readFailed();
        const int code = StoreReads::resultCode(db_);
        const QString message = call.describe(code, QString::fromUtf8(msg ? msg : "unknown error"));
        if (health_) health_->noteResult(code, message, call);
        if (error) *error = message;
        sqlite3_free(msg);
        return false;
    }
    return true;
}

bool StoreFile::isReadableStore(const QString& path) { return StoreCheck::inspect(path).canOpen(); }

std::unique_ptr<StoreFile> StoreFile::open(const QString& path, const std::vector<const EntityDescription*>& types,
                                           QString* error, int* code)
{
    std::unique_ptr<StoreFile> f(new StoreFile);
    if (code) *code = 0;
    // A failure below leaves f here: its connection's last result code is
    // why, unless preparing the tables failed and rolled back (which resets it).
    int preparing = SQLITE_OK;
    const auto failureCode = qScopeGuard([&] {
        if (code && f && f->db_) {
            const int rc = preparing != SQLITE_OK ? preparing : f->lastErrorCode();
            *code = rc == SQLITE_ROW || rc == SQLITE_DONE ? 0 : rc;
        }
    });
    f->path_ = path;
    f->types_ = types;
    f->health_ = StoreHealth::forStore(path);
    // Known as open here from now on, so that no look holds the others off
    // it: one that does already would lose its lock as SQLite's connection
    // closed, and this connection its own as the look ended.
    if (StoreCheck::isHeldByALook(path)) {
        if (error) *error = QStringLiteral("cannot open %1: %2").arg(path, StoreCheck::lookAtWork());
        if (code) *code = SQLITE_BUSY;
        return nullptr;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (const StoreReads::Call call; sqlite3_open_v2(path.toUtf8().constData(), &f->db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                                     StoreReads::vfs())
                                     != SQLITE_OK) {
        if (error) *error = QStringLiteral("cannot open %1: %2").arg(path, f->lastError(call));
        return nullptr;
    }
    // No busy time: a lock held elsewhere is never waited for here (see Locks in the header).
    sqlite3_busy_timeout(f->db_, 0);
    QString err;
    // Reading the schema fails here for a file that is not a database.
    sqlite3_stmt* st = nullptr;
    int tableCount = 0;
    bool hasMetadata = false;
    if (const StoreReads::Call call(f->db_);
        sqlite3_prepare_v2(f->db_, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &st, nullptr) != SQLITE_OK) {
        if (error) *error = QStringLiteral("cannot read %1: %2").arg(path, f->lastError(call));
        return nullptr;
    }
    int rc;
    const StoreReads::Call stepping(f->db_);
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        ++tableCount;
        if (qstrcmp(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), metadataTable) == 0) hasMetadata = true;
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) {
        if (error) *error = QStringLiteral("cannot read %1: %2").arg(path, f->lastError(stepping));
        return nullptr;
    }
    if (tableCount > 0 && !hasMetadata) {
        if (error) *error = QStringLiteral("%1 is not a store of this application").arg(path);
        return nullptr;
    }
    if (hasMetadata) {
        QString format;
        if (sqlite3_prepare_v2(f->db_, "SELECT value FROM Z_METADATA WHERE key = 'format'", -1, &st, nullptr) == SQLITE_OK
            && sqlite3_step(st) == SQLITE_ROW)
            format = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        if (format != QLatin1String(formatVersion)) {
            if (error) *error = QStringLiteral("%1 holds a store of format \"%2\", which this version cannot read").arg(path, format);
            return nullptr;
        }
    }
    if (!f->registerFunctions(&err) || !f->enterWalMode(&err) || !f->exec(QStringLiteral("PRAGMA synchronous=NORMAL"), &err)
        || !f->prepareTables(&err, &preparing)) {
        if (error) *error = QStringLiteral("cannot prepare %1: %2").arg(path, err);
        return nullptr;
    }
    // Checkpoints leave the saving thread. Without a second connection they
    // stay where SQLite runs them, inside the commit.
    f->checkpointer_ = Checkpointer::open(path, f->health_);
    if (f->checkpointer_) sqlite3_wal_hook(f->db_, &Checkpointer::afterCommit, f->checkpointer_.get());
    return f;
}

std::unique_ptr<StoreFile> StoreFile::openWriter(const QString& path, const std::vector<const EntityDescription*>& types,
                                                 QString* error)
{
    return openPlain(path, types, SQLITE_OPEN_READWRITE, error);
}

std::unique_ptr<StoreFile> StoreFile::openForOneThread(const QString& path, const std::vector<const EntityDescription*>& types,
                                                       QString* error)
{
    return openPlain(path, types, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, error);
}

std::unique_ptr<StoreFile> StoreFile::openReader(const QString& path, const std::vector<const EntityDescription*>& types,
                                                 QString* error)
{
    return openPlain(path, types, SQLITE_OPEN_READONLY, error);
}

std::unique_ptr<StoreFile> StoreFile::openPlain(const QString& path, const std::vector<const EntityDescription*>& types,
                                                int flags, QString* error)
{
    std::unique_ptr<StoreFile> f(new StoreFile);
    f->path_ = path;
    f->types_ = types;
    f->health_ = StoreHealth::of(path);
    // The store exists: it is the one the context opened. Its tables are
    // there and its log mode is kept in the file.
    if (const StoreReads::Call call; sqlite3_open_v2(path.toUtf8().constData(), &f->db_, flags, StoreReads::vfs()) != SQLITE_OK) {
        if (error) *error = QStringLiteral("cannot open %1: %2").arg(path, f->lastError(call));
        return nullptr;
    }
    // Used on a thread of its own, which may wait for a lock (see Locks in the header).
    sqlite3_busy_timeout(f->db_, 2000);
    f->waitsForLocks_ = true;
    QString err;
    // A writer's commit may run on the saving thread: it never copies the
    // log into the database there (the context's checkpointer does that).
    if (!f->registerFunctions(&err)
        || ((flags & SQLITE_OPEN_READONLY) == 0
            && (!f->exec(QStringLiteral("PRAGMA synchronous=NORMAL"), &err)
                || !f->exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"), &err)))
        || !f->prepareStatements(&err)) {
        if (error) *error = QStringLiteral("cannot prepare %1: %2").arg(path, err);
        return nullptr;
    }
    return f;
}

void StoreFile::requestCheckpoint()
{
    if (checkpointer_) checkpointer_->request();
}

void StoreFile::interrupt()
{
    if (db_) sqlite3_interrupt(db_);
}

void StoreFile::watchWriteLock(std::function<void()> freed)
{
    if (!lockWatch_) lockWatch_ = LockWatch::open(path_);
    if (lockWatch_) lockWatch_->watch(std::move(freed));
}

bool StoreFile::enterWalMode(QString* error)
{
    // SQLite answers with the mode the store is in after it: where the file
    // system offers no shared memory for the log's index, the one it had.
    sqlite3_stmt* st = nullptr;
    QString mode;
    const StoreReads::Call call(db_);
    int rc = sqlite3_prepare_v2(db_, "PRAGMA journal_mode=WAL", -1, &st, nullptr);
    if (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW)
        mode = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW) {
        if (const QString message = lastError(call); error) *error = message;
        return false;
    }
    if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        qCWarning(lcData,
                  "The store %s keeps no write-ahead log: the file system where it lies allows none, and its journal "
                  "mode stays \"%s\". Each save holds reading off while it runs, and the walk over every page of "
                  "the store does not run",
                  qUtf8Printable(path_), qUtf8Printable(mode));
    return true;
}

bool StoreFile::prepareTables(QString* error, int* code)
{
    if (std::lock_guard<std::mutex> begins(beginningWithoutWait()); !exec(QStringLiteral("BEGIN IMMEDIATE"), error))
        return false;
    // Rolling back resets the connection's result code: the failure's own
    // (damage met while an index is made, say) is kept for the caller.
    auto failed = [&] {
        if (code) *code = lastErrorCode();
        exec(QStringLiteral("ROLLBACK"), nullptr);
        return false;
    };
    if (!exec(QStringLiteral("CREATE TABLE IF NOT EXISTS Z_METADATA (key TEXT PRIMARY KEY, value TEXT)"), error)
        || !exec(QStringLiteral("INSERT OR IGNORE INTO Z_METADATA VALUES ('format', '%1')").arg(QLatin1String(formatVersion)), error))
        return failed();
    for (const EntityDescription* e : types_)
        if (!prepareTable(*e, error) || !prepareIndexes(*e, error)) return failed();
    if (!exec(QStringLiteral("COMMIT"), error)) return failed();
    return prepareStatements(error);
}

bool StoreFile::prepareTable(const EntityDescription& e, QString* error)
{
    // Long texts come last, so that reading the others does not step
    // through the pages that hold them.
    QStringList defs{ QStringLiteral("Z_PK INTEGER PRIMARY KEY") };
    for (bool longOnes : { false, true })
        for (const PropertyDescription& p : e.properties)
            if (hasColumn(p) && p.isLong() == longOnes) defs << quoted(p.name) + QLatin1Char(' ') + sqlType(p.kind);
    if (!exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(quoted(e.name), defs.join(QStringLiteral(", "))), error))
        return false;

    // Stored data from a store that lacks a column gets the column; rows
    // read without a value take the declared default.
    QSet<QString> existing;
    sqlite3_stmt* st = nullptr;
    if (const StoreReads::Call call(db_);
        sqlite3_prepare_v2(db_, QStringLiteral("PRAGMA table_info(%1)").arg(quoted(e.name)).toUtf8().constData(), -1, &st,
                           nullptr) != SQLITE_OK) {
        if (const QString message = lastError(call); error) *error = message;
        return false;
    }
    while (sqlite3_step(st) == SQLITE_ROW)
        existing.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))));
    sqlite3_finalize(st);
    for (const PropertyDescription& p : e.properties) {
        if (!hasColumn(p) || existing.contains(p.name)) continue;
        if (!exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(quoted(e.name), quoted(p.name), sqlType(p.kind)), error))
            return false;
    }
    return true;
}

bool StoreFile::prepareIndexes(const EntityDescription& e, QString* error)
{
    // Lists and groups by a to-one end look its column up.
    for (const PropertyDescription& p : e.properties) {
        if (p.kind != Kind::ToOne) continue;
        if (!exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                      .arg(quoted(e.name + QStringLiteral("_to_one_") + p.name), quoted(e.name), quoted(p.name)),
                  error))
            return false;
    }
    // Indexes the record types asked for, over columns the table has.
    for (const StoreIndex& index : registeredStoreIndexes()) {
        if (index.entity != e.name || index.columns.isEmpty()) continue;
        QStringList cols;
        for (const QString& c : index.columns) {
            const PropertyDescription* p = e.property(c);
            if (!p || !hasColumn(*p)) break;
            cols << quoted(c);
        }
        if (cols.size() != index.columns.size()) {
            qCWarning(lcData, "No index %s: %s lacks one of its columns", qPrintable(index.name), qPrintable(e.name));
            continue;
        }
        if (!exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                      .arg(quoted(index.name), quoted(e.name), cols.join(QStringLiteral(", "))),
                  error))
            return false;
    }
    if (e.uniqueIndex >= 0) {
        const QString col = e.properties[size_t(e.uniqueIndex)].name;
        if (!exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                      .arg(quoted(e.name + QStringLiteral("_unique_") + col), quoted(e.name), quoted(col)),
                  error))
            return false;
    }
    return true;
}

// The statements that read and write each type's rows.
bool StoreFile::prepareStatements(QString* error)
{
    for (const EntityDescription* e : types_) {
        auto s = std::make_unique<Statements>();
        QStringList cols, marks, sets;
        QStringList valueCols;
        for (const PropertyDescription& p : e->properties) {
            if (!hasColumn(p)) continue;
            if (p.kind == Kind::ToOne || p.index == e->uniqueIndex) {
                s->keyColumns.push_back(p.index);
            } else {
                s->valueColumns.push_back(p.index);
                valueCols << quoted(p.name);
            }
            s->columns.push_back(p.index);
            s->allColumns.set(p.index);
            cols << quoted(p.name);
            marks << QStringLiteral("?");
            sets << quoted(p.name) + QStringLiteral(" = ?");
        }
        const QString insertSql = QStringLiteral("INSERT INTO %1 (%2, Z_PK) VALUES (%3, ?)")
                                      .arg(quoted(e->name), cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        const QString updateSql = QStringLiteral("UPDATE %1 SET %2 WHERE Z_PK = ?").arg(quoted(e->name), sets.join(QStringLiteral(", ")));
        const QString deleteSql = QStringLiteral("DELETE FROM %1 WHERE Z_PK = ?").arg(quoted(e->name));
        const QString faultSql = QStringLiteral("SELECT %1 FROM %2 WHERE Z_PK = ?")
                                     .arg(valueCols.isEmpty() ? QStringLiteral("Z_PK") : valueCols.join(QStringLiteral(", ")), quoted(e->name));
        const StoreReads::Call call(db_);
        if (sqlite3_prepare_v3(db_, insertSql.toUtf8().constData(), -1, SQLITE_PREPARE_PERSISTENT, &s->insert, nullptr) != SQLITE_OK
            || sqlite3_prepare_v3(db_, updateSql.toUtf8().constData(), -1, SQLITE_PREPARE_PERSISTENT, &s->update, nullptr) != SQLITE_OK
            || sqlite3_prepare_v3(db_, deleteSql.toUtf8().constData(), -1, SQLITE_PREPARE_PERSISTENT, &s->remove, nullptr) != SQLITE_OK
            || sqlite3_prepare_v3(db_, faultSql.toUtf8().constData(), -1, SQLITE_PREPARE_PERSISTENT, &s->fault, nullptr) != SQLITE_OK) {
            if (const QString message = lastError(call); error) *error = message;
            return false;
        }
        statements_.push_back(std::move(s));
    }
    return true;
}

namespace {

// Reads one column into the value set; a missing value of a non-optional
// property takes its declared default.
void decodeColumn(const PropertyDescription& p, sqlite3_stmt* st, int col, BackingData& d)
{
    if (p.kind == Kind::ToOne) {
        d.relations[size_t(p.relationSlot)].pendingKey = sqlite3_column_int64(st, col);
        return;
    }
    if (sqlite3_column_type(st, col) == SQLITE_NULL) {
        d.values.set(p.index, !isOptional(p.kind) && p.hasDefault() ? p.makeDefault() : QVariant());
        return;
    }
    d.values.set(p.index, StoreFile::readCell(p.kind, st, col));
}

} // namespace

QString StoreFile::keyColumnsSql(const EntityDescription& e) const
{
    const Statements& s = *statements_[size_t(e.registryIndex)];
    QStringList cols{ QStringLiteral("Z_PK") };
    for (int idx : s.keyColumns) cols << quoted(e.properties[size_t(idx)].name);
    return cols.join(QStringLiteral(", "));
}

int StoreFile::keyColumnCount(const EntityDescription& e) const
{
    return 1 + int(statements_[size_t(e.registryIndex)]->keyColumns.size());
}

PropertyMask StoreFile::valueColumns(const EntityDescription& e) const
{
    PropertyMask m;
    for (int idx : statements_[size_t(e.registryIndex)]->valueColumns) m.set(idx);
    return m;
}

BackingData StoreFile::readKeyColumns(const EntityDescription& e, sqlite3_stmt* st, int first) const
{
    const Statements& s = *statements_[size_t(e.registryIndex)];
    BackingData d = BackingData::create(e);
    d.key = sqlite3_column_int64(st, first);
    int col = first + 1;
    for (int idx : s.keyColumns) decodeColumn(e.properties[size_t(idx)], st, col++, d);
    for (int idx : s.valueColumns) d.unread.set(idx);
    return d;
}

bool StoreFile::loadValues(const EntityDescription& e, BackingData& row, QString* error)
{
    const Statements& s = *statements_[size_t(e.registryIndex)];
    sqlite3_stmt* st = s.fault;
    sqlite3_bind_int64(st, 1, row.key);
    const StoreReads::Call call(db_);
    const int rc = sqlite3_step(st);
    bool ok = true;
    if (rc == SQLITE_ROW) {
        int col = 0;
        for (int idx : s.valueColumns) {
            if (row.unread.test(idx)) {
                decodeColumn(e.properties[size_t(idx)], st, col, row);
                row.unread.reset(idx);
            }
            ++col;
        }
    } else if (rc == SQLITE_DONE) {
        // Deleted by another connection: there is nothing left to read.
        row.unread = PropertyMask();
    } else {
        ok = false;
        const QString message = lastError(call);
        if (error) *error = message;
    }
    sqlite3_reset(st);
    return ok;
}

bool StoreFile::loadColumns(const EntityDescription& e, const PropertyMask& properties, const std::vector<qint64>* keys,
                            const std::function<BackingData*(qint64)>& target, QString* error)
{
    const Statements& s = *statements_[size_t(e.registryIndex)];
    std::vector<int> columns;
    QStringList cols{ QStringLiteral("Z_PK") };
    for (int idx : s.valueColumns) {
        if (!properties.test(idx)) continue;
        columns.push_back(idx);
        cols << quoted(e.properties[size_t(idx)].name);
    }
    if (columns.empty()) return true;
    const QString select = QStringLiteral("SELECT %1 FROM %2").arg(cols.join(QStringLiteral(", ")), quoted(e.name));
    auto decode = [&](sqlite3_stmt* st) {
        BackingData* d = target(sqlite3_column_int64(st, 0));
        if (!d) return;
        int col = 1;
        for (int idx : columns) {
            if (d->unread.test(idx)) {
                decodeColumn(e.properties[size_t(idx)], st, col, *d);
                d->unread.reset(idx);
            }
            ++col;
        }
    };
    if (!keys) return query(select, {}, decode, error);
    return forEachKeyChunk(*keys, [&](const QString& marks, const QVariantList& binds) {
        return query(select + QStringLiteral(" WHERE Z_PK IN (%1)").arg(marks), binds, decode, error);
    });
}

sqlite3_stmt* StoreFile::cachedStatement(const QString& sql, QString* error)
{
    auto it = cache_.find(sql);
    if (it != cache_.end()) {
        it->lastUse = ++uses_;
        return it->statement;
    }
    constexpr qsizetype cacheSize = 96;
    if (cache_.size() >= cacheSize) {
        auto oldest = cache_.begin();
        for (auto c = cache_.begin(); c != cache_.end(); ++c)
            if (c->lastUse < oldest->lastUse) oldest = c;
        sqlite3_finalize(oldest->statement);
        cache_.erase(oldest);
    }
    sqlite3_stmt* st = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    if (const StoreReads::Call call(db_);
        sqlite3_prepare_v3(db_, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
        if (const QString message = lastError(call); error) *error = message;
        sqlite3_finalize(st);
        return nullptr;
    }
    cache_.insert(sql, { st, ++uses_ });
    return st;
}

bool StoreFile::query(const QString& sql, const QVariantList& binds, const std::function<void(sqlite3_stmt*)>& row,
                      QString* error)
{
    sqlite3_stmt* st = cachedStatement(sql, error);
    if (!st) return false;
    // A visitor that asks the same question again gets a statement of its own.
    sqlite3_stmt* own = nullptr;
    if (sqlite3_stmt_busy(st)) {
        const QByteArray utf8 = sql.toUtf8();
        if (const StoreReads::Call call(db_); sqlite3_prepare_v2(db_, utf8.constData(), int(utf8.size()), &own, nullptr) != SQLITE_OK) {
            if (const QString message = lastError(call); error) *error = message;
            sqlite3_finalize(own);
            return false;
        }
        st = own;
    }
    int i = 1;
    int rc = SQLITE_OK;
    // Each bind and each step is a call of its own: what a row's visitor
    // reads between two steps is no part of the next.
    StoreReads::Call call(db_);
    for (const QVariant& v : binds) {
        switch (v.typeId()) {
        case QMetaType::UnknownType:
            rc = sqlite3_bind_null(st, i);
            break;
        case QMetaType::QString: {
            const QByteArray u = v.toString().toUtf8();
            rc = sqlite3_bind_text(st, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            rc = sqlite3_bind_blob64(st, i, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(st, i, v.toDouble());
            break;
        default:
            rc = sqlite3_bind_int64(st, i, v.toLongLong());
            break;
        }
        if (rc != SQLITE_OK) break;
        ++i;
    }
    if (rc == SQLITE_OK) {
        call = StoreReads::Call(db_);
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            if (row) row(st);
            call = StoreReads::Call(db_);
        }
    }
    const bool ok = rc == SQLITE_DONE;
    if (!ok) {
        const QString message = lastError(call);
        if (error) *error = message;
    }
    if (own) {
        sqlite3_finalize(own);
    } else {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    }
    return ok;
}

QVariant StoreFile::sqlValue(Kind kind, const QVariant& v)
{
    if (!v.isValid()) return {};
    switch (kind) {
    case Kind::Text: case Kind::OptText: return v.toString();
    case Kind::Int: case Kind::OptInt: case Kind::Bool: return v.toLongLong();
    case Kind::Double: case Kind::OptDouble: return v.toDouble();
    case Kind::Float: case Kind::OptFloat: return double(v.toFloat());
    case Kind::Date: case Kind::OptDate: return v.toDateTime().toMSecsSinceEpoch();
    case Kind::Uuid: case Kind::OptUuid: return uuidText(v.toUuid());
    case Kind::Bytes: case Kind::OptBytes: return v.toByteArray();
    case Kind::TextList:
        return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(v.toStringList())).toJson(QJsonDocument::Compact));
    case Kind::ToOne: case Kind::ToMany: return v.toLongLong();
    }
    return {};
}

QVariant StoreFile::readCell(Kind kind, sqlite3_stmt* st, int col)
{
    if (sqlite3_column_type(st, col) == SQLITE_NULL) return {};
    auto text = [&] {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, col)), sqlite3_column_bytes(st, col));
    };
    switch (kind) {
    case Kind::Text: case Kind::OptText: return text();
    case Kind::Int: case Kind::OptInt: return int(sqlite3_column_int64(st, col));
    case Kind::Bool: return sqlite3_column_int64(st, col) != 0;
    case Kind::Double: case Kind::OptDouble: return sqlite3_column_double(st, col);
    case Kind::Float: case Kind::OptFloat: return float(sqlite3_column_double(st, col));
    case Kind::Date: case Kind::OptDate: return QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(st, col), Qt::UTC);
    case Kind::Uuid: case Kind::OptUuid: return QVariant::fromValue(QUuid::fromString(text()));
    case Kind::Bytes: case Kind::OptBytes:
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(st, col)), sqlite3_column_bytes(st, col));
    case Kind::TextList: {
        const QJsonArray a = QJsonDocument::fromJson(text().toUtf8()).array();
        QStringList list;
        list.reserve(a.size());
        for (const auto& item : a) list << item.toString();
        return list;
    }
    case Kind::ToOne: return sqlite3_column_int64(st, col);
    case Kind::ToMany: break;
    }
    return {};
}

std::optional<qint64> StoreFile::maxKey(const EntityDescription& e, QString* error)
{
    sqlite3_stmt* st = nullptr;
    std::optional<qint64> key;
    const StoreReads::Call call(db_);
    if (sqlite3_prepare_v2(db_, QStringLiteral("SELECT max(Z_PK) FROM %1").arg(quoted(e.name)).toUtf8().constData(), -1, &st,
                           nullptr) == SQLITE_OK
        && sqlite3_step(st) == SQLITE_ROW)
        key = sqlite3_column_int64(st, 0);
    else if (const QString message = lastError(call); error)
        *error = message;
    sqlite3_finalize(st);
    return key;
}

bool StoreFile::begin(QString* error)
{
    if (refuseWhenDamaged(error)) return false;
    if (waitsForLocks_) return exec(QStringLiteral("BEGIN IMMEDIATE"), error);
    // The write lock this meets is never a lock watch's (see watchWriteLock()).
    const std::lock_guard<std::mutex> begins(beginningWithoutWait());
    return exec(QStringLiteral("BEGIN IMMEDIATE"), error);
}
// The caller rolls back a refused commit.
bool StoreFile::commit(QString* error) { return !refuseWhenDamaged(error) && exec(QStringLiteral("COMMIT"), error); }
void StoreFile::rollback()
{
    if (!sqlite3_get_autocommit(db_)) exec(QStringLiteral("ROLLBACK"), nullptr);
}

bool StoreFile::bindRow(sqlite3_stmt* st, const Record& r, const PropertyMask* only, QString* error)
{
    const EntityDescription& e = r.entityDescription();
    const Statements& s = *statements_[size_t(e.registryIndex)];
    const BackingData& d = const_cast<Record&>(r).persistentBackingData(); // reads a fault first
    // Values that could not be read would be written as none over the stored ones.
    if (d.unread.any()) {
        if (error) *error = QStringLiteral("the %1 record's stored values could not be read; it is not written").arg(e.name);
        return false;
    }
    int col = 1;
    for (int idx : s.columns) {
        if (only && !only->test(idx)) continue;
        const StoreReads::Call call(db_);
        const PropertyDescription& p = e.properties[size_t(idx)];
        const QVariant& v = d.values[size_t(idx)];
        int rc = SQLITE_OK;
        if (p.kind == Kind::ToOne) {
            const RelationSlot& rs = d.relations[size_t(p.relationSlot)];
            const qint64 key = rs.one ? (rs.one->isDeleted() ? 0 : rs.one->persistentID()) : rs.pendingKey;
            rc = key ? sqlite3_bind_int64(st, col, key) : sqlite3_bind_null(st, col);
        } else if (!v.isValid()) {
            rc = sqlite3_bind_null(st, col);
        } else {
            switch (p.kind) {
            case Kind::Text: case Kind::OptText: {
                const QByteArray& u = bound_.emplace_back(v.toString().toUtf8());
                rc = sqlite3_bind_text(st, col, u.constData(), int(u.size()), SQLITE_STATIC);
                break;
            }
            case Kind::Int: case Kind::OptInt: case Kind::Bool:
                rc = sqlite3_bind_int64(st, col, v.toLongLong());
                break;
            case Kind::Double: case Kind::OptDouble: case Kind::Float: case Kind::OptFloat:
                rc = sqlite3_bind_double(st, col, v.toDouble());
                break;
            case Kind::Date: case Kind::OptDate:
                rc = sqlite3_bind_int64(st, col, v.toDateTime().toMSecsSinceEpoch());
                break;
            case Kind::Uuid: case Kind::OptUuid: {
                const QByteArray& u = bound_.emplace_back(uuidText(v.toUuid()).toUtf8());
                rc = sqlite3_bind_text(st, col, u.constData(), int(u.size()), SQLITE_STATIC);
                break;
            }
            case Kind::Bytes: case Kind::OptBytes: {
                const QByteArray& b = bound_.emplace_back(v.toByteArray());
                rc = b.isEmpty() ? sqlite3_bind_zeroblob(st, col, 0)
                                 : sqlite3_bind_blob64(st, col, b.constData(), sqlite3_uint64(b.size()), SQLITE_STATIC);
                break;
            }
            case Kind::TextList: {
                const QByteArray& u = bound_.emplace_back(
                    QJsonDocument(QJsonArray::fromStringList(v.toStringList())).toJson(QJsonDocument::Compact));
                rc = sqlite3_bind_text(st, col, u.constData(), int(u.size()), SQLITE_STATIC);
                break;
            }
            default:
                break;
            }
        }
        if (rc != SQLITE_OK) {
            if (const QString message = lastError(call); error) *error = message;
            return false;
        }
        ++col;
    }
    if (const StoreReads::Call call(db_); sqlite3_bind_int64(st, col, d.key) != SQLITE_OK) {
        if (const QString message = lastError(call); error) *error = message;
        return false;
    }
    return true;
}

bool StoreFile::stepOnce(sqlite3_stmt* st, QString* error)
{
    const StoreReads::Call call(db_);
    const int rc = sqlite3_step(st);
    // Resetting the statement gives the connection the step's code again.
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    if (rc != SQLITE_DONE) {
        if (const QString message = lastError(call); error) *error = message;
        return false;
    }
    return true;
}

bool StoreFile::insertRow(const Record& r, QString* error)
{
    return writeRow(statements_[size_t(r.entityDescription().registryIndex)]->insert, r, nullptr, error);
}

bool StoreFile::updateRow(const Record& r, const PropertyMask& columns, QString* error)
{
    const EntityDescription& e = r.entityDescription();
    const Statements& s = *statements_[size_t(e.registryIndex)];
    const PropertyMask set = columns & s.allColumns;
    if (!set.any()) return true;
    if (set == s.allColumns) return writeRow(s.update, r, nullptr, error);
    if (refuseWhenDamaged(error)) return false;
    sqlite3_stmt* st = updateStatement(e, set, error);
    return st && writeRow(st, r, &set, error);
}

sqlite3_stmt* StoreFile::updateStatement(const EntityDescription& e, const PropertyMask& columns, QString* error)
{
    Statements& s = *statements_[size_t(e.registryIndex)];
    for (Statements::PartialUpdate& u : s.partialUpdates) {
        if (u.columns == columns) {
            u.lastUse = ++s.partialUses;
            return u.statement;
        }
    }
    // A save sets the same few sets of columns over and over (a sync's
    // bookkeeping, a field edited in the window): a handful is enough.
    constexpr size_t kept = 16;
    if (s.partialUpdates.size() >= kept) {
        auto oldest = std::min_element(s.partialUpdates.begin(), s.partialUpdates.end(),
                                       [](const auto& a, const auto& b) { return a.lastUse < b.lastUse; });
        sqlite3_finalize(oldest->statement);
        s.partialUpdates.erase(oldest);
    }
    QStringList sets;
    for (int idx : s.columns)
        if (columns.test(idx)) sets << quoted(e.properties[size_t(idx)].name) + QStringLiteral(" = ?");
    const QByteArray sql =
        QStringLiteral("UPDATE %1 SET %2 WHERE Z_PK = ?").arg(quoted(e.name), sets.join(QStringLiteral(", "))).toUtf8();
    sqlite3_stmt* st = nullptr;
    if (const StoreReads::Call call(db_);
        sqlite3_prepare_v3(db_, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
        if (const QString message = lastError(call); error) *error = message;
        sqlite3_finalize(st);
        return nullptr;
    }
    s.partialUpdates.push_back({ columns, st, ++s.partialUses });
    return st;
}

bool StoreFile::writeRow(sqlite3_stmt* st, const Record& r, const PropertyMask* only, QString* error)
{
    if (refuseWhenDamaged(error)) return false;
    // The bound texts must outlive the step, and no longer than the bindings.
    bool ok = bindRow(st, r, only, error);
    if (ok) {
        ok = stepOnce(st, error);
    } else {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    }
    bound_.clear();
    return ok;
}

bool StoreFile::deleteRow(const EntityDescription& e, qint64 key, QString* error)
{
    if (refuseWhenDamaged(error)) return false;
    sqlite3_stmt* st = statements_[size_t(e.registryIndex)]->remove;
    sqlite3_bind_int64(st, 1, key);
    return stepOnce(st, error);
}

bool StoreFile::stageRows(const std::vector<const EntityDescription*>& types, QString* error)
{
    if (!exec(QStringLiteral("PRAGMA temp_store=MEMORY"), error)) return false;
    // The copy adds to indexes over random ids at places spread all over
    // them: with room for them (up to 64 MiB while the writer lives) each page
    // is read once, not again and again, and the copy takes half the time.
    if (!exec(QStringLiteral("PRAGMA main.cache_size=-65536"), error)) return false;
    // The same columns in the same order, none of the store's constraints
    // or indexes: a copy takes every column as it is.
    for (const EntityDescription* e : types)
        if (!exec(QStringLiteral("CREATE TEMP TABLE %1 AS SELECT * FROM main.%1 WHERE 0").arg(quoted(e->name)), error))
            return false;
    return true;
}

bool StoreFile::copyStagedRows(const EntityDescription& e, qint64 first, qint64 last, QString* error)
{
    if (refuseWhenDamaged(error)) return false;
    // A staged table has no key of its own: its rows are numbered from 1 in
    // the order they were written, and a run of them is looked up by number.
    sqlite3_stmt* st = cachedStatement(
        QStringLiteral("INSERT INTO main.%1 SELECT * FROM temp.%1 WHERE rowid BETWEEN ?1 AND ?2").arg(quoted(e.name)), error);
    if (!st) return false;
    sqlite3_bind_int64(st, 1, first);
    sqlite3_bind_int64(st, 2, last);
    return stepOnce(st, error);
}

std::optional<bool> StoreFile::hasRow(const EntityDescription& e, qint64 key, QString* error)
{
    bool has = false;
    if (!query(QStringLiteral("SELECT 1 FROM main.%1 WHERE Z_PK = ?").arg(quoted(e.name)), { key },
               [&](sqlite3_stmt*) { has = true; }, error))
        return std::nullopt;
    return has;
}

void StoreFile::writeChangedPages()
{
    // Where this fails, the commit writes them, and fails itself if it cannot.
    const StoreReads::Call call(db_);
    sqlite3_db_cacheflush(db_);
}

} // namespace qm
