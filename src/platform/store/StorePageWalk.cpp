#include "platform/store/StorePageWalk.h"

#include "platform/LogCategories.h"
#include "platform/store/StoreCheck.h"
#include "platform/store/StoreReads.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <set>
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

// The pages the walk reads from the store file, counted as they are read.
// The check of the trees, which is most of the walk, is one of SQLite's
// steps: no progress handler runs until it ends, so its progress, and a
// stop asked meanwhile, are taken up as each page is read. The file's
// methods are the walk's for the walk's connection alone, from its opening
// to just before its closing, and on the walk's thread alone.
struct PageReads {
    void* job = nullptr;
    void (*pageRead)(void* job) = nullptr;
    sqlite3_file* file = nullptr;
    const sqlite3_io_methods* methods = nullptr; // the file's own
    sqlite3_io_methods counting = {};
    std::set<qint64> failed; // the pages whose read failed, by number
};
thread_local PageReads* pageReadsHere = nullptr;

int countedRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
{
    PageReads& reads = *pageReadsHere;
    const int rc = reads.methods->xRead(file, buffer, amount, offset);
    // Headers and the like are read in pieces smaller than any page; a page
    // is read whole, where it lies.
    if (file == reads.file && amount >= 512) {
        if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) reads.failed.insert(offset / amount + 1);
        reads.pageRead(reads.job);
    }
    return rc;
}

// What a row of quick_check tells of: the check's rows about pages it could
// not get are no damage (what they hold was not read), nor are those that
// follow from them (the pages below one that could not be read are never
// reached); rows about what was read and found wrong are.
enum class CheckRow { Ok, Heading, Damage, Unread };

CheckRow checkRow(const QString& row, const std::set<qint64>& failedPages, bool readFailed)
{
    if (row == QLatin1String("ok")) return CheckRow::Ok;
    // A heading SQLite puts before the rows of a database it finds wrong.
    if (row.startsWith(QLatin1String("*** in database "))) return CheckRow::Heading;
    // "Page 65: unable to get the page. error code=266": the page itself.
    static const QRegularExpression unableToGet(QStringLiteral("^Page (\\d+): unable to get the page\\. error code=(\\d+)"));
    if (const QRegularExpressionMatch m = unableToGet.match(row); m.hasMatch()) {
        // An I/O code is a read that failed; a damage code (a page past the
        // file's end, say) is damage.
        return failedPages.count(m.captured(1).toLongLong()) > 0 || (m.captured(2).toInt() & 0xff) == SQLITE_IOERR
            ? CheckRow::Unread
            : CheckRow::Damage;
    }
    // "On tree page 143 cell 0: failed to get page 138": a page of a long
    // value. A page of the log is read apart from the file's own.
    static const QRegularExpression failedToGet(QStringLiteral("failed to get page (\\d+)$"));
    if (const QRegularExpressionMatch m = failedToGet.match(row); m.hasMatch())
        return failedPages.count(m.captured(1).toLongLong()) > 0 || (readFailed && failedPages.empty()) ? CheckRow::Unread
                                                                                                        : CheckRow::Damage;
    // The pages below one that could not be read are never reached, and
    // pointer maps are pages too.
    if (readFailed
        && (row.endsWith(QLatin1String(" is never used")) || row.startsWith(QLatin1String("Failed to read ptrmap"))))
        return CheckRow::Unread;
    return CheckRow::Damage;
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
    // Reads that fail from here on, on this thread, are the walk's.
    const StoreReads::Call walk;
    const auto readFailed = [&] { return walk.readFailed(); };
    const auto unreadable = [&](const QString& what) {
        result.outcome = Outcome::Unreadable;
        result.finding = QStringLiteral("a page of the store could not be read (%1)%2")
                             .arg(walk.failure(), what.isEmpty() ? QString() : QStringLiteral(": ") + what);
    };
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
    // Without a write-ahead log, the walk's read would hold every save off
    // until it ends (seconds on a large store): an open store is not walked.
    // Its connection says which mode the store is in; the file's header is
    // not read apart, which would open and close the file and so drop the
    // locks SQLite holds on it in this process.
    if (job.writers == StoreCheck::Writers::StoreIsOpen) {
        QString mode;
        if (const int rc = StoreCheck::journalMode(db, &mode); rc != SQLITE_OK) {
            result.finding = QString::fromUtf8(sqlite3_errmsg(db));
            if (readFailed())
                unreadable(result.finding);
            else if (StoreHealth::isDamageCode(rc))
                result.outcome = Outcome::Damaged;
            sqlite3_close(db);
            return result;
        }
        if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
            result.finding = QStringLiteral("the store keeps no write-ahead log (the file system where it lies allows "
                                            "none), and walking it would hold its saves off until the walk ends");
            sqlite3_close(db);
            return result;
        }
    }
    {
        std::lock_guard lock(job.mutex);
        job.db = db;
    }
    job.walking = db;
    if (job.progress) {
        // The file's size in pages, which the pages read are counted against.
        sqlite3_stmt* count = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA page_count", -1, &count, nullptr) == SQLITE_OK && sqlite3_step(count) == SQLITE_ROW)
            job.pageCount = sqlite3_column_int64(count, 0);
        sqlite3_finalize(count);
    }
    PageReads reads;
    reads.job = &job;
    reads.pageRead = [](void* j) { static_cast<Job*>(j)->pageRead(); };
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &reads.file) == SQLITE_OK && reads.file
        && reads.file->pMethods) {
        reads.methods = reads.file->pMethods;
        reads.counting = *reads.methods;
        reads.counting.xRead = &countedRead;
        pageReadsHere = &reads;
        reads.file->pMethods = &reads.counting;
    }
    sqlite3_progress_handler(db, stepsPerStopLook, [](void* j) -> int {
        return static_cast<Job*>(j)->shouldStop() ? 1 : 0;
    }, &job);

    // Every row the check gives (up to checkRows), sorted as they come.
    sqlite3_stmt* st = nullptr;
    const QByteArray check = QByteArray("PRAGMA quick_check(") + QByteArray::number(checkRows) + ")";
    int rc = job.shouldStop() ? SQLITE_INTERRUPT : sqlite3_prepare_v2(db, check.constData(), -1, &st, nullptr);
    bool ok = false;
    QString firstDamage, firstUnread;
    int damageRows = 0;
    if (rc == SQLITE_OK) {
        // A row may hold several findings, a line each.
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const QString text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                const QString row = line.simplified();
                switch (checkRow(row, reads.failed, readFailed())) {
                case CheckRow::Ok:
                    ok = true;
                    break;
                case CheckRow::Heading:
                    break;
                case CheckRow::Damage:
                    if (damageRows++ == 0) firstDamage = row;
                    break;
                case CheckRow::Unread:
                    if (firstUnread.isEmpty()) firstUnread = row;
                    break;
                }
            }
        }
    }
    const int code = rc == SQLITE_DONE || rc == SQLITE_OK ? SQLITE_OK : sqlite3_extended_errcode(db);
    const QString message = QString::fromUtf8(sqlite3_errmsg(db));
    const qint64 pagesUnread = qint64(reads.failed.size());
    sqlite3_finalize(st);
    {
        std::lock_guard lock(job.mutex);
        job.db = nullptr;
    }
    // The file's own methods again, to close it with.
    if (reads.methods) {
        reads.file->pMethods = reads.methods;
        pageReadsHere = nullptr;
    }
    job.walking = nullptr;
    sqlite3_close(db);

    // Stopped at any point: not done, whatever quick_check said (a walk cut
    // short may answer "ok" without having read every page).
    if (job.shouldStop() || rc == SQLITE_INTERRUPT) {
        result.finding = QStringLiteral("the walk was stopped before its end");
        return result;
    }
    // Damage found in the pages that were read is damage, whatever else
    // could not be read; and the finding says both.
    if (damageRows > 0) {
        result.outcome = Outcome::Damaged;
        result.finding = QStringLiteral("%1: %2").arg(QString::fromUtf8(sqlite3_errstr(SQLITE_CORRUPT)), firstDamage);
        if (damageRows > 1) result.finding += QStringLiteral(" (and %1 more)").arg(damageRows - 1);
        if (readFailed())
            result.finding += pagesUnread > 0 ? QStringLiteral("; also, %1 could not be read (%2)")
                                                    .arg(pagesUnread == 1 ? QStringLiteral("1 page")
                                                                          : QStringLiteral("%1 pages").arg(pagesUnread),
                                                         walk.failure())
                                              : QStringLiteral("; also, a read of the store failed (%1)")
                                                    .arg(walk.failure());
        return result;
    }
    // Otherwise what a walk during which a read failed answered is no
    // verdict: the check's rows then tell only of pages it could not get,
    // and SQLite's code of a read that failed with EIO is the code of damage.
    if (readFailed()) {
        unreadable(!firstUnread.isEmpty() ? firstUnread : message);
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
