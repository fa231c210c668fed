/*
 * Runs a user's command as one stored change and reports how it ended. With a context, run hands
 * the change to storeChange, whose callback logs a refusal, posts the notification and then calls
 * done. The notification carries the context's address, by which a listener picks out its own
 * store's commands through contextOf.
 */
#include "views/main/WindowCommand.h"

#include "platform/LogCategories.h"
#include "platform/store/ModelContext.h"
#include "views/kit/NotificationCenter.h"

#include <QObject>
#include <QPointer>

namespace qm {

namespace {

void tellEnded(const ModelContext* context, const QString& command, const ChangeOutcome& outcome)
{
    QVariantMap info;
    info.insert(QStringLiteral("context"), QVariant::fromValue(quintptr(context)));
    info.insert(QStringLiteral("stored"), outcome.stored());
    info.insert(QStringLiteral("message"), outcome.stored() ? QString() : WindowCommand::refusalText(command, outcome));
    NotificationCenter::defaultCenter().post(QString::fromLatin1(WindowCommand::endedNotification), info);
}

} // namespace

QString WindowCommand::refusalText(const QString& command, const ChangeOutcome& outcome)
{
    const QString why = outcome.error.isEmpty() ? QStringLiteral("it could not be stored; nothing was saved") : outcome.error;
    // Both arguments go in with one call, so a "%2" inside a command's name is not itself
    // replaced.
    return QStringLiteral("\u201C%1\u201D was not done: %2").arg(command, why);
}

void WindowCommand::run(ModelContext* context, QObject* receiver, const QString& command, Change change,
                        std::function<void(const ChangeOutcome&)> done)
{
    // Here the change runs at once, and nothing is logged or posted; returning false makes the
    // outcome refused, with the change's own error text.
    if (!context) {
        ChangeOutcome outcome;
        QString error;
        if (!change(&error)) {
            outcome.ended = ChangeOutcome::Ended::Refused;
            outcome.error = error;
        }
        if (done) done(outcome);
        return;
    }
    // The outcome may come after this call has returned, so both objects are held weakly and
    // checked again before use.
    const QPointer<QObject> asker(receiver);
    const QPointer<ModelContext> ctx(context);
    storeChange(*context, receiver, std::move(change),
                [asker, ctx, command, done = std::move(done)](const ChangeOutcome& outcome) {
                    if (!outcome.stored())
                        qCWarning(lcData, "The command \"%s\" was not stored: %s", qUtf8Printable(command),
                                  qUtf8Printable(outcome.error));
                    if (ctx) tellEnded(ctx, command, outcome);
                    if (asker && done) done(outcome);
                });
}

quintptr WindowCommand::contextOf(const QVariantMap& userInfo)
{
    // A missing entry gives 0, which matches no live context.
    return userInfo.value(QStringLiteral("context")).value<quintptr>();
}

} // namespace qm
