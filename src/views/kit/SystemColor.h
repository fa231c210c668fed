// The desktop's own label colours, for texts and symbols drawn in "the
// secondary colour" rather than in a brand colour: black at half opacity, so
// it reads a step lighter than the primary text on any background.
#pragma once

#include <QColor>

namespace qm {

struct SystemColor {
    static const QColor& secondaryLabel(); // black at 50 %
};

} // namespace qm
