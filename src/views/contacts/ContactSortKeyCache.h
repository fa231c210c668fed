// What the contact list works out from each contact's texts and keeps
// between runs: the collation keys of the full name and the company, the
// places of those among the contacts sorted (so that a sort compares whole
// numbers), and the folded search text. An entry lasts until forget() is
// called for its contact; the owner calls it on every write to the texts of
// a contact (first and last name, company, title, e-mail).
#pragma once

#include <QCollator>
#include <QCollatorSortKey>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

namespace qm {

class Contact;

class ContactSortKeyCache {
public:
    ContactSortKeyCache();

    enum class Column { name, company };
    // The collation key of the contact's full name or company
    // (case-insensitive, current locale).
    QCollatorSortKey key(const Contact& contact, Column column);
    // The place of each contact's full name or company in collation order
    // among these contacts, in their order: equal texts share a place. Places
    // are only comparable within one call.
    std::vector<int> ranks(const QList<const Contact*>& contacts, Column column);
    const QCollator& collator() const { return collator_; }

    // Separates the four searched texts in searchText(); no typed query
    // holds it.
    static constexpr char16_t searchSeparator = 0x1F;
    // The full name, company, title and e-mail, joined by searchSeparator,
    // canonically composed and lower-cased.
    QString searchText(const Contact& contact);
    // The same, made afresh.
    static QString searchTextOf(const Contact& contact);

    void forget(const Contact* contact);
    void clear() { entries_.clear(); }

private:
    struct Entry {
        std::optional<QCollatorSortKey> keys[2];
        // A place is valid while its ranking is the column's latest.
        int rank[2] = { 0, 0 };
        quint64 ranking[2] = { 0, 0 };
        std::optional<QString> searchText;
    };
    QCollator collator_;
    QHash<const Contact*, Entry> entries_;
    quint64 latestRanking_[2] = { 0, 0 };
};

} // namespace qm
