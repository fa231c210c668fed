/*
 * Paints a link by itself: an optional symbol, then the text cut to the width that is left, and a
 * dotted frame on focus. The size methods and the painting share symbolWidth(), so the room
 * reserved for the symbol is the room it gets. A new symbol or text calls updateGeometry(), so
 * that the layout asks for the size again.
 */
#include "views/dashboards/TextLink.h"

#include "views/kit/ButtonText.h"
#include "views/kit/SystemSymbol.h"

#include <QPainter>

namespace qm {

TextLink::TextLink(const QFont& font, const QColor& color, QWidget* parent) : RowButton(parent), color_(color)
{
    setFont(font);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void TextLink::setSymbol(Symbol symbol, double size)
{
    symbol_ = symbol;
    symbolSize_ = size;
    updateGeometry();
    update();
}

void TextLink::setLinkText(const QString& text)
{
    // Compares the converted text, as that is what text() holds; the accessible name gets the text
    // as given.
    if (noMnemonic(text) == this->text()) return;
    setText(noMnemonic(text));
    setAccessibleName(text);
    updateGeometry();
}

// The size is cut to an integer and a gap of 6 is added: 12.5 gives 18.
int TextLink::symbolWidth() const { return symbol_ == Symbol::None ? 0 : int(symbolSize_) + 6; }

QSize TextLink::sizeHint() const
{
    const QFontMetrics fm(font());
    return { symbolWidth() + fm.horizontalAdvance(shownText(text())) + 2, fm.height() + 4 };
}

QSize TextLink::minimumSizeHint() const { return { symbolWidth() + 12, sizeHint().height() }; }

void TextLink::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(color_);
    int x = 0;
    if (symbol_ != Symbol::None) {
        p.setRenderHint(QPainter::Antialiasing);
        paintSymbol(p, QRectF(0, (height() - symbolSize_) / 2.0, symbolSize_, symbolSize_), symbol_, color_);
        x = symbolWidth();
    }
    p.setFont(font());
    const QString shown = QFontMetrics(font()).elidedText(shownText(text()), Qt::ElideRight, width() - x);
    p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    if (hasFocus()) {
        p.setPen(QPen(color_, 1, Qt::DotLine));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

} // namespace qm
