/*
 * Wraps items into rows, with arrangeRows as the one rule behind the size queries and the actual
 * placement, so the height promised for a width is the height used. Hidden items are dropped first
 * by visibleSizes, which means the indexes in a row refer to that filtered list and not to items_.
 * Nothing is cached: each query collects the size hints anew.
 */
#include "views/contacts/FlowLayout.h"

#include <QWidget>
#include <algorithm>

namespace qm {

FlowLayout::FlowLayout(int spacing, QWidget* parent) : QLayout(parent), spacing_(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, and QLayout does not delete them for a subclass. The widgets they
// wrap belong to their parent widget.
FlowLayout::~FlowLayout()
{
    while (QLayoutItem* item = takeAt(0)) delete item;
}

QList<QList<int>> FlowLayout::arrangeRows(const QList<QSize>& sizes, std::optional<int> width, int spacing)
{
    // Starts with an empty row so that rows.last() is valid from the first item on, and an empty
    // list still yields one row.
    QList<QList<int>> rows{ {} };
    qint64 x = 0;
    for (int i = 0; i < sizes.size(); ++i) {
        const int w = sizes[i].width();
        const qint64 needed = x + w + (x > 0 ? spacing : 0);
        // Widths of 40, 40 and 40 with spacing 4 in 100: the second item needs 84 and stays, the
        // third needs 128 and opens a new row. The test for an empty row lets an item wider than
        // the limit stand alone instead of leaving a blank row before it.
        if (width && needed > *width && !rows.last().isEmpty()) {
            rows.append(QList<int>{});
            x = 0;
        }
        rows.last().append(i);
        x += w + (x > 0 ? spacing : 0);
    }
    return rows;
}

int FlowLayout::rowsHeight(const QList<QList<int>>& rows, const QList<QSize>& sizes, int spacing)
{
    int h = 0;
    for (const QList<int>& row : rows) {
        int rowHeight = 0;
        for (int i : row) rowHeight = std::max(rowHeight, sizes[i].height());
        h += rowHeight;
    }
    return h + spacing * std::max(0, int(rows.size()) - 1);
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= items_.size()) return nullptr;
    return items_.takeAt(index);
}

QList<QSize> FlowLayout::visibleSizes(QList<QLayoutItem*>* visible) const
{
    QList<QSize> sizes;
    for (QLayoutItem* item : items_) {
        // A hidden widget's item counts as empty; skipping it here keeps it from leaving a gap.
        if (item->isEmpty()) continue;
        sizes.append(item->sizeHint());
        if (visible) visible->append(item);
    }
    return sizes;
}

int FlowLayout::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    const QList<QSize> sizes = visibleSizes(nullptr);
    return rowsHeight(arrangeRows(sizes, width - m.left() - m.right(), spacing_), sizes, spacing_) + m.top() +
           m.bottom();
}

QSize FlowLayout::sizeHint() const
{
    const QMargins m = contentsMargins();
    const QList<QSize> sizes = visibleSizes(nullptr);
    const auto rows = arrangeRows(sizes, std::nullopt, spacing_);
    int w = 0;
    for (int i = 0; i < sizes.size(); ++i) w += sizes[i].width() + (i ? spacing_ : 0);
    return { w + m.left() + m.right(), rowsHeight(rows, sizes, spacing_) + m.top() + m.bottom() };
}

QSize FlowLayout::minimumSize() const
{
    const QMargins m = contentsMargins();
    int w = 0;
    for (const QSize& s : visibleSizes(nullptr)) w = std::max(w, s.width());
    // The narrowest useful width is that of the widest item, and the height is what the wrapped
    // rows need at that width.
    return { w + m.left() + m.right(), heightForWidth(w + m.left() + m.right()) };
}

void FlowLayout::setGeometry(const QRect& rect)
{
    // Lets the base class record the rectangle, which geometry() returns.
    QLayout::setGeometry(rect);
    const QRect area = rect.marginsRemoved(contentsMargins());
    QList<QLayoutItem*> visible;
    const QList<QSize> sizes = visibleSizes(&visible);
    int y = area.top();
    for (const QList<int>& row : arrangeRows(sizes, area.width(), spacing_)) {
        int rowHeight = 0;
        for (int i : row) rowHeight = std::max(rowHeight, sizes[i].height());
        int x = area.left();
        for (int i : row) {
            // A shorter item moves down by half the difference: 20 high in a row of 30 starts 5
            // below the row's top.
            visible[i]->setGeometry(QRect(QPoint(x, y + (rowHeight - sizes[i].height()) / 2), sizes[i]));
            x += sizes[i].width() + spacing_;
        }
        y += rowHeight + spacing_;
    }
}

} // namespace qm
