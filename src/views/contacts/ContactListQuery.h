// The contacts one list shows, worked out in steps that are kept between
// runs: the event's contacts in the chosen order, those of them that pass
// the filter flags (with their folded search texts), and the hits of the
// last search. A new search text filters the kept contacts, and only the
// last hits when it narrows the last text; new flags filter the kept order
// again; a new direction turns the kept order round; only a new sort field
// or a change in the store sorts again. The result is
// always that of ContactListRules::filteredContacts, as long as the query
// hears of every change of the store that the list reads: followStore()
// wires that up.
#pragma once

#include "views/contacts/ContactFilters.h"
#include "views/contacts/ContactListRules.h"
#include "views/contacts/ContactSortKeyCache.h"

#include <QList>
#include <QString>
#include <optional>
#include <vector>

class QObject;

namespace qm {

class Contact;
class Event;

class ModelContext;

class ContactListQuery {
public:
    QList<Contact*> run(const Event* event, const ContactFilters& filters, const QString& searchText,
                        ContactSortField field, bool ascending);

    // Hears of the store's changes for as long as owner lives; call before
    // anything else that re-runs the list on them is connected.
    void followStore(ModelContext& context, QObject* owner);
    // A write to a property of a contact: the order is made again, and its
    // texts and keys when the property is one of them.
    void contactWritten(const Contact* contact, int property);
    // Any other change the list reads (contacts inserted or deleted, notes,
    // the event): the order is made again.
    void storeChanged();

private:
    void sortAll();
    void filter();
    void search(const QString& searchText);

    ContactSortKeyCache keys_;

    // The event's contacts, sorted, and which of them tie with the next.
    const Event* event_ = nullptr;
    ContactSortField field_ = ContactSortField::name;
    bool ascending_ = true;
    bool sortedValid_ = false;
    QList<Contact*> sorted_;
    std::vector<bool> tiedWithNext_;

    // Those that pass the flags, and their search texts once a search asked
    // for them.
    ContactFilters filters_;
    bool passingValid_ = false;
    std::vector<Contact*> passing_;
    std::vector<QString> searchTexts_;

    // The positions in passing_ of those that match query_, the folded
    // search text ("" for none).
    std::optional<QString> query_;
    std::vector<qsizetype> hits_;
};

} // namespace qm
