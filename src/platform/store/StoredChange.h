// A change stored on its own, whole or not at all, in a context that may also
// hold other pending edits (a user's typing that the automatic save has not
// stored yet). What is pending is saved first: when that fails, the change is
// not made. Then the change is made and saved: when that save fails, it is
// taken back (the context is rolled back, which forgets only the change, as
// nothing else is pending then), so that no later save (the automatic one)
// stores what its caller was told had failed, and the same change can be
// asked again whole. While rows are being written apart (an import holds the
// store's write lock) the whole change waits until they are written: it is
// never made with its save put off behind them.
#pragma once

#include <QString>
#include <functional>

class QObject;

namespace qm {

class ModelContext;

// The words of a change that is not stored, the same for every caller that
// reports one (an assistant's answer, the window, the phone's sync errors):
// why, then that nothing of it was saved. A reason in the words of its own
// part (SQLite's, a check's) goes inside.
namespace refusal {
// A read of the store failed while the change was made or saved.
QString unreadStore(const QString& why);
// The save failed.
QString failedSave(const QString& why);
// The save met the store's write lock held by another program (never
// waited for: see StoreFile's Locks).
QString heldElsewhere(const QString& why);
// Rows are being written apart: the change was not made (ask it again).
QString putOff();
// The store was found damaged: nothing more is saved to it.
QString damagedStore(const QString& damage);
// The change refused itself, or its caller refused it before making it.
QString because(const QString& why);
} // namespace refusal

// A condition of the store (or of the disk under it) that passes, as a
// change not stored for one met it.
enum class StoreCondition {
    none,          // no such condition
    unreadable,    // a read failed, or a read or write met an I/O error
    diskFull,      // no space left on the disk
    heldElsewhere, // another program holds the store's write lock
    readOnly,      // a read-only file or folder
    earlierEdits,  // an earlier edit's save failed (for what it holds)
};

struct ChangeOutcome {
    enum class Ended {
        Stored,   // the change is in the store
        Refused,  // the change itself refused: nothing of it is pending
        NotSaved, // a save failed (code says why): nothing of the change is pending
    };
    Ended ended = Ended::Stored;
    // Empty when stored; otherwise the whole sentence to show, in the words
    // of refusal:: ("The store could not be read (disk I/O error); nothing
    // was saved").
    QString error;
    int code = 0; // SQLite's result code of the save that failed, 0 otherwise
    // A read of the store failed while the change was made or saved: it was
    // not stored because the store could not be read, not for what it holds.
    bool unread = false;
    // The save that failed was that of the edits pending before the change
    // (saved first, on their own): the change itself was not made.
    bool earlierEdits = false;
    // The store was found damaged: nothing more is saved to it.
    bool damaged = false;

    bool stored() const { return ended == Ended::Stored; }
    bool refused() const { return ended == Ended::Refused; }
    // Not stored for a condition of the store that may pass, not for what
    // the change holds: a read that failed, a save that met an I/O error, a
    // full disk, the write lock held by another connection, a read-only
    // file, or an earlier edit whose save failed. The same
    // change may be made again once the condition has passed. Never so in a
    // store found damaged.
    bool passing() const;
    // The condition that passes which it met (none when not passing()).
    StoreCondition condition() const;
};

// Whether a save that failed with SQLite's (extended) result code code
// failed for a condition of the store that may pass (see
// ChangeOutcome::passing()), rather than for what it writes.
bool passingSaveError(int code);
// The condition of such a save (none when it did not fail so).
StoreCondition storeConditionOf(int code);

// Makes the change; false, with error saying why, refuses it (what it made
// by then is taken back too). It runs on the main thread, with nothing else
// pending in the context. The records it inserts, and those it is the first
// to read from the store, belong to it: when it is not stored they are taken
// back and, once the event loop turns, freed unless something still holds
// them (see ModelContext::takeBackChange()); keep none beyond it.
using Change = std::function<bool(QString* error)>;

// The change made and saved now. While rows are being written apart it is
// not made at all (NotSaved, refusal::putOff()): storeChange() waits for
// them instead. A change during which any read of the context failed is
// refused whole (NotSaved, or Refused when the change saw it and refused
// itself; both refusal::unreadStore()): a property read that failed answers
// none, which the change must not store. Taking a change back reads
// nothing, so nothing of a change told failed stays pending.
ChangeOutcome storeChangeNow(ModelContext& context, const Change& change);

// The same at once, or once the rows being written apart are written; done
// is told the outcome. Neither change nor done runs when receiver is gone by
// then (a change that must run whatever becomes of its asker passes the
// context, or no receiver, and checks its asker in done).
void storeChange(ModelContext& context, QObject* receiver, Change change,
                 std::function<void(const ChangeOutcome&)> done);

} // namespace qm
