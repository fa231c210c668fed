/*
 * Paints a tool button as nothing but its icon. The constructors set the icon and icon size, which
 * drive both the size hint and the centred target in paintEvent. The focus handlers record how
 * focus arrived, and painting reads that flag to decide on the ring.
 */
#include "views/kit/SymbolButton.h"

#include "views/kit/BrandColor.h"
#include "views/kit/SystemSymbol.h"

#include <QFocusEvent>
#include <QPainter>

namespace qm {

namespace {
constexpr int margin = 2; // room for the focus ring
}

SymbolButton::SymbolButton(QWidget* parent) : QToolButton(parent)
{
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
}

SymbolButton::SymbolButton(Symbol symbol, const QColor& color, int side, QWidget* parent) : SymbolButton(parent)
{
    symbol_ = symbol;
    setIconSize(QSize(side, side));
    setIcon(symbolIcon(symbol, color, side));
}

QSize SymbolButton::sizeHint() const { return iconSize() + QSize(2 * margin, 2 * margin); }

void SymbolButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QSize side = iconSize();
    const QRect target(QPoint((width() - side.width()) / 2, (height() - side.height()) / 2), side);
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    if (isDown()) p.setOpacity(0.6);
    // The icon picks its pixmap from the enabled and checked states; the pressed state shows only
    // as the lower opacity set above.
    icon().paint(&p, target, Qt::AlignCenter, mode, isChecked() ? QIcon::On : QIcon::Off);
    p.setOpacity(1);
    if (hasFocus() && keyboardFocus_) {
        p.setPen(QPen(BrandColor::accent(), 1));
        p.setBrush(Qt::NoBrush);
        // The half-pixel inset keeps the one-pixel pen inside the widget, so its outer edge is not
        // clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
}

void SymbolButton::focusInEvent(QFocusEvent* e)
{
    const Qt::FocusReason r = e->reason();
    // Recorded before the base handler runs, since that handler asks for the repaint that reads
    // the flag.
    keyboardFocus_ = r == Qt::TabFocusReason || r == Qt::BacktabFocusReason || r == Qt::ShortcutFocusReason;
    QToolButton::focusInEvent(e);
}

void SymbolButton::focusOutEvent(QFocusEvent* e)
{
    keyboardFocus_ = false;
    QToolButton::focusOutEvent(e);
}

} // namespace qm
