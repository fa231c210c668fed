/*
 * Builds a clickable row out of child labels and symbols laid over a flat button, plus small
 * helpers for badges and dividers. A caller adds lines and trailing texts once, keeps the returned
 * indexes, and later changes the texts through them. The children let the mouse through, so a
 * press anywhere on the row reaches the button itself. The button paints only its press and focus
 * feedback.
 */
#include "views/companies/DetailRowButton.h"

#include "views/kit/Divider.h"

#include "views/kit/BrandColor.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/SystemSymbol.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace qm {

namespace {

// A label that starts hidden because it has no text yet, and that passes clicks on to the button
// under it.
QLabel* passiveLabel(const QFont& font, const QColor& color, QWidget* parent)
{
    QLabel* l = plainLabel(QString(), font, color, parent);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->hide();
    return l;
}

} // namespace

DetailRowButton::DetailRowButton(Symbol leadingSymbol, QWidget* parent) : QPushButton(parent)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the row but a click does not focus it, so the focus outline is not left behind
    // by the mouse.
    setFocusPolicy(Qt::TabFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(8);
    if (leadingSymbol != Symbol::None) {
        auto* s = new SystemSymbol(leadingSymbol, 12, BrandColor::accent(), this);
        s->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(s);
    }
    column_ = new QVBoxLayout;
    column_->setSpacing(1);
    row->addLayout(column_, 1);
    trailingRow_ = new QHBoxLayout;
    trailingRow_->setSpacing(8);
    row->addLayout(trailingRow_);
    auto* chevron = new SystemSymbol(Symbol::chevronRight, 10, BrandColor::textSecondary(), this);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(chevron);
}

int DetailRowButton::addLine(const QFont& font, const QColor& color)
{
    lines_.append(passiveLabel(font, color, this));
    column_->addWidget(lines_.last());
    // Indexes count from 0 in the order of adding and stay valid, since lines are not removed.
    return int(lines_.size() - 1);
}

int DetailRowButton::addTrailing(const QFont& font, const QColor& color)
{
    trailing_.append(passiveLabel(font, color, this));
    trailingRow_->addWidget(trailing_.last());
    return int(trailing_.size() - 1);
}

void DetailRowButton::setTrailingSymbol(Symbol name, double size, const QColor& color)
{
    // The symbol is created on the first call and reused after that. It stands after the trailing
    // texts added before that call.
    if (!trailingSymbol_) {
        trailingSymbol_ = new SystemSymbol(name, size, color, this);
        trailingSymbol_->setAttribute(Qt::WA_TransparentForMouseEvents);
        trailingRow_->addWidget(trailingSymbol_);
    }
    trailingSymbol_->setSymbol(name);
    trailingSymbol_->setColor(color);
}

void DetailRowButton::setLine(int index, const QString& text) { setShownText(lines_.value(index), text); }

void DetailRowButton::setTrailing(int index, const QString& text) { setShownText(trailing_.value(index), text); }

// The button has no text or icon of its own to measure, so its size has to come from the layout of
// its children.
QSize DetailRowButton::sizeHint() const { return layout()->sizeHint(); }

void DetailRowButton::paintEvent(QPaintEvent*)
{
    // No bezel: the row is its texts and symbols, which draw themselves in
    // their own colours. Only keyboard focus and a press show.
    if (!hasFocus() && !isDown()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the one-pixel outline inside the widget: a row 100 wide is
    // outlined from 0.5 to 99.5, so no edge is clipped.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (isDown()) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(BrandColor::accent(), 0.08));
        p.drawRoundedRect(r, 4, 4);
    }
    if (hasFocus()) {
        p.setPen(QPen(BrandColor::accent(), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, 4, 4);
    }
}

QLabel* makeBadge(QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

void styleBadge(QLabel* badge, const QColor& text, const QColor& fill, const QColor& outline)
{
    // HexArgb keeps the alpha of each colour, so a translucent fill stays translucent: black at
    // alpha 128 becomes #80000000.
    badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; border-radius: 9px;"
                                        " padding: 3px 8px; }")
                             .arg(text.name(QColor::HexArgb), fill.name(QColor::HexArgb), outline.name(QColor::HexArgb)));
}

QWidget* makeDivider(QWidget* parent) { return horizontalDivider(parent); }

} // namespace qm
