// A plain button drawn as coloured text only (no bezel, no underline), cut
// with an ellipsis when its column is narrow: the dashboards' links ("View
// all …", company and contact names, "View Full Report").
#pragma once

#include "views/kit/SymbolTable.h"

#include "views/dashboards/RowButton.h"

#include <QColor>

namespace qm {

class TextLink : public RowButton {
    Q_OBJECT
public:
    TextLink(const QFont& font, const QColor& color, QWidget* parent = nullptr);
    // A symbol drawn before the text, or none.
    void setSymbol(Symbol symbol, double size);
    void setLinkText(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int symbolWidth() const;
    QColor color_;
    Symbol symbol_ = Symbol::None;
    double symbolSize_ = 0;
};

} // namespace qm
