/*
 * Computes sort keys, places and search texts on first demand and keeps them in one entry per
 * contact, found by the contact's address. Nothing here notices a changed text or a deleted
 * contact; the entry stays until forget() or clear() drops it.
 */
#include "views/contacts/ContactSortKeyCache.h"

#include "model/Contact.h"

#include <QLocale>

namespace qm {

// The default locale is taken once, here, so a later change of it does not reach the collator or
// the keys.
ContactSortKeyCache::ContactSortKeyCache() : collator_(QLocale{})
{
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
}

QCollatorSortKey ContactSortKeyCache::key(const Contact& contact, Column column)
{
    std::optional<QCollatorSortKey>& k = entries_[&contact].keys[int(column)];
    if (!k) k = collator_.sortKey((column == Column::name ? contact.fullName() : contact.company()).toCaseFolded());
    return *k;
}

std::vector<int> ContactSortKeyCache::ranks(const QList<const Contact*>& contacts, Column column)
{
    const int col = int(column);
    const size_t n = size_t(contacts.size());
    std::vector<int> out(n);
    // The places of the latest ranking serve while it holds every contact.
    bool complete = latestRanking_[col] != 0;
    // The loop runs to its end even once complete is false, as it also creates the missing entries
    // that the second part looks up. A new entry has ranking 0, so a single new contact forces a
    // fresh ranking. A subset of the ranked contacts keeps its old places, which may have gaps but
    // are in order.
    for (size_t i = 0; i < n; ++i) {
        const Entry& e = entries_[contacts[qsizetype(i)]];
        complete = complete && e.ranking[col] == latestRanking_[col];
        out[i] = e.rank[col];
    }
    if (complete) return out;

    // Rank them all anew. Every entry exists now and nothing is inserted
    // below, so the pointers to them hold.
    std::vector<Entry*> entries(n);
    for (size_t i = 0; i < n; ++i) entries[i] = &entries_.find(contacts[qsizetype(i)]).value();
    // Raising the number makes all earlier places of this column stale at once, those of contacts
    // outside this list included. The other column is untouched.
    const quint64 ranking = ++latestRanking_[col];
    std::vector<QCollatorSortKey> keys;
    keys.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        std::optional<QCollatorSortKey>& k = entries[i]->keys[col];
        if (!k) {
            const Contact& c = *contacts[qsizetype(i)];
            k = collator_.sortKey((column == Column::name ? c.fullName() : c.company()).toCaseFolded());
        }
        keys.push_back(*k);
    }
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    // Sorts indexes, so keys stays in the callers' order. Equal keys may land either way round,
    // which does no harm as they share a place.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a].compare(keys[b]) < 0; });
    int place = 0;
    for (size_t j = 0; j < n; ++j) {
        // The place rises only where the key changes: sorted keys a, b, b, c get 0, 1, 1, 2.
        if (j > 0 && keys[order[j - 1]].compare(keys[order[j]]) != 0) ++place;
        Entry& e = *entries[order[j]];
        e.rank[col] = place;
        e.ranking[col] = ranking;
        out[order[j]] = place;
    }
    return out;
}

QString ContactSortKeyCache::searchText(const Contact& contact)
{
    Entry& e = entries_[&contact];
    if (!e.searchText) e.searchText = searchTextOf(contact);
    return *e.searchText;
}

QString ContactSortKeyCache::searchTextOf(const Contact& contact)
{
    // The separator keeps a match from running across two fields. A missing title or e-mail leaves
    // its field empty, so there are three separators in any case.
    const QChar sep(searchSeparator);
    const QString joined = contact.fullName() + sep + contact.company() + sep + contact.title().value_or(QString()) +
                           sep + contact.email().value_or(QString());
    return joined.normalized(QString::NormalizationForm_C).toLower();
}

void ContactSortKeyCache::forget(const Contact* contact) { entries_.remove(contact); }

} // namespace qm
