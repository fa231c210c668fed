/*
 * Makes both dividers from one frame helper that fixes the thin side at 1.
 */
#include "views/kit/Divider.h"

namespace qm {

namespace {

QFrame* rule(QFrame::Shape shape, QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(shape);
    if (shape == QFrame::HLine)
        line->setFixedHeight(1);
    else
        line->setFixedWidth(1);
    // With the border removed, the background colour alone fills the line.
    line->setStyleSheet(QStringLiteral("background: #E5DFD8; border: none;"));
    return line;
}

} // namespace

QFrame* horizontalDivider(QWidget* parent) { return rule(QFrame::HLine, parent); }
QFrame* verticalDivider(QWidget* parent) { return rule(QFrame::VLine, parent); }

} // namespace qm
