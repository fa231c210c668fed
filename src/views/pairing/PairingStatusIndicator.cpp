/*
 * Shows the dot colour and caption that PairingWindowRules picks for a link state, cutting the
 * caption to one line.
 */
#include "views/pairing/PairingStatusIndicator.h"

#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/StatusDot.h"
#include "views/pairing/PairingWindowRules.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>

namespace qm {

PairingStatusIndicator::PairingStatusIndicator(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    dot_ = new StatusDot(8, Qt::gray, this);
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    caption_ = plainLabel(QString(), BrandFont::footnote(), BrandColor::textSecondary(), this);
    caption_->setWordWrap(false);
    // This maximum is also the width setState() cuts the caption to, so changing it here changes
    // both.
    caption_->setMaximumWidth(220);
    row->addWidget(caption_, 0, Qt::AlignVCenter);
    setState(LinkState::Unpaired, std::nullopt);
}

// The label may hold a shortened text, so the full caption is kept in fullCaption_ for caption()
// and given to both accessible names; a screen reader gets the whole peer name.
void PairingStatusIndicator::setState(LinkState state, const std::optional<QString>& peerName)
{
    const PairingWindowRules::Indicator look = PairingWindowRules::indicator(state, peerName);
    dot_->setColor(look.dot);
    fullCaption_ = look.caption;
    // One line: a long name is cut at its end.
    caption_->setText(caption_->fontMetrics().elidedText(look.caption, Qt::ElideRight, caption_->maximumWidth()));
    caption_->setAccessibleName(look.caption);
    setAccessibleName(look.caption);
}

QColor PairingStatusIndicator::dotColor() const { return dot_->color(); }
QString PairingStatusIndicator::caption() const { return fullCaption_; }

} // namespace qm
