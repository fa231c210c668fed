/*
 * Turns a contact into a dot colour and an action text through ActivityFeed, then paints both
 * within whatever width the column has. The full text is kept and shortened only when painted, so
 * widening the column brings it back.
 */
#include "views/dashboards/ActivityActionCell.h"

#include "views/dashboards/ActivityFeed.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"

#include <QPainter>

namespace qm {

namespace {
constexpr int dotSide = 6;
constexpr int gap = 6;
} // namespace

ActivityActionCell::ActivityActionCell(Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), alignment_(alignment), dot_(BrandColor::fillSecondary())
{
    // Set on the widget so that fontMetrics() measures with the font the painter uses.
    setFont(BrandFont::bodyRegular());
    // Its column gives the width; the texts never widen it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ActivityActionCell::setContact(const Contact* contact)
{
    const QColor dot = ActivityFeed::isMet(contact) ? BrandColor::accent() : BrandColor::fillSecondary();
    const QString text = ActivityFeed::actionLabel(contact);
    // Refreshing a table with unchanged contacts costs no repaint. A new layout is requested only
    // for a new text, since the dot's colour does not affect the size.
    if (dot == dot_ && text == text_) return;
    dot_ = dot;
    if (text != text_) {
        text_ = text;
        setAccessibleName(text);
        updateGeometry();
    }
    update();
}

QString ActivityActionCell::shownText() const
{
    return fontMetrics().elidedText(text_, Qt::ElideRight, std::max(0, width() - dotSide - gap));
}

QSize ActivityActionCell::sizeHint() const
{
    return { dotSide + gap + fontMetrics().horizontalAdvance(text_), fontMetrics().height() };
}

QSize ActivityActionCell::minimumSizeHint() const { return { dotSide, fontMetrics().height() }; }

void ActivityActionCell::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QString shown = shownText();
    const int content = dotSide + gap + fontMetrics().horizontalAdvance(shown);
    // Centres the dot and the shortened text as one group: in a width of 100 a text of 40 makes
    // 52, which starts at 24.
    const int x = (alignment_ & Qt::AlignHCenter) ? std::max(0, (width() - content) / 2) : 0;
    p.setPen(Qt::NoPen);
    p.setBrush(dot_);
    p.drawEllipse(QRectF(x, (height() - dotSide) / 2.0, dotSide, dotSide));
    p.setPen(BrandColor::textPrimary());
    p.drawText(QRect(x + dotSide + gap, 0, width() - x - dotSide - gap, height()), Qt::AlignLeft | Qt::AlignVCenter,
               shown);
}

} // namespace qm
