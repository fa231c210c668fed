// The collation keys of contact names and companies and the folded search
// texts, kept between runs of one list so that a change of filter, search or
// sort does not make them all again.
#pragma once

#include <QCollator>
#include <QCollatorSortKey>
#include <QHash>
#include <QString>

class Contact;

namespace qm {

class ContactSortKeyCache {
public:
    ContactSortKeyCache();
    // The key of text for this contact and column (0 name, 1 company).
    QCollatorSortKey key(const Contact* contact, int column, const QString& text);
    const QCollator& collator() const { return collator_; }
    // The composed, lower-cased form of a search text of this contact.
    QString folded(const Contact* contact, const QString& text);

private:
    struct Entry {
        QString text;
        QCollatorSortKey key;
    };
    QCollator collator_;
    QHash<const Contact*, Entry> entries_[2];
    QHash<const Contact*, QPair<QString, QString>> folded_;
};

} // namespace qm
