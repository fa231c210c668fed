/*
 * Assembles the common frame of a record list and decides which of rows, empty state or read
 * failure is visible. A subclass first fills column() with its bars and then calls addRows, which
 * creates the model, the list and the footer. After that it reports its row count to
 * showRowsOrEmpty. The model asks the subclass for data through rowData, and activating a row
 * calls its select.
 */
#include "views/companies/RowListView.h"

#include "views/companies/DetailRowButton.h"
#include "views/companies/ListChrome.h"
#include "views/kit/RowActivation.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/ListReadFailure.h"
#include "views/kit/LiveListModel.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/QMEmptyState.h"
#include "views/main/ViewServices.h"
#include "views/main/WindowSelection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QVBoxLayout>

namespace qm {

RowListView::RowListView(Event* event, ViewServices& services, QWidget* parent)
    : QWidget(parent), event_(event), services_(services)
{
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
}

// Defined here because the header only forward-declares ListReadFailure, and destroying the
// unique_ptr needs the complete type.
RowListView::~RowListView() = default;

QHBoxLayout* RowListView::addRows(QMEmptyState* empty, QAbstractItemDelegate* delegate,
                                  const QString& accessibleName, const QStringList& watched, int selectedRole,
                                  const QString& unreadTitle, const QString& unreadWhat)
{
    empty_ = empty;
    failure_ = std::make_unique<ListReadFailure>(unreadTitle, unreadWhat, this);
    list_ = makeRowList(this, delegate, accessibleName);
    model_ = new LiveListModel(services_.context, watched, this);
    model_->setData([this](Record* r, int role) { return rowData(r, role); });
    RowAccess access;
    // selectedRole is captured by value because the callback is used after addRows has returned.
    access.isSelected = [selectedRole](const QModelIndex& index) { return index.data(selectedRole).toBool(); };
    setModelWithActivation(list_, model_, this, [this](const QModelIndex& index) { select(index); }, access);
    // The list stays a direct child of the view, ahead of the sort menu's own list.
    column_->addWidget(failure_->line());
    // The empty state, the failure state and the list have the same stretch, so whichever is
    // visible fills the space under the bars.
    column_->addWidget(empty_, 1);
    column_->addWidget(failure_->state(), 1);
    column_->addWidget(list_, 1);
    column_->addWidget(makeDivider(this));

    auto* footerBar = new QHBoxLayout;
    footerBar->setContentsMargins(16, 4, 16, 4);
    // The default spacing of a row of texts; without it the row would take
    // the column's none.
    footerBar->setSpacing(8);
    footer_ = plainLabel(QString(), BrandFont::caption(), BrandColor::textSecondary(), this);
    footerBar->addWidget(footer_);
    footerBar->addStretch(1);
    column_->addLayout(footerBar);

    connect(services_.selection, &WindowSelection::selectionChanged, this, [this] {
        // No roles are named, which tells the view that all data of these rows may have changed.
        // The count check avoids emitting invalid indexes for an empty model.
        if (model_->rowCount() > 0) Q_EMIT model_->dataChanged(model_->index(0), model_->index(model_->rowCount() - 1));
    });
    return footerBar;
}

// Needs addRows to have run, since the failure, the model and the widgets used here are created
// there.
void RowListView::showRowsOrEmpty(qsizetype rows)
{
    failure_->show(model_->readFailed(), rows > 0, model_->readError());
    const bool unread = ListReadFailure::stateWanted(model_->readFailed(), rows > 0);
    failure_->state()->setVisible(unread);
    empty_->setVisible(rows == 0 && !unread);
    list_->setVisible(rows != 0);
}

} // namespace qm
