#include "platform/store/StorePageWalk.h"

#include "platform/LogCategories.h"
#include "platform/store/StoreCheck.h"
#include "platform/store/StoreReads.h"
#include "platform/store/UnreadPages.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <sqlite3.h>

namespace qm {

// What the walk's thread and its owner share; it lives as long as either.
struct StorePageWalk::Job {
    std::mutex mutex;
    std::condition_variable finishedChanged; // also wakes a walk waiting to run again
    sqlite3* db = nullptr; // open while the walk runs, under mutex
    bool finished = false;
    std::atomic<bool> stopped{ false };
    std::function<bool()> stop; // asked besides stopped
    // Who may write the store meanwhile: a walk started by the store's own
    // connection reads with the store's locks and log, whatever its path.
    StoreCheck::Writers writers = StoreCheck::Writers::Unknown;
    Progress progress;          // told how far the walk has read, when set
    sqlite3* walking = nullptr; // the walk's connection; these three on the walk's thread alone
    qint64 pageCount = 0;
    qint64 pagesRead = 0;

    bool shouldStop() const { return stopped.load() || (stop && stop()); }
    // A page was read from the file: a stop asked meanwhile interrupts the
    // walk, and progress is told.
    void pageRead();
};

namespace {

// How many of SQLite's steps go between two looks at the stop.
constexpr int stepsPerStopLook = 100;

// The rows of the check read at most: enough for those that tell of pages
// that could not be read (one or a few each, and the pages below them) to
// leave room for damage found in the rest. A walk whose rows run out on
// pages that could not be read gives no verdict.
constexpr int checkRows = 1000;

// The pages the walk reads from the store file and its log, counted as
// they are read. The check of the trees, which is most of the walk, is one
// of SQLite's steps: no progress handler runs until it ends, so its
// progress, and a stop asked meanwhile, are taken up as each page of the
// file is read. What is read, and what fails to, tells UnreadPages which
// pages could not be read and which point to which. The files' methods are
// the walk's for the walk's connection alone, from just before its check to
// just after it, and on the walk's thread alone.
struct PageReads {
    void* job = nullptr;
    void (*pageRead)(void* job) = nullptr;
    qint64 pageSize = 0;
    UnreadPages* unread = nullptr;
    struct Counted {
        sqlite3_file* file = nullptr;
        const sqlite3_io_methods* methods = nullptr; // the file's own
        sqlite3_io_methods counting = {};

        // Counts the file's reads from now on, when it is open.
        void count(sqlite3_file* f, int (*read)(sqlite3_file*, void*, int, sqlite3_int64))
        {
            if (!f || !f->pMethods) return;
            file = f;
            methods = f->pMethods;
            counting = *methods;
            counting.xRead = read;
            f->pMethods = &counting;
        }
        // The file's own methods again, to close it with.
        void stop()
        {
            if (file) file->pMethods = methods;
            file = nullptr;
        }
    };
    Counted store, log;
};
thread_local PageReads* pageReadsHere = nullptr;

int readFromStore(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
{
    PageReads& reads = *pageReadsHere;
    const int rc = reads.store.methods->xRead(file, buffer, amount, offset);
    // Headers and the like are read in pieces smaller than a page; a page
    // is read whole, where it lies.
    if (amount != reads.pageSize || offset % reads.pageSize != 0) {
        if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) reads.unread->readFailed(0);
        return rc;
    }
    const qint64 number = offset / reads.pageSize + 1;
    if (rc == SQLITE_OK)
        reads.unread->pageRead(number, static_cast<const unsigned char*>(buffer));
    else if (rc != SQLITE_IOERR_SHORT_READ)
        reads.unread->readFailed(number);
    reads.pageRead(reads.job);
    return rc;
}

// The log holds pages in frames after its 32-byte header: each frame's
// 24-byte header, which begins with the page's number, then the page.
int readFromLog(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
{
    PageReads& reads = *pageReadsHere;
    const int rc = reads.log.methods->xRead(file, buffer, amount, offset);
    const bool failed = rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ;
    const bool page = amount == reads.pageSize && offset >= 32 + 24 && (offset - 32) % (reads.pageSize + 24) == 24;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    // The frame's page number is read where UnreadPages needs it alone: for
    // a page that failed to read, and for an interior page of a tree (the
    // first page's after the file's header).
    const auto interior = [&](int at) { return bytes[at] == 0x02 || bytes[at] == 0x05; };
    const bool wanted = page && (failed || (rc == SQLITE_OK && (interior(0) || (bytes[0] == 'S' && interior(100)))));
    if (!wanted) {
        if (failed) reads.unread->readFailed(0);
        return rc;
    }
    unsigned char frame[4];
    const qint64 number = reads.log.methods->xRead(file, frame, 4, offset - 24) == SQLITE_OK
        ? qint64(frame[0]) << 24 | qint64(frame[1]) << 16 | qint64(frame[2]) << 8 | frame[3]
        : 0;
    if (failed)
        reads.unread->readFailed(number);
    else if (number > 0)
        reads.unread->pageRead(number, bytes);
    return rc;
}

} // namespace

void StorePageWalk::Job::pageRead()
{
    if (shouldStop()) sqlite3_interrupt(walking);
    // The whole file is told only by a walk that passed (a damaged one may
    // read every page too).
    if (!progress || pageCount <= 0 || pagesRead >= pageCount - 1) return;
    progress(++pagesRead, pageCount);
}

StorePageWalk::Result StorePageWalk::runJob(const QString& path, Job& job)
{
    Result result;
    sqlite3* db = nullptr;
    if (!QFileInfo::exists(path)) {
        result.finding = QStringLiteral("%1 does not exist").arg(path);
        return result;
    }
    // Read-only: the walk cannot write to the file, nor copy the log into it,
    // and walking a closed store leaves no log files behind.
    if (StoreCheck::openToLook(path, &db, job.writers) != SQLITE_OK) {
        result.finding = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return result;
    }
    // Every read of the connection from here on is the walk's.
    const StoreReads::Call walk(db);
    // No verdict: a read failed, and nothing read was found wrong.
    const auto unreadable = [&](const QString& failure, const QString& what) {
        result.outcome = Outcome::Unreadable;
        result.finding = QStringLiteral("a page of the store could not be read (%1)%2")
                             .arg(failure, what.isEmpty() ? QString() : QStringLiteral(": ") + what);
    };
    // Without a write-ahead log, the walk's read would hold every save off
    // until it ends (seconds on a large store): an open store is not walked.
    // Its connection says which mode the store is in; the file's header is
    // not read apart, which would open and close the file and so drop the
    // locks SQLite holds on it in this process.
    QString mode;
    if (const int rc = StoreCheck::journalMode(db, &mode); rc != SQLITE_OK) {
        result.finding = QString::fromUtf8(sqlite3_errmsg(db));
        if (walk.readFailed())
            unreadable(walk.failure(), result.finding);
        else if (StoreHealth::isDamageCode(rc))
            result.outcome = Outcome::Damaged;
        sqlite3_close(db);
        return result;
    }
    const bool logged = mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
    if (job.writers == StoreCheck::Writers::StoreIsOpen && !logged) {
        result.finding = QStringLiteral("the store keeps no write-ahead log (the file system where it lies allows "
                                        "none), and walking it would hold its saves off until the walk ends");
        sqlite3_close(db);
        return result;
    }
    {
        std::lock_guard lock(job.mutex);
        job.db = db;
    }
    job.walking = db;
    // The file's page size and its size in pages, which the pages read are
    // counted against. Reading them opens the log, when the store has one.
    const auto pragma = [&](const char* sql) {
        sqlite3_stmt* st = nullptr;
        qint64 value = 0;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            value = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return value;
    };
    const qint64 pageSize = pragma("PRAGMA page_size");
    job.pageCount = pragma("PRAGMA page_count");
    int reserved = -1; // asked, not set
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserved) != SQLITE_OK || reserved < 0) reserved = 0;
    UnreadPages unread(pageSize, pageSize - reserved);
    PageReads reads;
    reads.job = &job;
    reads.pageRead = [](void* j) { static_cast<Job*>(j)->pageRead(); };
    reads.pageSize = pageSize;
    reads.unread = &unread;
    if (pageSize > 0) {
        pageReadsHere = &reads;
        sqlite3_file* file = nullptr;
        if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK)
            reads.store.count(file, &readFromStore);
        if (logged && sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &file) == SQLITE_OK)
            reads.log.count(file, &readFromLog);
        // Every page is read again through them, those read so far too.
        sqlite3_db_release_memory(db);
    }
    sqlite3_progress_handler(db, stepsPerStopLook, [](void* j) -> int {
        return static_cast<Job*>(j)->shouldStop() ? 1 : 0;
    }, &job);

    // Every finding the check gives (up to checkRows).
    sqlite3_stmt* st = nullptr;
    const QByteArray check = QByteArray("PRAGMA quick_check(") + QByteArray::number(checkRows) + ")";
    int rc = job.shouldStop() ? SQLITE_INTERRUPT : sqlite3_prepare_v2(db, check.constData(), -1, &st, nullptr);
    bool ok = false;
    QStringList findings;
    if (rc == SQLITE_OK) {
        // A row may hold several findings, a line each.
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const QString text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                const QString row = line.simplified();
                if (row == QLatin1String("ok"))
                    ok = true;
                else if (!row.startsWith(QLatin1String("*** in database "))) // a heading before a database's findings
                    findings << row;
            }
        }
    }
    const int code = rc == SQLITE_DONE || rc == SQLITE_OK ? SQLITE_OK : sqlite3_extended_errcode(db);
    const QString message = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(st);
    {
        std::lock_guard lock(job.mutex);
        job.db = nullptr;
    }
    reads.store.stop();
    reads.log.stop();
    pageReadsHere = nullptr;
    const bool readFailed = walk.readFailed();
    const QString failure = walk.failure();
    job.walking = nullptr;
    sqlite3_close(db);

    // Stopped at any point: not done, whatever quick_check said (a walk cut
    // short may answer "ok" without having read every page).
    if (job.shouldStop() || rc == SQLITE_INTERRUPT) {
        result.finding = QStringLiteral("the walk was stopped before its end");
        return result;
    }
    if (readFailed && !unread.any()) unread.readFailed(0);
    const UnreadPages::Sorted sorted = unread.sort(findings);
    const QString firstUnread = sorted.explained.value(0);
    // Damage found in the pages that were read is damage, whatever else
    // could not be read; and the finding says both.
    if (!sorted.damage.isEmpty()) {
        result.outcome = Outcome::Damaged;
        result.finding = QStringLiteral("%1: %2").arg(QString::fromUtf8(sqlite3_errstr(SQLITE_CORRUPT)), sorted.damage.first());
        if (sorted.damage.size() > 1) result.finding += QStringLiteral(" (and %1 more)").arg(sorted.damage.size() - 1);
        const qint64 pagesUnread = unread.count();
        if (readFailed)
            result.finding += pagesUnread > 0 ? QStringLiteral("; also, %1 could not be read (%2)")
                                                    .arg(pagesUnread == 1 ? QStringLiteral("1 page")
                                                                          : QStringLiteral("%1 pages").arg(pagesUnread),
                                                         failure)
                                              : QStringLiteral("; also, a read of the store failed (%1)").arg(failure);
        return result;
    }
    // Otherwise what a walk during which a read failed answered is no
    // verdict: the check's findings then tell only of what the pages it
    // could not get explain, and SQLite's code of a read that failed with
    // EIO is the code of damage.
    if (readFailed) {
        unreadable(failure, !firstUnread.isEmpty() ? firstUnread : message);
        return result;
    }
    if (code == SQLITE_OK) {
        if (ok && firstUnread.isEmpty()) {
            result.outcome = Outcome::Passed;
            // Pages the walk had no need to read (free ones) are past too.
            if (job.progress && job.pageCount > 0 && job.pagesRead < job.pageCount)
                job.progress(job.pageCount, job.pageCount);
        } else {
            // A page it could not get with no read failing (out of memory):
            // no verdict.
            result.finding = firstUnread.isEmpty() ? QStringLiteral("the check gave no answer") : firstUnread;
        }
        return result;
    }
    // SQLite gave up on the file itself.
    if (StoreHealth::isDamageCode(code)) {
        result.outcome = Outcome::Damaged;
        result.finding = message;
        return result;
    }
    result.finding = message; // busy, out of memory, an I/O error: no verdict
    return result;
}

StorePageWalk::Result StorePageWalk::run(const QString& path, const std::function<bool()>& stop, const Progress& progress,
                                         StoreCheck::Writers writers)
{
    Job job;
    job.stop = stop;
    job.progress = progress;
    job.writers = writers;
    return runJob(path, job);
}

std::chrono::milliseconds StorePageWalk::retryDelay(int n)
{
    using namespace std::chrono_literals;
    const auto delay = 2000ms * (1LL << std::clamp(n - 1, 0, 5));
    return std::min<std::chrono::milliseconds>(delay, 60s);
}

StorePageWalk::StorePageWalk(const QString& path, std::shared_ptr<StoreHealth> health) : job_(std::make_shared<Job>())
{
    job_->writers = StoreCheck::Writers::StoreIsOpen;
    health->setWalk(StoreHealth::Walk::Running);
    thread_ = std::thread([path, health = std::move(health), job = job_] {
        QElapsedTimer clock;
        clock.start();
        Result result = runJob(path, *job);
        // A walk that could not read the store runs again a while later.
        for (int n = 1; result.outcome == Outcome::Unreadable; ++n) {
            const std::chrono::milliseconds delay = retryDelay(n);
            qCWarning(lcData, "The walk over every page of the store could not read it (%s); it runs again in %lld s",
                      qUtf8Printable(result.finding), qint64(delay.count() / 1000));
            health->setWalk(StoreHealth::Walk::Unreadable);
            {
                std::unique_lock lock(job->mutex);
                if (job->finishedChanged.wait_for(lock, delay, [&] { return job->shouldStop(); })) break;
            }
            health->setWalk(StoreHealth::Walk::Running);
            clock.restart();
            result = runJob(path, *job);
        }
        switch (result.outcome) {
        case Outcome::Passed:
            qCInfo(lcData, "The walk over every page of the store found nothing in %lld ms", qint64(clock.elapsed()));
            health->setWalk(StoreHealth::Walk::Passed);
            break;
        case Outcome::Damaged:
            health->setWalk(StoreHealth::Walk::Damaged);
            health->markDamaged(result.finding);
            break;
        case Outcome::NotDone:
            qCInfo(lcData, "The walk over every page of the store is not done: %s", qUtf8Printable(result.finding));
            health->setWalk(StoreHealth::Walk::NotDone);
            break;
        case Outcome::Unreadable: // stopped while it waited to run again
            health->setWalk(StoreHealth::Walk::NotDone);
            break;
        }
        std::lock_guard lock(job->mutex);
        job->finished = true;
        job->finishedChanged.notify_all();
    });
}

StorePageWalk::~StorePageWalk()
{
    job_->stopped = true;
    // sqlite3_interrupt() stops only a statement that runs: asked again until
    // the thread ends, so that one asked just before the walk's statement
    // starts is not lost.
    std::unique_lock lock(job_->mutex);
    while (!job_->finished) {
        if (job_->db) sqlite3_interrupt(job_->db);
        job_->finishedChanged.notify_all(); // a walk waiting to run again
        job_->finishedChanged.wait_for(lock, std::chrono::milliseconds(20));
    }
    lock.unlock();
    thread_.join();
}

void StorePageWalk::interrupt()
{
    job_->stopped = true;
    std::lock_guard lock(job_->mutex);
    if (job_->db) sqlite3_interrupt(job_->db);
    job_->finishedChanged.notify_all();
}

bool StorePageWalk::isFinished() const
{
    std::lock_guard lock(job_->mutex);
    return job_->finished;
}

} // namespace qm
