#include "platform/store/StoredChange.h"

#include "platform/LogCategories.h"
#include "platform/store/ModelContext.h"
#include "platform/store/StoreHealth.h"

#include <sqlite3.h>

namespace qm {

namespace refusal {

namespace {
QString nothingSaved(QString why)
{
    static const QString tail = QStringLiteral("; nothing was saved");
    if (why.isEmpty()) why = QStringLiteral("The change was not made");
    if (why.endsWith(tail)) return why;
    why[0] = why[0].toUpper();
    return why + tail;
}
} // namespace

QString unreadStore(const QString& why)
{
    return nothingSaved(QStringLiteral("The store could not be read (%1)")
                            .arg(why.isEmpty() ? QStringLiteral("the store could not be read") : why));
}
QString failedSave(const QString& why) { return nothingSaved(QStringLiteral("The change could not be saved (%1)").arg(why)); }
QString heldElsewhere(const QString& why)
{
    return nothingSaved(QStringLiteral("Another program holds the store (%1)").arg(why));
}
QString putOff()
{
    return nothingSaved(QStringLiteral("The save is put off until the rows being written apart are written"));
}
QString damagedStore(const QString& damage)
{
    return nothingSaved(QStringLiteral("The store was found damaged (%1)").arg(damage));
}
QString because(const QString& why) { return nothingSaved(why); }

} // namespace refusal

bool passingSaveError(int code) { return storeConditionOf(code) != StoreCondition::none; }

StoreCondition storeConditionOf(int code)
{
    switch (code & 0xff) {
    case SQLITE_IOERR: return StoreCondition::unreadable;
    case SQLITE_FULL: return StoreCondition::diskFull;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return StoreCondition::heldElsewhere;
    case SQLITE_READONLY: return StoreCondition::readOnly;
    default: return StoreCondition::none;
    }
}

bool ChangeOutcome::passing() const
{
    if (stored() || damaged) return false;
    if (unread) return true;
    if (refused()) return false; // for what the change holds
    return earlierEdits || passingSaveError(code);
}

StoreCondition ChangeOutcome::condition() const
{
    if (!passing()) return StoreCondition::none;
    if (unread) return StoreCondition::unreadable;
    const StoreCondition byCode = storeConditionOf(code);
    return byCode != StoreCondition::none ? byCode : StoreCondition::earlierEdits;
}

namespace {

// A save that failed, in the words of what failed: a read it made, the
// store's damage, another program's lock, or the write itself.
void saveFailed(ModelContext& context, const ReadWatch& reads, ChangeOutcome& out)
{
    out.code = context.lastSaveErrorCode();
    out.unread = reads.failed();
    out.damaged = context.isStoreDamaged();
    const int held = out.code & 0xff;
    if (out.damaged) out.error = refusal::damagedStore(context.storeHealth()->damage());
    else if (reads.failed()) out.error = refusal::unreadStore(reads.error());
    else if (held == SQLITE_BUSY || held == SQLITE_LOCKED) out.error = refusal::heldElsewhere(out.error);
    else out.error = refusal::failedSave(out.error);
}

} // namespace

ChangeOutcome storeChangeNow(ModelContext& context, const Change& change)
{
    ChangeOutcome out;
    out.ended = ChangeOutcome::Ended::NotSaved;
    // Nothing is made that could only be saved behind the rows written apart.
    if (context.isWritingApart()) {
        out.error = refusal::putOff();
        return out;
    }
    // Earlier edits go on their own first, so that a failure below takes
    // back the change and nothing else.
    {
        const ReadWatch saveReads(&context);
        if (!context.save(&out.error)) {
            saveFailed(context, saveReads, out);
            out.earlierEdits = true;
            return out;
        }
    }
    // A read that failed while the change was made is no answer: whatever
    // the change made of it is not stored.
    const ReadWatch reads(&context);
    context.changeBegins();
    if (!change(&out.error)) {
        out.ended = ChangeOutcome::Ended::Refused;
        out.unread = reads.failed();
        out.damaged = context.isStoreDamaged();
        out.error = reads.failed() ? refusal::unreadStore(reads.error()) : refusal::because(out.error);
        context.takeBackChange();
        return out;
    }
    if (reads.failed()) {
        out.unread = true;
        out.damaged = context.isStoreDamaged();
        out.error = refusal::unreadStore(reads.error());
        qCWarning(lcData, "A change met a read that failed and is not stored: %s", qPrintable(reads.error()));
        context.takeBackChange();
        return out;
    }
    const ReadWatch saveReads(&context);
    if (!context.save(&out.error)) {
        saveFailed(context, saveReads, out);
        context.takeBackChange();
        return out;
    }
    context.changeKept();
    out.ended = ChangeOutcome::Ended::Stored;
    out.error.clear();
    return out;
}

void storeChange(ModelContext& context, QObject* receiver, Change change,
                 std::function<void(const ChangeOutcome&)> done)
{
    ModelContext* ctx = &context;
    // The context runs this only while receiver exists (itself when none is given).
    if (!receiver) receiver = &context;
    context.afterWritesApart(receiver, [ctx, receiver, change = std::move(change), done = std::move(done)]() mutable {
        // A writer started by what ran before this: wait for it too.
        if (ctx->isWritingApart()) {
            storeChange(*ctx, receiver, std::move(change), std::move(done));
            return;
        }
        const ChangeOutcome outcome = storeChangeNow(*ctx, change);
        if (done) done(outcome);
    });
}

} // namespace qm
