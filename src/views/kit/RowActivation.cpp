/*
 * Wires a model to a list view so that clicks, activations and moves of the current row reach one
 * callback. A flag shared by the connected lambdas goes up before rows change and comes down on
 * the model's refreshed signal; moves of the current row in between are not reported.
 */
#include "views/kit/RowActivation.h"

#include "views/kit/LiveListModel.h"

#include <QItemSelectionModel>
#include <QListView>
#include <memory>

namespace qm {

void setModelWithActivation(QListView* list, LiveListModel* model, QObject* context,
                            std::function<void(const QModelIndex&)> activate, RowAccess access)
{
    // Connected before the view's own selection model, so the flag is up
    // before that model moves its current row.
    auto changing = std::make_shared<bool>(false);
    auto begin = [changing] { *changing = true; };
    QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, context, begin);
    QObject::connect(model, &QAbstractItemModel::rowsAboutToBeInserted, context, begin);
    QObject::connect(model, &QAbstractItemModel::layoutAboutToBeChanged, context, begin);
    QObject::connect(model, &LiveListModel::refreshed, context, [changing] { *changing = false; });
    list->setModel(model);
    QObject::connect(list, &QListView::clicked, context, activate);
    QObject::connect(list, &QListView::activated, context, activate);
    // Must follow setModel(), which gives the view a new selection model. A click on another row
    // reports it here and again through clicked, so activate has to bear repeats.
    QObject::connect(list->selectionModel(), &QItemSelectionModel::currentChanged, context,
                     [changing, activate](const QModelIndex& current) {
                         if (!*changing && current.isValid()) activate(current);
                     });
    setRowActions(list, activate, std::move(access));
}

} // namespace qm
