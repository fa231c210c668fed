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
    if (!context.save(&error))
        out.failure = QCoreApplication::translate("ContactDetailView", "The draft could not be saved: %1").arg(error);
    return out;
}

} // namespace qm
