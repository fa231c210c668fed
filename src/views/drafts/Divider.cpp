/*
 * Makes a one-pixel line coloured by its style sheet, not by the frame's own shading.
 */
#include "views/drafts/Divider.h"

namespace qm {

QFrame* horizontalDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #E5DFD8; border: none;"));
    return line;
}

} // namespace qm
