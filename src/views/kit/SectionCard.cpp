/*
 * Stacks an optional header row and the content in one vertical layout, and paints a rounded,
 * bordered surface behind them. The layout is kept so that callers can append to it after
 * construction.
 */
#include "views/kit/SectionCard.h"

#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/SystemSymbol.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace qm {

SectionCard::SectionCard(const std::optional<QString>& title, std::optional<Symbol> icon, QWidget* content,
                         QWidget* parent)
    : QFrame(parent)
{
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(16, 16, 16, 16);
    layout_->setSpacing(12);
    layout_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    if (title) {
        auto* header = new QHBoxLayout;
        header->setSpacing(6);
        // The symbol belongs to the header, so an icon given without a title is not shown.
        if (icon) header->addWidget(new SystemSymbol(*icon, 13, BrandColor::textSecondary(), this));
        title_ = plainLabel(*title, BrandFont::sectionTitle(), BrandColor::textPrimary(), this);
        header->addWidget(title_);
        header->addStretch(1);
        layout_->addLayout(header);
    }
    // Adding the widget to the layout makes it a child of the card, which then deletes it.
    if (content) layout_->addWidget(content);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void SectionCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(BrandColor::border(), 0.5));
    p.setBrush(BrandColor::surface());
    // Inset by half the pen width, so the 0.5 border is not clipped at the widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 10, 10);
}

} // namespace qm
