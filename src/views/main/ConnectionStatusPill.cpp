/*
 * Draws a capsule around an iPhone symbol and a dot that follows the link state. The constructor
 * builds the children and ends in setPairingState(), where a state becomes a dot colour and a
 * tooltip.
 */
#include "views/main/ConnectionStatusPill.h"

#include "views/kit/BrandColor.h"
#include "views/main/ConnectionStatusAppearance.h"
#include "views/kit/StatusDot.h"
#include "views/kit/SystemSymbol.h"

#include <QHBoxLayout>
#include <QPainter>

namespace qm {


ConnectionStatusPill::ConnectionStatusPill(LinkState pairingState, QWidget* parent)
    : QWidget(parent), state_(pairingState)
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(8, 4, 8, 4);
    indicator_ = new QWidget(this);
    auto* row = new QHBoxLayout(indicator_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    row->addWidget(new SystemSymbol(Symbol::iphone, 12, BrandColor::textSecondary(), indicator_));
    dot_ = new StatusDot(7, QColor(), indicator_);
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    outer->addWidget(indicator_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The dot was made with an invalid QColor and gets its first real one here, so this call must
    // come after dot_ and indicator_ exist.
    setPairingState(pairingState);
}

void ConnectionStatusPill::setPairingState(LinkState state)
{
    state_ = state;
    const auto look = ConnectionStatusAppearance::forState(state);
    dot_->setColor(look.dotColor);
    indicator_->setToolTip(look.tooltip);
    update();
    dot_->update();
}

QColor ConnectionStatusPill::dotColor() const { return dot_->color(); }

void ConnectionStatusPill::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(BrandColor::border(), 0.5));
    p.setBrush(BrandColor::surface());
    // Inset by half the 0.5 pen, so the outline is not clipped at the widget's edge: a height of
    // 24 gives 23.5 and a corner radius of 11.75.
    const QRectF r = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
}

} // namespace qm
