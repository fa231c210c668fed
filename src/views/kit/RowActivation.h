// Hands a live list model to a list view and reports the rows the user
// chooses: a click, Return, Space or double-click, a move of the current row
// by the keyboard or by a caller, and the press action of a row through
// assistive technology (see AccessibleRows.h). A current row that the view
// moves by itself because the model removed or reordered rows is not
// reported, so a store change never selects another item.
#pragma once

#include "views/kit/AccessibleRows.h"

#include <QModelIndex>
#include <functional>

class QListView;
class QObject;

namespace qm {

class LiveListModel;

void setModelWithActivation(QListView* list, LiveListModel* model, QObject* context,
                            std::function<void(const QModelIndex&)> activate, RowAccess access = {});

} // namespace qm
