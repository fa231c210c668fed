// What the contact list works out from each contact's texts and keeps
// between runs: the collation keys of the full name and the company, and the
// folded search text. An entry lasts until forget() is called for its
// contact; the owner calls it on every write to a contact.
#pragma once

#include <QCollator>
#include <QCollatorSortKey>
#include <QHash>
#include <QString>
#include <optional>

class Contact;

namespace qm {

class ContactSortKeyCache {
public:
    ContactSortKeyCache();

    enum class Column { name, company };
    // The collation key of the contact's full name or company
    // (case-insensitive, current locale).
    QCollatorSortKey key(const Contact& contact, Column column);
    const QCollator& collator() const { return collator_; }

    // Separates the four searched texts in searchText(); no typed query
    // holds it.
    static constexpr char16_t searchSeparator = 0x1F;
    // The full name, company, title and e-mail, joined by searchSeparator,
    // canonically composed and lower-cased.
    QString searchText(const Contact& contact);

    void forget(const Contact* contact);
    void clear() { entries_.clear(); }

private:
    struct Entry {
        std::optional<QCollatorSortKey> name;
        std::optional<QCollatorSortKey> company;
        std::optional<QString> searchText;
    };
    QCollator collator_;
    QHash<const Contact*, Entry> entries_;
};

} // namespace qm
