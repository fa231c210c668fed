/*
 * Sets up a column without margins, 12 between its entries, and puts the header in first, so that
 * whatever a subclass adds lands beneath it.
 */
#include "views/contacts/EditableContactSection.h"

#include "views/contacts/ContactSectionHeader.h"

#include <QVBoxLayout>

namespace qm {

EditableContactSection::EditableContactSection(const QString& title, Symbol symbol, QWidget* parent)
    : QWidget(parent)
{
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(12);
    header_ = new ContactSectionHeader(title, symbol, this);
    column_->addWidget(header_);
}

} // namespace qm
