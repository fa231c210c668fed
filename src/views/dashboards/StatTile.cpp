/*
 * Stacks a figure over its label and keeps the accessible name in step with it. Counts go through
 * setValue() to setValueText(), which ready-made texts such as money use directly, and setUnread()
 * replaces the figure until the next value is set. The label is read back each time to form the
 * name.
 */
#include "views/dashboards/StatTile.h"

#include "views/dashboards/DashboardParts.h"
#include "views/dashboards/DashboardText.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/UnreadText.h"

#include <QVBoxLayout>

namespace qm {

StatTile::StatTile(const QString& label, bool money, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    value_ = plainLabel(QString(), roundedDigitsFont(28), money ? BrandColor::accent() : BrandColor::textPrimary(),
                        this);
    label_ = plainLabel(label, BrandFont::caption(), BrandColor::textSecondary(), this);
    column->addWidget(value_, 0, Qt::AlignHCenter);
    column->addWidget(label_, 0, Qt::AlignHCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void StatTile::setValue(qint64 value) { setValueText(DashboardText::count(value)); }

void StatTile::setValueText(const QString& text)
{
    if (value_->text() != text) value_->setText(text);
    // Set even when the text is unchanged, because after setUnread() a text equal to its dash
    // would otherwise keep the unread wording.
    setAccessibleName(label_->text() + QStringLiteral(": ") + text);
}

void StatTile::setUnread()
{
    if (value_->text() != UnreadText::figure()) value_->setText(UnreadText::figure());
    setAccessibleName(UnreadText::about(label_->text()));
}

QString StatTile::valueText() const { return value_->text(); }
QString StatTile::label() const { return label_->text(); }

} // namespace qm
