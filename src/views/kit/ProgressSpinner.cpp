/*
 * Draws a ring at a step that a timer advances, with a repaint asked for at each timeout. Show and
 * hide events start and stop the timer but leave the step alone, so the ring resumes where it
 * stopped.
 */
#include "views/kit/ProgressSpinner.h"

#include "views/kit/Accessibility.h"
#include "views/kit/SpinningIcon.h"

#include <QPainter>
#include <QTimer>

namespace qm {

ProgressSpinner::ProgressSpinner(int side, const QColor& color, QWidget* parent)
    : QWidget(parent), side_(side), color_(color), timer_(new QTimer(this))
{
    installAccessibility();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    timer_->setInterval(SpinningIcon::stepMsec);
    connect(timer_, &QTimer::timeout, this, [this] {
        // Wraps to 0 after the last step, so step_ stays below SpinningIcon::steps.
        step_ = (step_ + 1) % SpinningIcon::steps;
        update();
    });
}

bool ProgressSpinner::isSpinning() const { return timer_->isActive(); }

void ProgressSpinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The ring stays round in an uneven area: 40 by 16 gives a ring of side 16 starting at x 12.
    const int side = std::min(width(), height());
    SpinningIcon::paintRing(p, QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side), step_, color_);
}

void ProgressSpinner::showEvent(QShowEvent*) { timer_->start(); }

void ProgressSpinner::hideEvent(QHideEvent*) { timer_->stop(); }

} // namespace qm
