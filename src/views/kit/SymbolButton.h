// A button that is only its symbol: no bezel, no border and no fill in any
// state (checked, hovered or pressed); a thin ring shows focus that came
// from the keyboard. The
// symbol is the button's icon, drawn at its icon size, centred.
#pragma once

#include "views/kit/SymbolTable.h"

#include <QToolButton>

namespace qm {

class SymbolButton : public QToolButton {
    Q_OBJECT
public:
    explicit SymbolButton(QWidget* parent = nullptr);
    // Shows the symbol tinted to the colour, `side` pixels square.
    SymbolButton(Symbol symbol, const QColor& color, int side, QWidget* parent = nullptr);
    // The symbol given at construction; None when the owner sets the icon.
    Symbol symbol() const { return symbol_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    Symbol symbol_ = Symbol::None;
    bool keyboardFocus_ = false;
};

} // namespace qm
