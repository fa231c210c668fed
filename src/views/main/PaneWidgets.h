// Pieces shared by the panes of the main window: a plain background fill and
// a transparent scrolling page with the panes' margins.
#pragma once

#include <QColor>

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

} // namespace qm
