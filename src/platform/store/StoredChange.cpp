#include "platform/store/StoredChange.h"

#include "platform/LogCategories.h"
#include "platform/store/ModelContext.h"

namespace qm {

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
    // A read that failed while the change was made is no answer: whatever
    // the change made of it is not stored.
    const ReadWatch reads(&context);
    if (!change(&out.error)) {
        out.ended = ChangeOutcome::Ended::Refused;
        context.rollback();
        return out;
    }
    if (reads.failed()) {
        out.error = QStringLiteral("The store could not be read (%1); nothing was saved").arg(reads.error());
        qCWarning(lcData, "A change met a read that failed and is not stored: %s", qPrintable(reads.error()));
        context.rollback();
        return out;
    }
    if (!context.save(&out.error)) {
        out.code = context.lastSaveErrorCode();
        context.rollback();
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
