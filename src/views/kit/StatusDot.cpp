/*
 * Paints one antialiased disc that fills a fixed square, and repaints it when its colour is set.
 */
#include "views/kit/StatusDot.h"

#include <QPainter>

namespace qm {

StatusDot::StatusDot(int diameter, const QColor& color, QWidget* parent) : QWidget(parent), color_(color)
{
    setFixedSize(diameter, diameter);
}

void StatusDot::setColor(const QColor& color)
{
    color_ = color;
    update();
}

void StatusDot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Without an outline, the disc is the fill colour alone.
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    p.drawEllipse(rect());
}

} // namespace qm
