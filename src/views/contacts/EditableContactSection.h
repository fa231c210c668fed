// The frame of a contact card that has its own Edit/Done header (identity,
// meeting context, follow-up plan, intelligence): the header on top and the
// card's content under it, 12 points apart, and the contact it shows.
#pragma once

#include "views/kit/SymbolTable.h"

#include <QWidget>

class QVBoxLayout;

namespace qm {

class Contact;

class ContactSectionHeader;

class EditableContactSection : public QWidget {
    Q_OBJECT
public:
    ContactSectionHeader* header() const { return header_; }

protected:
    // The header has the title and, unless empty, the symbol before it.
    EditableContactSection(const QString& title, Symbol symbol, QWidget* parent);
    // The card's column: the header, then what the card adds.
    QVBoxLayout* column() const { return column_; }

    Contact* contact_ = nullptr;
    ContactSectionHeader* header_;

private:
    QVBoxLayout* column_;
};

} // namespace qm
