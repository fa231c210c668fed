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
#include <utility>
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
    // How many contacts the event had (deleted ones aside) at the last run.
    int liveCount() const { return int(base_.size()); }

    // Hears of the store's changes for as long as owner lives; call before
    // anything else that re-runs the list on them is connected.
    void followStore(ModelContext& context, QObject* owner);
    // A write to a property of a contact: the order is made again, and that
    // contact's sort value, flags, texts and keys.
    void contactWritten(const Contact* contact, int property);
    // Any other change the list reads (contacts inserted or deleted, notes,
    // the event): the event's contacts are read again, and their flags.
    void storeChanged();
    // The last run met a failed read of the store: what it kept (the
    // contacts, their order, values, flags and texts) may rest on answers
    // that were none, so the next run reads and works out everything again.
    void forgetAll();

private:
    void readContacts();
    void applyWrites();
    void sortAll();
    void reverseRuns();
    void filter();
    void search(const QString& searchText);
    void fillSearchBuffer();

    ContactSortKeyCache keys_;

    // The event's contacts (deleted ones aside) in the event's order, and
    // what is kept for each of them between runs, by its place in base_.
    const Event* event_ = nullptr;
    bool baseValid_ = false;
    std::vector<Contact*> base_;
    std::vector<ContactListRules::SortValue> values_; // for valuesField_ and valuesAscending_
    std::vector<bool> valueKnown_;
    ContactSortField valuesField_ = ContactSortField::name;
    bool valuesAscending_ = true;
    // Name, company and plain-name places (ContactListRules::sortPlaces).
    std::vector<qint64> places_[3];
    bool placesValid_[3] = { false, false, false };
    std::vector<unsigned> bits_, bitsKnown_; // ContactListRules::filterBits
    std::vector<std::optional<QString>> searchTexts_;
    // The search texts of base_ side by side, each followed by the
    // separator, which no query that is searched here holds; searchStarts_
    // has where each begins, and the end.
    bool searchBufferValid_ = false;
    QString searchBuffer_;
    std::vector<qsizetype> searchStarts_;
    // Writes heard since the last run.
    std::vector<std::pair<const Contact*, int>> written_;

    // The order: places in base_, and which of them tie with the next.
    ContactSortField field_ = ContactSortField::name;
    bool ascending_ = true;
    bool sortedValid_ = false;
    // Whether sorted_ is base_ sorted by (values_, place in base_) as they
    // stand but for the contacts whose value is to be made again, so that
    // those few can be put in their places instead of sorting all.
    bool sortedByValues_ = false;
    std::vector<int> sorted_;
    std::vector<bool> tiedWithNext_;

    // Those that pass the flags, as places in base_.
    ContactFilters filters_;
    bool passingValid_ = false;
    std::vector<int> passing_;

    // The positions in passing_ of those that match query_, the folded
    // search text ("" for none).
    std::optional<QString> query_;
    std::vector<qsizetype> hits_;
};

} // namespace qm
