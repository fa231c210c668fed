#include "platform/store/StoredChange.h"

#include "platform/LogCategories.h"
#include "platform/store/ModelContext.h"

namespace qm {

namespace {

// Forgets the change (the only thing pending); when that cannot be done, the
// error says that it stays pending.
void takeBack(ModelContext& context, QString& error)
{
    QString why;
    if (context.rollback(&why)) return;
    qCWarning(lcData, "A change whose save failed could not be taken back: %s", qPrintable(why));
    error = QStringLiteral("%1; the change could not be taken back (%2) and waits unsaved").arg(error, why);
}

} // namespace

ChangeOutcome storeChangeNow(ModelContext& context, const Change& change)
{
    ChangeOutcome out;
    out.ended = ChangeOutcome::Ended::NotSaved;
    // Nothing is made that could only be saved behind the rows written apart.
    if (context.isWritingApart()) {
        out.error = QStringLiteral("the save is put off until the rows being written apart are written");
        return out;
    }
    // Earlier edits go on their own first, so that a failure below takes
    // back the change and nothing else.
    if (!context.save(&out.error)) {
        out.code = context.lastSaveErrorCode();
        return out;
    }
    if (!change(&out.error)) {
        out.ended = ChangeOutcome::Ended::Refused;
        takeBack(context, out.error);
        return out;
    }
    if (!context.save(&out.error)) {
        out.code = context.lastSaveErrorCode();
        takeBack(context, out.error);
        return out;
    }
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
