/*
 * Shares one damage verdict among the users of a store through a process-wide table from path to
 * health. The table holds weak references, so a health lives only as long as its users keep it.
 * Results come in through noteResult(), which passes on real damage to markDamaged(), and that
 * sets the flag once and tells the listeners. No method here holds the table's lock and a health's
 * own lock together.
 */
#include "platform/store/StoreHealth.h"

#include "platform/LogCategories.h"
#include "platform/store/StoreReads.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <sqlite3.h>
#include <sys/stat.h>

namespace qm {

namespace {

struct HealthRegistry {
    std::mutex mutex;
    QHash<QString, std::weak_ptr<StoreHealth>> byPath;

    static HealthRegistry& shared()
    {
        static HealthRegistry registry;
        return registry;
    }
};

// Makes a relative path absolute but resolves no links, so one file reached by two links has two
// keys; isOpenHere() compares the files themselves for that reason.
QString registryKey(const QString& path) { return QFileInfo(path).absoluteFilePath(); }

} // namespace

std::shared_ptr<StoreHealth> StoreHealth::forStore(const QString& path)
{
    std::shared_ptr<StoreHealth> health(new StoreHealth(path));
    HealthRegistry& r = HealthRegistry::shared();
    std::lock_guard lock(r.mutex);
    // Those of stores closed since are dropped as a new one comes.
    r.byPath.removeIf([](const auto& entry) { return entry.value().expired(); });
    r.byPath.insert(registryKey(path), health);
    return health;
}

std::shared_ptr<StoreHealth> StoreHealth::of(const QString& path)
{
    HealthRegistry& r = HealthRegistry::shared();
    std::lock_guard lock(r.mutex);
    if (std::shared_ptr<StoreHealth> open = r.byPath.value(registryKey(path)).lock()) return open;
    // This one is not entered in the table: a second call for the same path makes another, and a
    // mark on one does not show in the other.
    return std::shared_ptr<StoreHealth>(new StoreHealth(path));
}

bool StoreHealth::isOpenHere(const QString& path)
{
    struct stat wanted {};
    if (::stat(QFile::encodeName(path).constData(), &wanted) != 0) {
        // No file there: a store opened at this path whose file was removed
        // since is still open, with its log and the log's index beside it.
        HealthRegistry& r = HealthRegistry::shared();
        std::lock_guard lock(r.mutex);
        return !r.byPath.value(registryKey(path)).expired();
    }
    HealthRegistry& r = HealthRegistry::shared();
    std::lock_guard lock(r.mutex);
    // Inode numbers are unique only within one file system, so the device must match too.
    for (auto it = r.byPath.cbegin(); it != r.byPath.cend(); ++it) {
        struct stat open {};
        if (!it.value().expired() && ::stat(QFile::encodeName(it.key()).constData(), &open) == 0
            && open.st_dev == wanted.st_dev && open.st_ino == wanted.st_ino)
            return true;
    }
    return false;
}

bool StoreHealth::isDamageCode(int resultCode)
{
    // An extended code keeps its primary code in the low byte: SQLITE_CORRUPT_INDEX is 779, and
    // 779 & 0xff gives 11, SQLITE_CORRUPT.
    const int primary = resultCode & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool StoreHealth::isDamaged() const { return damaged_.load(std::memory_order_acquire); }

QString StoreHealth::damage() const
{
    std::lock_guard lock(mutex_);
    return damage_;
}

bool StoreHealth::markDamaged(const QString& reason)
{
    std::lock_guard lock(mutex_);
    if (damaged_) return false;
    // Set before the flag, so that a thread that sees isDamaged() true finds the reason in
    // damage().
    damage_ = reason;
    damaged_.store(true, std::memory_order_release);
    qCCritical(lcData, "The store %s is damaged (%s): nothing more is written to it", qUtf8Printable(path_),
               qUtf8Printable(reason));
    for (const auto& [id, listener] : listeners_) listener(reason);
    return true;
}

bool StoreHealth::noteResult(int resultCode, const QString& message, const StoreReads::Call& call)
{
    if (!isDamageCode(resultCode)) return false;
    // A page that could not be read says nothing of what it holds.
    if (call.readFailed()) {
        qCWarning(lcData, "A read of the store %s failed (%s): it is not taken for damage", qUtf8Printable(path_),
                  qUtf8Printable(call.failure()));
        return false;
    }
    markDamaged(message);
    return true;
}

StoreHealth::Walk StoreHealth::walk() const
{
    std::lock_guard lock(mutex_);
    return walk_;
}

void StoreHealth::setWalk(Walk walk)
{
    std::lock_guard lock(mutex_);
    walk_ = walk;
}

int StoreHealth::subscribe(std::function<void(const QString& reason)> listener)
{
    std::lock_guard lock(mutex_);
    // Told and added under one lock: a mark comes either before, and is told here, or after, and
    // is told by markDamaged(), so none is missed or told twice.
    if (damaged_) listener(damage_);
    const int id = nextListener_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void StoreHealth::unsubscribe(int id)
{
    std::lock_guard lock(mutex_);
    listeners_.erase(id);
}

} // namespace qm
