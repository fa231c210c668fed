/*
 * Draws a tier as a letter on a filled circle. setTier stores the value and adjusts visibility and
 * size; painting then asks styleFor for the text and colours.
 */
#include "views/kit/TierBadge.h"

#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"

#include <QPainter>

namespace qm {

TierBadge::Style TierBadge::styleFor(const QString& tier)
{
    // Upper-casing first makes "a" and "A" look the same. Text other than A, B or C still shows as
    // given, upper-cased, in the faintest style.
    const QString up = tier.toUpper();
    if (up == QLatin1String("A")) return { up, BrandColor::surface(), BrandColor::accent() };
    if (up == QLatin1String("B")) return { up, BrandColor::textPrimary(), BrandColor::fillSecondary() };
    if (up == QLatin1String("C"))
        return { up, withOpacity(BrandColor::textPrimary(), 0.7), withOpacity(BrandColor::iconMuted(), 0.6) };
    return { up, withOpacity(BrandColor::textPrimary(), 0.5), withOpacity(BrandColor::textSecondary(), 0.3) };
}

TierBadge::TierBadge(const std::optional<QString>& tier, QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(makeBrandFont(13, BrandWeight::Semibold));
    setTier(tier);
}

void TierBadge::setTier(const std::optional<QString>& tier)
{
    // Stored first, because sizeHint reads it for the fixed size below: 28 by 28 with a tier, 0 by
    // 0 without.
    tier_ = tier;
    setVisible(tier.has_value());
    setFixedSize(sizeHint());
    update();
}

QSize TierBadge::sizeHint() const { return tier_ ? QSize(28, 28) : QSize(0, 0); }

void TierBadge::paintEvent(QPaintEvent*)
{
    if (!tier_) return;
    const Style s = styleFor(*tier_);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(s.fill);
    p.drawEllipse(QRectF(0, 0, 28, 28));
    p.setPen(s.letter);
    p.setFont(font());
    p.drawText(QRect(0, 0, 28, 28), Qt::AlignCenter, s.text);
}

} // namespace qm
