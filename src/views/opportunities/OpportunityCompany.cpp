/*
 * Matches an opportunity to its event's contacts by company key and finds its owner's name.
 * ownerName answers for one opportunity, ownerNames for a list by building two lookup tables
 * first. Both follow the same order of choice, so a change to one has to be made in the other too.
 */
#include "views/opportunities/OpportunityCompany.h"

#include "views/kit/CompanyKey.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/Opportunity.h"

namespace qm {

QList<Contact*> OpportunityCompany::contactsOf(const Opportunity* opportunity, const QList<Contact*>& eventContacts)
{
    const QString key = companyKeyOf(opportunity->companyName());
    // Without this, an opportunity with an empty key would match each contact whose key is empty
    // as well.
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
    // The origin contact counts whatever its company is. If it has no owner, the search goes on by
    // company: with contacts A (unowned) and B (owned) under the key, B's owner is the answer.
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

QHash<const Opportunity*, QString> OpportunityCompany::ownerNames(const QList<Opportunity*>& opportunities,
                                                                 const QList<Contact*>& eventContacts)
{
    QHash<const Opportunity*, QString> out;
    if (opportunities.isEmpty()) return out;
    // The first contact of each id, and the first owner of each company key,
    // in the event's contact order.
    QHash<QUuid, const Contact*> byID;
    QHash<QString, QString> ownerByCompany;
    for (const Contact* c : eventContacts) {
        // QHash::insert replaces an existing entry, so the check is what keeps the first contact
        // of an id.
        if (!byID.contains(c->id())) byID.insert(c->id(), c);
        const std::optional<QString> owner = c->ownedBy();
        // Skipped only after the contact is in byID, and before the company table, which therefore
        // holds the first owned contact rather than the first contact.
        if (!owner || owner->isEmpty()) continue;
        const QString key = companyKeyOf(c->company());
        if (!key.isEmpty() && !ownerByCompany.contains(key)) ownerByCompany.insert(key, *owner);
    }
    for (const Opportunity* o : opportunities) {
        if (const std::optional<QUuid> origin = o->originContactID()) {
            if (const Contact* c = byID.value(*origin)) {
                const std::optional<QString> owner = c->ownedBy();
                if (owner && !owner->isEmpty()) {
                    out.insert(o, *owner);
                    // The origin's owner wins, so the company table is not asked.
                    continue;
                }
            }
        }
        const QString key = companyKeyOf(o->companyName());
        if (key.isEmpty()) continue;
        if (const auto it = ownerByCompany.constFind(key); it != ownerByCompany.constEnd()) out.insert(o, *it);
    }
    return out;
}

} // namespace qm
