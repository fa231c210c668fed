#include "views/contacts/DraftWriter.h"

#include "model/Contact.h"
#include "model/FollowUpDraft.h"
#include "platform/store/ModelContext.h"
#include "platform/store/StoredChange.h"
#include "views/main/WindowCommand.h"

#include <QCoreApplication>
#include <memory>

namespace qm {

void DraftWriter::write(ModelContext& context, Contact& contact, QObject* receiver,
                        std::function<void(const WrittenDraft&)> done)
{
    // The contact object lives as long as the context, which runs the change.
    Contact* to = &contact;
    auto made = std::make_shared<FollowUpDraft*>(nullptr);
    auto change = [&context, to, made](QString* error) {
        if (to->isDeleted()) {
            *error = QCoreApplication::translate("ContactDetailView", "the contact was deleted");
            return false;
        }
        // A name whose read failed reads as none: no draft is made with it.
        const ReadWatch watch(&context);
        const QString name = to->fullName();
        if (watch.failed()) {
            *error = QCoreApplication::translate("ContactDetailView", "the contact's name could not be read (%1)")
                         .arg(watch.error());
            return false;
        }
        *made = new FollowUpDraft(QStringLiteral("Follow-up: ") + name, QString(), FollowUpDraft::Tone::neutral,
                                  QStringLiteral("en"), std::nullopt, to);
        context.insert(*made);
        return true;
    };
    // A command of the window's: a refusal is told in its notice as well.
    WindowCommand::run(&context, receiver, QCoreApplication::translate("ContactDetailView", "Write Draft"),
                       std::move(change), [made, done = std::move(done)](const ChangeOutcome& outcome) {
                           WrittenDraft out;
                           if (outcome.stored()) out.draft = *made;
                           else out.failure = failureText(outcome.error);
                           if (done) done(out);
                       });
}

QString DraftWriter::failureText(const QString& error)
{
    return refusal::because(error);
}

} // namespace qm
