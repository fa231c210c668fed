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

struct ChangeOutcome {
    enum class Ended {
        Stored,   // the change is in the store
        Refused,  // the change itself refused (error is its reason): nothing of it is pending
        NotSaved, // a save failed (error and code say why): nothing of the change is pending
    };
    Ended ended = Ended::Stored;
    QString error;
    int code = 0; // SQLite's result code of the save that failed, 0 otherwise

    bool stored() const { return ended == Ended::Stored; }
    bool refused() const { return ended == Ended::Refused; }
};

// Makes the change; false, with error saying why, refuses it (what it made
// by then is taken back too). It runs on the main thread, with nothing else
// pending in the context.
using Change = std::function<bool(QString* error)>;

// The change made and saved now. While rows are being written apart it is
// not made at all (NotSaved, the error says the save would be put off):
// storeChange() waits for them instead. A change during which any read of
// the context failed is refused whole (NotSaved, "The store could not be
// read (…); nothing was saved"): a property read that failed answers none,
// which the change must not store. Taking a change back reads nothing, so
// nothing of a change told failed stays pending.
ChangeOutcome storeChangeNow(ModelContext& context, const Change& change);

// The same at once, or once the rows being written apart are written; done
// is told the outcome. Neither change nor done runs when receiver is gone by
// then (a change that must run whatever becomes of its asker passes the
// context, or no receiver, and checks its asker in done).
void storeChange(ModelContext& context, QObject* receiver, Change change,
                 std::function<void(const ChangeOutcome&)> done);

} // namespace qm
