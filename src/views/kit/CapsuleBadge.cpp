/*
 * Paints a label as a filled and outlined capsule, replacing QLabel's own painting while still
 * using its text, font and margins. The colours come from setColors, which stores them for the
 * next paint.
 */
#include "views/kit/CapsuleBadge.h"

#include <QPainter>
#include <QPainterPath>

namespace qm {

CapsuleBadge::CapsuleBadge(const QFont& font, int paddingH, int paddingV, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setFont(font);
    setAlignment(Qt::AlignCenter);
    setContentsMargins(paddingH, paddingV, paddingH, paddingV);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
}

void CapsuleBadge::setColors(const QColor& text, const QColor& fill, const QColor& outline)
{
    text_ = text;
    fill_ = fill;
    outline_ = outline;
    // The palette's text colour is kept equal to the painted one, for code that reads the palette.
    QPalette p = palette();
    p.setColor(QPalette::WindowText, text);
    setPalette(p);
    update();
}

void CapsuleBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    const double radius = r.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(r, radius, radius);
    if (fill_.alpha() > 0) p.fillPath(capsule, fill_);
    if (outline_.alpha() > 0) {
        // A one-wide pen straddles its path, so a half-unit inset keeps the whole stroke inside
        // the widget: a height of 20 leaves an outline 19 high with radius 9.5.
        const QRectF inside = r.adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(outline_, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(inside, inside.height() / 2, inside.height() / 2);
    }
    p.setPen(text_);
    p.setFont(font());
    p.drawText(contentsRect(), Qt::AlignCenter, text());
}

} // namespace qm
