// Whether the store file has been found damaged while the program runs. One
// object per store file that the process has open, shared by every
// connection to it (the store's own, the writers apart, the search texts'
// reader, the export's snapshot, the page walk), so that damage that any of
// them meets marks it for all: SQLite's SQLITE_CORRUPT or SQLITE_NOTADB from
// any call, or a finding of the page walk (StorePageWalk). Damage is what
// was read and found wrong: a page that could not be read (a stale network
// handle, a failing disk) marks nothing, whatever code SQLite gave for it. From then on the
// store's connections write nothing more: a transaction is refused, rows are
// not written, the checkpointer copies nothing, and the store's own
// connection closes without copying its log into the file.
//
// Thread-safe: any connection's thread marks it, any thread reads it.
#pragma once

#include "platform/store/StoreReads.h"

#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace qm {

class StoreHealth {
public:
    // What the walk over every page of the store came to.
    enum class Walk {
        NotRun,  // not started yet
        Running,
        Passed,  // walked to its end, nothing found
        NotDone, // stopped before its end (closed, interrupted) or could not run: it passes nothing
        Damaged, // it found damage
        Unreadable, // a read of the file failed: no verdict; it runs again a while later
    };

    // A new health for the store's own connection at path, which the
    // connections opened on path later share (one made for a store opened
    // before at the same path is no longer found).
    static std::shared_ptr<StoreHealth> forStore(const QString& path);
    // The health of the store open at path, or a new one of its own when none is.
    static std::shared_ptr<StoreHealth> of(const QString& path);
    // Whether this process has the file at path open as a store, by whatever
    // path (a link to it or to a folder on its way), or, where no file is
    // at path, a store opened at path whose file was removed since: then
    // nothing may open the file, nor its log or the log's index, outside
    // SQLite, whose locks on them a close would drop.
    static bool isOpenHere(const QString& path);

    // SQLITE_CORRUPT and SQLITE_NOTADB (extended codes too): the file is damaged.
    static bool isDamageCode(int resultCode);

    bool isDamaged() const;
    // Why, in SQLite's words where SQLite said; empty while not damaged.
    QString damage() const;
    // Marks it damaged (the first reason is kept) and tells the listeners,
    // on the calling thread. True when this call marked it.
    bool markDamaged(const QString& reason);
    // Marks it damaged when resultCode, the result of call, is a damage code
    // met in what was read: a damage code of a call during which a read of
    // the store failed (StoreReads) marks nothing. Returns whether it marked
    // (or would have, were the store not damaged already).
    bool noteResult(int resultCode, const QString& message, const StoreReads::Call& call);

    Walk walk() const;
    void setWalk(Walk walk);

    // Called once, on the thread that marks the store damaged, with the
    // reason, while the health is locked: it must only hand the news on
    // (post it to an object's thread), never call back into the health.
    // Called at once when the store is damaged already. Returns an id for
    // unsubscribe(), which waits for a call in progress to end: after it, the
    // listener is never called again.
    int subscribe(std::function<void(const QString& reason)> listener);
    void unsubscribe(int id);

private:
    explicit StoreHealth(QString path) : path_(std::move(path)) {}

    const QString path_;
    mutable std::mutex mutex_;
    std::atomic<bool> damaged_{ false }; // set under mutex_, read without it
    QString damage_;
    Walk walk_ = Walk::NotRun;
    int nextListener_ = 1;
    std::map<int, std::function<void(const QString&)>> listeners_;
};

} // namespace qm
