/*
 * Stacks two plain labels, a caption above its value, and lets both texts be replaced later
 * without rebuilding the widget.
 */
#include "views/kit/CompanyFactItem.h"

#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/PlainLabel.h"

#include <QLabel>
#include <QVBoxLayout>

namespace qm {

CompanyFactItem::CompanyFactItem(const QString& label, const QString& value, QWidget* parent) : QWidget(parent)
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(1);
    label_ = plainLabel(label, BrandFont::caption(), BrandColor::textTertiary(), this);
    value_ = plainLabel(value, BrandFont::bodyRegular(), BrandColor::textPrimary(), this);
    // A long value wraps onto further lines, and the mouse can select it for copying.
    value_->setWordWrap(true);
    value_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->addWidget(label_);
    v->addWidget(value_);
}

void CompanyFactItem::setFact(const QString& label, const QString& value)
{
    // Each label is set only when its own text differs, so repeating the same fact leaves both
    // untouched.
    if (label_->text() != label) label_->setText(label);
    if (value_->text() != value) value_->setText(value);
}

} // namespace qm
