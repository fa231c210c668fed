/*
 * Draws a rounded push button entirely by hand, with an optional symbol and a title centred as one
 * group. The style fixed at construction selects the colours and whether the button stretches
 * horizontally. sizeHint and paintEvent measure the same shown text with the same spacing
 * constants, so a change to one must be matched in the other or the title no longer fits.
 */
#include "views/kit/BrandButton.h"
#include "views/kit/ButtonText.h"

#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/SystemSymbol.h"

#include <QPainter>
#include <QPainterPath>

namespace qm {

namespace {
constexpr int padH = 14, padV = 8, gap = 6, symbolW = 14;
}

BrandButton::BrandButton(const QString& titleKey, std::optional<Symbol> icon, Style style,
                         std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), style_(style), icon_(icon)
{
    setText(noMnemonic(titleKey));
    setFont(makeBrandFont(13, BrandWeight::Semibold));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(style == Style::Primary ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [action] {
        // An empty action is allowed; clicked is still emitted for other listeners.
        if (action) action();
    });
}

QColor BrandButton::foregroundColor() const
{
    return style_ == Style::Secondary ? BrandColor::accent() : BrandColor::surface();
}

QColor BrandButton::fillColor() const
{
    switch (style_) {
    case Style::Primary: return BrandColor::accent();
    case Style::Secondary: return Qt::transparent;
    case Style::Destructive: return BrandColor::danger();
    }
    return Qt::transparent;
}

QSize BrandButton::sizeHint() const
{
    const QFontMetrics fm(font());
    int w = fm.horizontalAdvance(shownText(text()));
    if (icon_) w += symbolW + gap;
    // With a symbol, a title 60 wide and 16 high gives 60 + 20 + 28 = 108 by 32.
    return { w + 2 * padH, fm.height() + 2 * padV };
}

void BrandButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    p.setClipPath(shape);
    p.fillPath(shape, fillColor());
    if (style_ == Style::Secondary) {
        // The half-pixel inset keeps the one-pixel outline wholly inside the clipped shape.
        p.setPen(QPen(withOpacity(BrandColor::accent(), 0.4), 1));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
    if (isDown()) p.fillPath(shape, QColor(0, 0, 0, 30));

    const int iconW = icon_ ? symbolW + gap : 0;
    const QString shown = shownText(text());
    const int textW = QFontMetrics(font()).horizontalAdvance(shown);
    // At a width of 108 with a symbol and a 60 wide title, the group starts at (108 - 20 - 60) / 2
    // = 14.
    int x = (width() - iconW - textW) / 2;
    p.setPen(foregroundColor());
    if (icon_) {
        paintSymbol(p, QRectF(x, (height() - symbolW) / 2.0, symbolW, symbolW), *icon_, foregroundColor());
        x += iconW;
    }
    p.setFont(font());
    p.drawText(QRect(x, 0, textW + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    // Painted last so that the pale veil dims the fill, symbol and title together.
    if (!isEnabled()) p.fillPath(shape, QColor(255, 255, 255, 110));
}

} // namespace qm
