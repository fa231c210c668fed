// Puts the widgets of a list held in a box layout in a new order in place.
// The items of widgets kept are moved, not made again (their widgets keep
// their focus and state, their items the sizes they keep); widgets new to
// the layout are added; the items of widgets no longer listed are taken out,
// their widgets left to the caller to hide or delete. It costs one pass over
// the items from the first one out of its place, not a search of the layout
// for each widget that moves, so that a list of thousands of rows in which
// one row moves is put in order in time that grows with the list, not with
// its square.
#pragma once

#include <QList>

class QBoxLayout;
class QWidget;

namespace qm {

// Brings the `count` items of into from `first` on to the widgets of order,
// in that order; the items after them stay after them, as they were.
void placeInOrder(QBoxLayout* into, int first, int count, const QList<QWidget*>& order);

} // namespace qm
