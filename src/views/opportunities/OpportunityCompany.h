// How an opportunity finds its company's people among its event's contacts:
// the contacts that share its company key, and the owner named on its row
// and its detail (the origin contact's owner first, else the first owned
// contact of the company).
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace qm {

class Contact;
class Opportunity;

struct OpportunityCompany {
    // The contacts, in the order given, whose company key is that of the
    // opportunity's company name; none when that key is empty.
    static QList<Contact*> contactsOf(const Opportunity* opportunity, const QList<Contact*>& eventContacts);
    // The event's contacts of the opportunity's event; none without an event.
    static QList<Contact*> eventContacts(const Opportunity* opportunity);

    // The unshortened owner name, or none.
    static std::optional<QString> ownerName(const Opportunity* opportunity, const QList<Contact*>& eventContacts);
    // ownerName of each opportunity (those without an owner left out), in
    // one pass over the event's contacts for all of them.
    static QHash<const Opportunity*, QString> ownerNames(const QList<Opportunity*>& opportunities,
                                                         const QList<Contact*>& eventContacts);
};

} // namespace qm
