#include "views/opportunities/OpportunityCompany.h"

#include "views/kit/CompanyKey.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/Opportunity.h"

namespace qm {

QList<Contact*> OpportunityCompany::contactsOf(const Opportunity* opportunity, const QList<Contact*>& eventContacts)
{
    const QString key = companyKeyOf(opportunity->companyName());
    if (key.isEmpty()) return {};
    QList<Contact*> out;
    for (Contact* c : eventContacts)
        if (companyKeyOf(c->company()) == key) out.append(c);
    return out;
}

QList<Contact*> OpportunityCompany::eventContacts(const Opportunity* opportunity)
{
    const Event* e = opportunity->event();
    if (!e || e->isDeleted()) return {};
    return e->contacts();
}

std::optional<QString> OpportunityCompany::ownerName(const Opportunity* opportunity,
                                                     const QList<Contact*>& eventContacts)
{
    auto ownerOf = [](const Contact* c) -> std::optional<QString> {
        std::optional<QString> o = c->ownedBy();
        if (o && !o->isEmpty()) return o;
        return std::nullopt;
    };
    if (const std::optional<QUuid> origin = opportunity->originContactID()) {
        for (const Contact* c : eventContacts)
            if (c->id() == *origin) {
                if (auto o = ownerOf(c)) return o;
                break;
            }
    }
    for (const Contact* c : contactsOf(opportunity, eventContacts))
        if (auto o = ownerOf(c)) return o;
    return std::nullopt;
}

} // namespace qm
