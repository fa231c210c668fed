/*
 * Builds one result row as a single large button and paints its highlight. The constructor creates
 * the symbol, the texts and the optional pill once; afterwards only the selected flag changes, and
 * setSelected() keeps the accessible state and the painting in step with it. The children let the
 * mouse through, so clicks and the enter event behind hovered() belong to the row as a whole.
 */
#include "views/search/SearchResultRow.h"

#include "views/kit/Accessibility.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/ElidedLabel.h"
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
    // Reached only by a value outside the enumerators. The switch has no default label, so a
    // compiler can point out a category added without a symbol.
    return Symbol::None;
}

SearchResultRow::SearchResultRow(const SearchResult& result, bool showEventPill, QWidget* parent)
    : QAbstractButton(parent), result_(result)
{
    // A click leaves the keyboard focus where it was, for example in a query field.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleRole(this, QAccessible::ListItem);
    setAccessibleSelected(this, false);
    setCursor(Qt::PointingHandCursor);
    // As wide as the list, however long its texts: they are cut to fit.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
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
    // Texts too long for their line are cut at their end when painted, so
    // a row asks the same of its layout at every width.
    auto line = [this](const QString& t, const QFont& font, const QColor& color) {
        auto* label = new ElidedLabel(t, Qt::ElideRight, this);
        label->setFont(font);
        setLabelColor(label, color);
        return label;
    };
    primary_ = line(result.primaryText, BrandFont::bodyEmphasis(), BrandColor::textPrimary());
    text->addWidget(primary_);
    // An absent or an empty text makes no label and leaves secondary_ null, so users of
    // secondaryLabel() must check for null. The same holds for pill_ and eventPill().
    if (result.secondaryText && !result.secondaryText->isEmpty()) {
        secondary_ = line(*result.secondaryText, BrandFont::caption(), BrandColor::textSecondary());
        text->addWidget(secondary_);
    }
    row->addLayout(text, 1);
    row->addSpacing(4);
    if (showEventPill && result.eventName && !result.eventName->isEmpty()) {
        QFont pillFont;
        pillFont.setPointSizeF(10);
        pillFont.setWeight(QFont::Medium);
        pill_ = line(*result.eventName, pillFont, BrandColor::textTertiary());
        pill_->setContentsMargins(6, 2, 6, 2);
        pill_->setStyleSheet(QStringLiteral("background: #EDE8E3; border-radius: 8px;"));
        // A longer event name is cut at its end within 140 pixels, so the accessible name set next
        // carries it in full.
        pill_->setMaximumWidth(140);
        pill_->setAccessibleName(*result.eventName);
        row->addWidget(pill_, 0, Qt::AlignVCenter);
    }
    // Has to stay last: findChildren() finds only the widgets that exist by now, and a child added
    // later would take the mouse itself.
    for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SearchResultRow::setSelected(bool selected)
{
    if (selected_ == selected) return;
    selected_ = selected;
    setAccessibleSelected(this, selected);
    update();
}

// With the Fixed vertical policy this height is the one the row gets.
QSize SearchResultRow::sizeHint() const { return layout()->sizeHint(); }

void SearchResultRow::paintEvent(QPaintEvent*)
{
    // An unselected row paints nothing of its own; the child widgets draw themselves, over the
    // tint if there is one.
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

} // namespace qm
