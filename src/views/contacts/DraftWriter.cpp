#include "views/contacts/DraftWriter.h"

#include "model/Contact.h"
#include "model/FollowUpDraft.h"
#include "platform/store/ModelContext.h"

#include <QCoreApplication>

namespace qm {

WrittenDraft DraftWriter::write(ModelContext& context, Contact& contact)
{
    auto* draft = new FollowUpDraft(QStringLiteral("Follow-up: ") + contact.fullName(), QString(),
                                    FollowUpDraft::Tone::neutral, QStringLiteral("en"), std::nullopt, &contact);
    context.insert(draft);
    WrittenDraft out{ draft, std::nullopt };
    QString error;
    switch (context.saveOrPutOff(&error)) {
    case ModelContext::SaveOutcome::Saved:
        break;
    case ModelContext::SaveOutcome::PutOff:
        out.pending = true;
        break;
    case ModelContext::SaveOutcome::Failed:
        out.failure = failureText(error);
        break;
    }
    return out;
}

QString DraftWriter::failureText(const QString& error)
{
    return QCoreApplication::translate("ContactDetailView", "The draft could not be saved: %1").arg(error);
}

} // namespace qm
