/*
 * Centres the window by halving the leftover space: 1000 wide on 1920 starts at x 460. An empty
 * area gives the origin and the unbounded preferred size.
 */
#include "app/WindowPlacement.h"

namespace qm::WindowPlacement {

QRect initialGeometry(const QRect& available, const QSize& preferred)
{
    if (available.isEmpty()) return QRect(QPoint(0, 0), preferred);
    const QSize size = preferred.boundedTo(available.size());
    const QPoint topLeft(available.x() + (available.width() - size.width()) / 2,
                         available.y() + (available.height() - size.height()) / 2);
    return QRect(topLeft, size);
}

} // namespace qm::WindowPlacement
