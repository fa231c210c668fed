// The pieces the company and opportunity lists share: the rounded search
// box, the sort menu, the list of painted rows and the text drawing of a
// row's painter.
#pragma once

#include "views/kit/SymbolTable.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPair>
#include <QString>

class QAbstractItemDelegate;
class QComboBox;
class QHBoxLayout;
class QRect;
class QLineEdit;
class QListView;
class QPainter;
class QWidget;

namespace qm {

struct SearchBox {
    QWidget* box;
    QLineEdit* field;
};

// A magnifying glass and a borderless field of the given width on a white
// rounded box with a thin border; placeholder "Search".
SearchBox makeSearchBox(QWidget* parent, int fieldWidth, const QString& accessibleName);

// The bar that opens with "Sort:" and a small pop-up menu of (title, value)
// items named "Sort", which the label labels; callers add what follows the
// menu.
struct SortBar {
    QHBoxLayout* layout;
    QComboBox* menu;
};
SortBar makeSortBar(QWidget* parent, const QList<QPair<QString, int>>& items);

// A frameless list on the pane background whose rows the delegate paints;
// the delegate marks the selected row itself.
QListView* makeRowList(QWidget* parent, QAbstractItemDelegate* delegate, const QString& accessibleName);

// The tint of the selected row and the divider below every row.
void paintRowFrame(QPainter* p, const QRect& row, bool selected);

// Draws text from x on the baseline, cut with an ellipsis at maxRight;
// gives the x after it.
int drawRowText(QPainter* p, int x, int baselineY, const QString& text, const QFont& font, const QColor& color,
                int maxRight);

// Paints a symbol in a square of `side` points standing on the baseline at
// x; gives the x after it.
int drawRowSymbol(QPainter* p, int x, int baselineY, Symbol symbol, int side, const QColor& color);

} // namespace qm
