/*
 * Lays out a centred placeholder: a symbol on a disc, a title, a wrapped message and, when a call
 * to action is given, a button. The constructor builds all of it once; afterwards this code
 * changes only the message's width, refitted after a resize. The disc and the button paint just
 * their own shape, and child widgets on top supply symbol and text.
 */
#include "views/kit/QMEmptyState.h"

#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/DeferredFit.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/SystemSymbol.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

namespace qm {

namespace {

// A fixed 72-pixel square filled with a circle; the 32-pixel symbol is a child widget, so it is
// painted over the disc.
class SymbolDisc : public QWidget {
public:
    SymbolDisc(Symbol icon, QWidget* parent) : QWidget(parent)
    {
        setFixedSize(72, 72);
        auto* l = new QHBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(new SystemSymbol(icon, 32, BrandColor::iconMuted(), this), 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(BrandColor::fillMuted());
        p.drawEllipse(rect());
    }
};

// The call to action: symbol and label in accent colour inside a capsule
// outline.
class CapsuleButton : public QAbstractButton {
public:
    CapsuleButton(const QString& label, std::optional<Symbol> icon, QWidget* parent)
        : QAbstractButton(parent)
    {
        // paintEvent() draws no text: this sets the button's own text, while the label below is
        // what shows it.
        setText(label);
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 6, 12, 6);
        row->setSpacing(6);
        if (icon) row->addWidget(new SystemSymbol(*icon, 11, BrandColor::accent(), this));
        auto* text = plainLabel(label, makeBrandFont(12, BrandWeight::Medium), BrandColor::accent(), this);
        // Clicks on the words must reach the button, not stop at the label.
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(text);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(BrandColor::accent(), 1));
        p.setBrush(Qt::NoBrush);
        // Half a pixel in on each side keeps the 1-wide outline from being clipped: a 100 by 26
        // button gives a 99 by 25 outline with ends of radius 12.5.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }
};

constexpr int messageWidth = 320;

} // namespace

QMEmptyState::QMEmptyState(Symbol icon, const QString& titleKey, const QString& messageKey,
                           std::optional<CTA> cta, QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 32, 32, 32);
    outer->addStretch(1);

    auto* stack = new QVBoxLayout;
    stack->setSpacing(16);
    stack->addWidget(new SymbolDisc(icon, this), 0, Qt::AlignHCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    title_ = plainLabel(titleKey, BrandFont::sectionTitle(), BrandColor::textPrimary(), this);
    title_->setAlignment(Qt::AlignHCenter);
    message_ = plainLabel(messageKey, BrandFont::bodyRegular(), BrandColor::textSecondary(), this);
    message_->setAlignment(Qt::AlignHCenter);
    message_->setWordWrap(true);
    // The widest the message gets; resizeEvent() narrows it when the widget is small.
    message_->setFixedWidth(messageWidth);
    texts->addWidget(title_, 0, Qt::AlignHCenter);
    // Centred by stretches, not by an alignment: an aligned item would be
    // given its one-line height instead of the height its wrapped text needs.
    auto* messageRow = new QHBoxLayout;
    messageRow->addStretch(1);
    messageRow->addWidget(message_);
    messageRow->addStretch(1);
    texts->addLayout(messageRow);
    stack->addLayout(texts);

    if (cta) {
        button_ = new CapsuleButton(cta->label, cta->icon, this);
        // Copied, because a click can come long after cta is gone; with an empty action the click
        // does nothing.
        auto action = cta->action;
        connect(button_, &QAbstractButton::clicked, this, [action] {
            if (action) action();
        });
        stack->addWidget(button_, 0, Qt::AlignHCenter);
    }
    outer->addLayout(stack);
    outer->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void QMEmptyState::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // The message's width follows once this resize has been handled.
    requestDeferredFit(this, [this] {
        // 64 is the left and right margin of 32 each: a width of 300 gives 236, 500 gives the full
        // 320, and 50 is held at 1.
        const int width = std::clamp(this->width() - 64, 1, messageWidth);
        // Set only when it differs, so a fit that changes nothing does not disturb the layout.
        if (message_->minimumWidth() != width || message_->maximumWidth() != width) message_->setFixedWidth(width);
    });
}

} // namespace qm
