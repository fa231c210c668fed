/*
 * Animates a button's icon: a timer advances a step counter, and each tick renders that step as a
 * fresh icon through frame() and paintRing(). The object is a child of its button and goes with
 * it.
 */
#include "views/kit/SpinningIcon.h"

#include <QAbstractButton>
#include <QPainter>
#include <QTimer>

namespace qm {

SpinningIcon::SpinningIcon(QAbstractButton* button, const QColor& color, int side)
    : QObject(button), button_(button), color_(color), side_(side), timer_(new QTimer(this))
{
    timer_->setInterval(stepMsec);
    connect(timer_, &QTimer::timeout, this, &SpinningIcon::advance);
}

void SpinningIcon::start()
{
    // A second start while spinning must not throw the ring back to step 0.
    if (timer_->isActive()) return;
    step_ = 0;
    if (button_) button_->setIcon(frame(step_, color_, side_));
    timer_->start();
}

void SpinningIcon::stop() { timer_->stop(); }

bool SpinningIcon::isSpinning() const { return timer_->isActive(); }

void SpinningIcon::advance()
{
    // Twelve steps of 80 ms make one turn in 960 ms.
    step_ = (step_ + 1) % steps;
    if (button_) button_->setIcon(frame(step_, color_, side_));
}

QIcon SpinningIcon::frame(int step, const QColor& color, int side)
{
    QIcon icon;
    // Renders at single and double density so the icon stays sharp on both. The pixel ratio is set
    // only after painting, because the ring is laid out in the image's own pixels.
    for (const int scale : { 1, 2 }) {
        QImage image(side * scale, side * scale, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        paintRing(p, QRectF(image.rect()), step, color);
        p.end();
        image.setDevicePixelRatio(scale);
        // Drawn alike when its button is disabled, as it is while busy.
        const QPixmap pixmap = QPixmap::fromImage(image);
        icon.addPixmap(pixmap, QIcon::Normal);
        icon.addPixmap(pixmap, QIcon::Disabled);
    }
    return icon;
}

void SpinningIcon::paintRing(QPainter& p, const QRectF& rect, int step, const QColor& color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // A 16 pixel square gives a pen of 2; insetting by the full pen keeps the stroke 1 pixel clear
    // of the edge.
    const qreal pen = std::max<qreal>(1.5, rect.width() / 8.0);
    const QRectF ring = rect.adjusted(pen, pen, -pen, -pen);
    QColor faint = color;
    faint.setAlphaF(color.alphaF() * 0.25);
    p.setPen(QPen(faint, pen));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ring);
    // At step 0 the arc runs from 12 to 3 o'clock, at step 3 from 3 to 6 o'clock.
    p.setPen(QPen(color, pen, Qt::SolidLine, Qt::RoundCap));
    // A quarter of the ring, turned clockwise one twelfth per step
    // (Qt counts angles anticlockwise in sixteenths of a degree).
    p.drawArc(ring, (90 - step * 30) * 16, -90 * 16);
    p.restore();
}

} // namespace qm
