/*
 * Draws a row of stars and turns clicks and keys into a rating. Both inputs end in choose(), which
 * clamps to 1 to 5, stores through setRating() and then emits chosen(); setRating() alone repaints
 * and notifies assistive technology without that signal. Painting and hit testing share
 * starRect(), so what is drawn and what is clickable stay in step.
 */
#include "views/kit/RatingControl.h"

#include "views/kit/Accessibility.h"
#include "views/kit/BrandColor.h"
#include "views/kit/SystemSymbol.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace qm {

namespace {
constexpr double starGap = 4;
}

RatingControl::RatingControl(double starSize, QWidget* parent) : QWidget(parent), starSize_(starSize)
{
    installAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QCoreApplication::translate("qm::RatingControl", "Rating"));
}

QString RatingControl::valueText(std::optional<int> stars)
{
    if (!stars) return QCoreApplication::translate("qm::RatingControl", "No rating");
    return QCoreApplication::translate("qm::RatingControl", "%1 of %2 stars").arg(*stars).arg(maximum);
}

void RatingControl::setRating(std::optional<int> stars)
{
    // Zero is kept as a rating distinct from none, though both draw no filled star.
    if (stars) stars = qBound(0, *stars, maximum);
    if (stars == rating_) return;
    rating_ = stars;
    update();
    QAccessibleValueChangeEvent event(this, rating_.value_or(0));
    QAccessible::updateAccessibility(&event);
}

void RatingControl::choose(int stars)
{
    if (!isEnabled()) return;
    stars = qBound(1, stars, maximum);
    // Stored before the signal, so a slot that reads rating() sees the new value. The signal goes
    // out even when the rating stays the same, as with Right at 5.
    setRating(stars);
    Q_EMIT chosen(stars);
}

QSize RatingControl::sizeHint() const
{
    const int side = int(std::ceil(starSize_ + 4));
    // With a star size of 16, side is 20: 5 * 20 + 4 * 4 + 4 gives a width of 120, and the height
    // is 24. The extra 4 leaves 2 on each edge for the focus frame.
    return { int(std::ceil(maximum * side + (maximum - 1) * starGap)) + 4, side + 4 };
}

QRectF RatingControl::starRect(int star) const
{
    const double side = starSize_ + 4;
    return { 2 + (star - 1) * (side + starGap), (height() - side) / 2.0, side, side };
}

int RatingControl::starAt(const QPoint& point) const
{
    // Each star's area grows by half the gap, so neighbours meet and no click falls between them.
    // At size 16, star 1 covers x from 0 to 24 and star 2 from 24 to 48; on the shared edge the
    // lower star wins.
    for (int n = 1; n <= maximum; ++n)
        if (starRect(n).adjusted(-starGap / 2, -2, starGap / 2, 2).contains(point)) return n;
    return 0;
}

void RatingControl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int filled = rating_.value_or(0);
    for (int n = 1; n <= maximum; ++n) {
        const bool on = n <= filled;
        paintSymbol(p, starRect(n).adjusted(2, 2, -2, -2), on ? Symbol::starFill : Symbol::star,
                    on ? BrandColor::warning() : BrandColor::textSecondary());
    }
    if (hasFocus()) {
        p.setPen(QPen(BrandColor::accent(), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
    }
}

void RatingControl::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        if (const int n = starAt(e->position().toPoint())) {
            choose(n);
            return;
        }
    QWidget::mousePressEvent(e);
}

void RatingControl::keyPressEvent(QKeyEvent* e)
{
    const int now = rating_.value_or(0);
    switch (e->key()) {
    case Qt::Key_Right:
    case Qt::Key_Plus:
        choose(now + 1);
        return;
    case Qt::Key_Left:
    case Qt::Key_Minus:
        // Stepping down stops at 1 because choose() clamps, so the keyboard cannot clear a rating;
        // from no rating, Left also gives 1.
        choose(now - 1);
        return;
    default:
        break;
    }
    // Digits with Control go on to the base class, which leaves such shortcuts to others.
    if (e->key() >= Qt::Key_1 && e->key() < Qt::Key_1 + maximum && !(e->modifiers() & Qt::ControlModifier)) {
        choose(e->key() - Qt::Key_0);
        return;
    }
    QWidget::keyPressEvent(e);
}

} // namespace qm
