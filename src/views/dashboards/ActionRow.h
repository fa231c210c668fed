// A clickable row of a dashboard card: a coloured symbol, a title and a
// chevron; the whole row, blank space included, takes the click. Used by the
// next actions and the attention items.
#pragma once

#include "views/kit/SymbolTable.h"

#include "views/dashboards/RowButton.h"

class QLabel;

namespace qm {

class SystemSymbol;

class ActionRow : public RowButton {
    Q_OBJECT
public:
    ActionRow(Symbol icon, const QColor& color, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QString title() const { return text(); }

private:
    QLabel* title_;
};

} // namespace qm
