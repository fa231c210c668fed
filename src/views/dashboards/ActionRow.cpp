/*
 * Lays a symbol, a title and a chevron over a button, which itself receives the clicks and carries
 * the accessible name.
 */
#include "views/dashboards/ActionRow.h"

#include "views/kit/ButtonText.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/SystemSymbol.h"

#include <QHBoxLayout>
#include <QLabel>

namespace qm {

ActionRow::ActionRow(Symbol icon, const QColor& color, QWidget* parent) : RowButton(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(8);
    auto* symbol = new SystemSymbol(icon, 13, color, this);
    symbol->setFixedWidth(20);
    title_ = plainLabel(QString(), BrandFont::bodyRegular(), BrandColor::textPrimary(), this);
    auto* chevron = new SystemSymbol(Symbol::chevronRight, 10, BrandColor::textSecondary(), this);
    // Without this the children would be the ones under the mouse, and presses on them would not
    // reach the button directly.
    for (QWidget* w : { static_cast<QWidget*>(symbol), static_cast<QWidget*>(title_), static_cast<QWidget*>(chevron) })
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(symbol);
    row->addWidget(title_);
    row->addStretch(1);
    row->addWidget(chevron);
}

void ActionRow::setTitle(const QString& title)
{
    // Compared with the label, which holds the title as given; the button's own text is the
    // noMnemonic form.
    if (title == title_->text()) return;
    setText(noMnemonic(title));
    title_->setText(title);
    setAccessibleName(title);
}

} // namespace qm
