#include "views/contacts/ContactListQuery.h"

#include "model/Contact.h"
#include "model/ContactNote.h"
#include "model/Event.h"
#include "platform/store/ModelContext.h"

namespace qm {

QList<Contact*> ContactListQuery::run(const Event* event, const ContactFilters& filters, const QString& searchText,
                                      ContactSortField field, bool ascending)
{
    if (sortedValid_ && event == event_ && field == field_ && ascending != ascending_ &&
        ContactListRules::directionReverses(field)) {
        ascending_ = ascending;
        sorted_ = ContactListRules::reversedRuns(sorted_, &tiedWithNext_);
        passingValid_ = false;
    } else if (!sortedValid_ || event != event_ || field != field_ || ascending != ascending_) {
        event_ = event;
        field_ = field;
        ascending_ = ascending;
        sortAll();
    }
    if (!passingValid_ || !(filters == filters_)) {
        filters_ = filters;
        filter();
    }
    search(searchText);
    QList<Contact*> out;
    out.reserve(qsizetype(hits_.size()));
    for (qsizetype i : hits_)
        if (Contact* c = passing_[size_t(i)]; !c->isDeleted()) out.append(c); // deleted since the last change
    return out;
}

void ContactListQuery::followStore(ModelContext& context, QObject* owner)
{
    // Writes are heard at once, so that a run before the next turn of the
    // event loop sees them; inserts and deletes on the next turn.
    QObject::connect(&context, &ModelContext::recordChanged, owner, [this](Record* r, int property) {
        const EntityDescription* type = &r->entityDescription();
        if (type == &Contact::entity()) contactWritten(static_cast<Contact*>(r), property);
        else if (type == &ContactNote::entity() || type == &Event::entity()) storeChanged();
    });
    QObject::connect(&context, &ModelContext::entitiesChanged, owner, [this](const QSet<QString>& names) {
        if (names.contains(Contact::entity().name) || names.contains(ContactNote::entity().name) ||
            names.contains(Event::entity().name))
            storeChanged();
    });
}

void ContactListQuery::contactWritten(const Contact* contact, int property)
{
    // The texts the keys and the search text are made of (the full name is
    // made of the first and last name).
    switch (property) {
    case Contact::P_firstName:
    case Contact::P_lastName:
    case Contact::P_company:
    case Contact::P_title:
    case Contact::P_email: keys_.forget(contact); break;
    default: break;
    }
    storeChanged();
}

void ContactListQuery::storeChanged() { sortedValid_ = false; }

void ContactListQuery::sortAll()
{
    sorted_.clear();
    tiedWithNext_.clear();
    if (event_ && !event_->isDeleted()) {
        QList<Contact*> live;
        for (Contact* c : event_->contacts())
            if (c && !c->isDeleted()) live.append(c);
        sorted_ = ContactListRules::sorted(live, field_, ascending_, &keys_, &tiedWithNext_);
    }
    sortedValid_ = true;
    passingValid_ = false;
}

void ContactListQuery::filter()
{
    passing_.clear();
    searchTexts_.clear();
    for (Contact* c : sorted_)
        if (ContactListRules::passesFilters(*c, filters_)) passing_.push_back(c);
    passingValid_ = true;
    query_.reset();
}

void ContactListQuery::search(const QString& searchText)
{
    const QString query = ContactListRules::searchQuery(searchText);
    // A text that holds the last one can only match among its hits.
    const bool narrows = query_ && query.contains(*query_);
    if (query_ && query == *query_) return;
    std::vector<qsizetype> from;
    if (narrows) {
        from.swap(hits_);
    } else {
        from.resize(passing_.size());
        for (size_t i = 0; i < from.size(); ++i) from[i] = qsizetype(i);
    }
    hits_.clear();
    hits_.reserve(from.size());
    if (query.isEmpty()) {
        hits_ = std::move(from);
    } else if (query.contains(QChar(ContactSortKeyCache::searchSeparator))) {
        for (qsizetype i : from)
            if (ContactListRules::matchesSearch(*passing_[size_t(i)], query)) hits_.push_back(i);
    } else {
        if (searchTexts_.empty())
            for (const Contact* c : passing_) searchTexts_.push_back(keys_.searchText(*c));
        for (qsizetype i : from)
            if (searchTexts_[size_t(i)].contains(query)) hits_.push_back(i);
    }
    query_ = query;
}

} // namespace qm
