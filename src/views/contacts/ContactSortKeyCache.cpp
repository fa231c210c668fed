#include "views/contacts/ContactSortKeyCache.h"

#include "model/Contact.h"

#include <QLocale>

namespace qm {

ContactSortKeyCache::ContactSortKeyCache() : collator_(QLocale{})
{
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
}

QCollatorSortKey ContactSortKeyCache::key(const Contact& contact, Column column)
{
    Entry& e = entries_[&contact];
    std::optional<QCollatorSortKey>& k = column == Column::name ? e.name : e.company;
    if (!k) k = collator_.sortKey((column == Column::name ? contact.fullName() : contact.company()).toCaseFolded());
    return *k;
}

QString ContactSortKeyCache::searchText(const Contact& contact)
{
    Entry& e = entries_[&contact];
    if (!e.searchText) {
        const QChar sep(searchSeparator);
        const QString joined = contact.fullName() + sep + contact.company() + sep + contact.title().value_or(QString()) +
                               sep + contact.email().value_or(QString());
        e.searchText = joined.normalized(QString::NormalizationForm_C).toLower();
    }
    return *e.searchText;
}

void ContactSortKeyCache::forget(const Contact* contact) { entries_.remove(contact); }

} // namespace qm
