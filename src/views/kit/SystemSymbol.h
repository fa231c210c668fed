// Symbols named by their system-symbol names, drawn from the kit's SVG icons
// tinted to a colour: a small widget that shows one, and the painting and
// icon helpers for controls that draw a symbol themselves.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>
#include <QWidget>

#include "views/kit/SymbolTable.h"

class QPainter;

namespace qm {

// The symbol rendered into an image of `size` device pixels, tinted to
// `color`; a null image for None.
QImage symbolImage(Symbol symbol, const QSize& size, const QColor& color);

// Paints the symbol centred in `rect` (a square of the shorter side), tinted
// to `color`, sharp at the painter's device pixel ratio. Paints nothing for
// None.
void paintSymbol(QPainter& painter, const QRectF& rect, Symbol symbol, const QColor& color);

// The symbol as an icon for menus and tool buttons. A button that is
// disabled draws it greyed.
QIcon symbolIcon(Symbol symbol, const QColor& color, int side = 16);
// The same icon drawn alike when its control is disabled: for controls that
// are inert but not unavailable (a read-only rating).
QIcon symbolIconKeptWhenDisabled(Symbol symbol, const QColor& color, int side = 16);

class SystemSymbol : public QWidget {
    Q_OBJECT
public:
    // `size` is the point size of the text the symbol stands beside.
    SystemSymbol(Symbol symbol, double size, const QColor& color, QWidget* parent = nullptr);

    Symbol symbol() const { return symbol_; }
    QColor color() const { return color_; }
    void setSymbol(Symbol symbol);
    void setColor(const QColor& color);
    // Degrees clockwise about the centre.
    void setRotation(double degrees);
    double rotation() const { return rotation_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Symbol symbol_;
    double size_;
    QColor color_;
    double rotation_ = 0;
};

} // namespace qm
