#include "views/contacts/ContactSortKeyCache.h"

#include <QLocale>

namespace qm {

ContactSortKeyCache::ContactSortKeyCache() : collator_(QLocale{})
{
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
}

QCollatorSortKey ContactSortKeyCache::key(const Contact* contact, int column, const QString& text)
{
    QHash<const Contact*, Entry>& entries = entries_[column];
    auto it = entries.find(contact);
    if (it != entries.end() && it->text == text) return it->key;
    QCollatorSortKey k = collator_.sortKey(text.toCaseFolded());
    if (it != entries.end()) it->key = k, it->text = text;
    else entries.insert(contact, Entry{ text, k });
    return k;
}

QString ContactSortKeyCache::folded(const Contact* contact, const QString& text)
{
    auto it = folded_.find(contact);
    if (it != folded_.end() && it->first == text) return it->second;
    const QString f = text.normalized(QString::NormalizationForm_C).toLower();
    folded_.insert(contact, { text, f });
    return f;
}

} // namespace qm
