/*
 * Lays out a section's title and its edit button. The button's checked state is the only record of
 * the edit mode: a click and setEditing() both change it, and its toggled signal then swaps the
 * caption and emits editingChanged.
 */
#include "views/contacts/ContactSectionHeader.h"

#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/SystemSymbol.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace qm {

ContactSectionHeader::ContactSectionHeader(const QString& title, Symbol symbol, QWidget* parent)
    : QWidget(parent)
{
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    const QColor color = BrandColor::textPrimary();
    if (symbol != Symbol::None) h->addWidget(new SystemSymbol(symbol, 18, color, this));
    h->addWidget(plainLabel(title, BrandFont::sectionTitle(), color, this));
    h->addStretch(1);
    edit_ = new QPushButton(tr("Edit"), this);
    edit_->setFlat(true);
    edit_->setCheckable(true);
    edit_->setFont(makeBrandFont(12, BrandWeight::Medium));
    edit_->setStyleSheet(QStringLiteral("QPushButton { color: #2D5F3F; border: none; padding: 0 2px; }"));
    // The section title tells apart the buttons of several sections. This name stays the same
    // while the caption changes to "Done".
    edit_->setAccessibleName(tr("Edit %1").arg(title));
    h->addWidget(edit_);
    connect(edit_, &QPushButton::toggled, this, [this](bool on) {
        edit_->setText(on ? tr("Done") : tr("Edit"));
        Q_EMIT editingChanged(on);
    });
}

bool ContactSectionHeader::isEditing() const { return edit_->isChecked(); }

// Setting the state it already has emits nothing; a real change emits editingChanged before this
// call returns.
void ContactSectionHeader::setEditing(bool editing) { edit_->setChecked(editing); }

} // namespace qm
