// Where the main window first opens: at its default size, centred on the
// screen's available area (the part not taken by panels and docks); a
// screen smaller than the default gives its own available size.
#pragma once

#include <QRect>
#include <QSize>

namespace qm::WindowPlacement {

// The window's first geometry on a screen whose available area is
// `available`: `preferred` bounded by that area in each direction, centred
// in it.
QRect initialGeometry(const QRect& available, const QSize& preferred);

} // namespace qm::WindowPlacement
