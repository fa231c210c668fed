// The rows of an item view that open something, for the keyboard and for
// assistive technology. Return or Space on the current row opens it, as a
// click does. Each row is exposed as a list item named after its
// Qt::AccessibleTextRole (or display) text, with its selected state and a
// default press action that opens it. A toggle painted inside the row (the
// favourite star of a contact) is exposed as a check box inside the row,
// with its name and checked state, and its own key flips it on the current
// row.
#pragma once

#include <QKeySequence>
#include <QList>
#include <QModelIndex>
#include <QRect>
#include <QString>
#include <functional>

class QAbstractItemView;
class QAccessibleInterface;

namespace qm {

struct RowToggle {
    QString name;
    std::function<bool(const QModelIndex&)> isOn;
    std::function<void(const QModelIndex&)> flip;
    // Where it is painted, given the row's rectangle.
    std::function<QRect(const QRect& row)> rect;
    QKeySequence key;
};

struct RowAccess {
    // Whether the row is the window's current choice; the view's own
    // selection when unset.
    std::function<bool(const QModelIndex&)> isSelected;
    QList<RowToggle> toggles;
    // Return and Space on the current row open it (off where the view
    // handles those keys itself).
    bool takesKeys = true;
};

void setRowActions(QAbstractItemView* view, std::function<void(const QModelIndex&)> open, RowAccess access = {});

// The texts a row draws, as one accessible description: the non-empty
// ones in the order given, separated by commas.
QString accessibleParts(const QStringList& parts);

// For the kit's accessibility factory: the interface of a view given row
// actions, or of a combo box's list, whose rows choose as Return on them
// does (Qt's own rows only toggle a selection that chooses nothing); or
// null.
QAccessibleInterface* rowsAccessibleFor(QAbstractItemView* view);

} // namespace qm
