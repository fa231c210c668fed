// Pieces shared by the panes of the main window: a plain background fill and
// a transparent scrolling page with the panes' margins.
#pragma once

#include <QColor>
#include <QMargins>

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace qm {

void fillBackground(QWidget* widget, const QColor& color);

struct ScrollPage {
    QScrollArea* scroll;
    QWidget* host;      // the page inside the scroll area
    QVBoxLayout* column; // its layout, 24 points of margin all round
};
ScrollPage makeScrollPage(QWidget* parent);
// A scrolling page that fills the view edge to edge: its column `margins` in
// from the page's edges, 16 points between what it holds. The scroll area is
// a stop of the Tab key, so it takes the view's accessible name (name the
// view first).
ScrollPage fillWithScrollPage(QWidget* view, const QMargins& margins);

// Lays out a bar at the foot of a list: a divider across its top over a row
// padded 16 by 8 with `spacing` between its items; gives the row.
QHBoxLayout* dividedBarRow(QWidget* bar, int spacing);

} // namespace qm
