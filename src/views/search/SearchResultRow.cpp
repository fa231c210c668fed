#include "views/search/SearchResultRow.h"

#include "views/kit/Accessibility.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/SystemSymbol.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace qm {

Symbol SearchResultRow::symbolOf(SearchResultCategory category)
{
    switch (category) {
    case SearchResultCategory::contacts: return Symbol::person2Fill;
    case SearchResultCategory::companies: return Symbol::building2Fill;
    case SearchResultCategory::opportunities: return Symbol::target;
    case SearchResultCategory::drafts: return Symbol::envelopeFill;
    case SearchResultCategory::events: return Symbol::calendar;
    }
    return Symbol::None;
}

SearchResultRow::SearchResultRow(const SearchResult& result, bool showEventPill, QWidget* parent)
    : QAbstractButton(parent), result_(result)
{
    setFocusPolicy(Qt::NoFocus);
    setAccessibleRole(this, QAccessible::ListItem);
    setAccessibleSelected(this, false);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(result.primaryText);
    if (result.secondaryText) setAccessibleDescription(*result.secondaryText);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 7, 16, 7);
    row->setSpacing(12);
    auto* icon = new SystemSymbol(symbolOf(result.category), 12, BrandColor::accent(), this);
    icon->setFixedSize(20, 20);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    primary_ = plainLabel(result.primaryText, BrandFont::bodyEmphasis(), BrandColor::textPrimary(), this);
    primary_->setMinimumWidth(1);
    text->addWidget(primary_);
    if (result.secondaryText && !result.secondaryText->isEmpty()) {
        secondary_ = plainLabel(*result.secondaryText, BrandFont::caption(), BrandColor::textSecondary(), this);
        secondary_->setMinimumWidth(1);
        text->addWidget(secondary_);
    }
    row->addLayout(text, 1);
    row->addSpacing(4);
    if (showEventPill && result.eventName && !result.eventName->isEmpty()) {
        QFont pillFont;
        pillFont.setPointSizeF(10);
        pillFont.setWeight(QFont::Medium);
        pill_ = plainLabel(*result.eventName, pillFont, BrandColor::textTertiary(), this);
        pill_->setContentsMargins(6, 2, 6, 2);
        pill_->setStyleSheet(QStringLiteral("background: #EDE8E3; border-radius: 8px;"));
        pill_->setMaximumWidth(140);
        pill_->setAccessibleName(*result.eventName);
        row->addWidget(pill_, 0, Qt::AlignVCenter);
    }
    for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SearchResultRow::setSelected(bool selected)
{
    if (selected_ == selected) return;
    selected_ = selected;
    setAccessibleSelected(this, selected);
    update();
}

QSize SearchResultRow::sizeHint() const { return layout()->sizeHint(); }

void SearchResultRow::paintEvent(QPaintEvent*)
{
    if (!selected_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(BrandColor::accent(), 0.08));
    p.drawRoundedRect(QRectF(rect()), 6, 6);
}

void SearchResultRow::enterEvent(QEnterEvent* e)
{
    QAbstractButton::enterEvent(e);
    Q_EMIT hovered();
}

void SearchResultRow::resizeEvent(QResizeEvent* e)
{
    QAbstractButton::resizeEvent(e);
    elide();
}

void SearchResultRow::elide()
{
    // Texts too long for their line are cut at their end.
    auto cut = [](QLabel* label, const QString& full) {
        if (!label) return;
        label->setText(label->fontMetrics().elidedText(full, Qt::ElideRight, std::max(1, label->width())));
    };
    cut(primary_, result_.primaryText);
    if (secondary_) cut(secondary_, *result_.secondaryText);
    if (pill_) cut(pill_, *result_.eventName);
}

} // namespace qm
