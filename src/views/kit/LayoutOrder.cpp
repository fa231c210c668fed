#include "views/kit/LayoutOrder.h"

#include <QBoxLayout>
#include <QHash>
#include <QWidget>

namespace qm {

void placeInOrder(QBoxLayout* into, int first, int count, const QList<QWidget*>& order)
{
    const int end = first + count;
    int same = 0;
    while (same < count && same < order.size() && into->itemAt(first + same)->widget() == order[same]) ++same;
    if (same == count && same == order.size()) return;

    // Taken from the end, each item comes out without moving the others.
    struct Held {
        QLayoutItem* item;
        int stretch;
    };
    QList<Held> tail;
    for (int i = into->count() - 1; i >= end; --i) {
        const int stretch = into->stretch(i);
        tail.prepend({ into->takeAt(i), stretch });
    }
    QHash<QWidget*, QLayoutItem*> held;
    held.reserve(count - same);
    for (int i = end - 1; i >= first + same; --i) {
        QLayoutItem* item = into->takeAt(i);
        if (QWidget* w = item->widget()) held.insert(w, item);
        else delete item;
    }
    for (qsizetype i = same; i < order.size(); ++i) {
        if (QLayoutItem* item = held.take(order[i])) into->addItem(item);
        else into->addWidget(order[i]);
    }
    // An item's deletion leaves its widget as it is, out of the layout.
    qDeleteAll(held);
    for (const Held& h : std::as_const(tail)) {
        into->addItem(h.item);
        into->setStretch(into->count() - 1, h.stretch);
    }
}

} // namespace qm
