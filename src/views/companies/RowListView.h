// The frame the company and opportunity lists share: bars over the rows (or
// the empty state when there are none), a divider and a footer bar. It holds
// the search field, the sort menu, the count, the footer, the empty state and
// the live list, and repaints the rows when the window's selection changes so
// the selected row shows. A click (or Return) on a row goes to select().
#pragma once

#include <QStringList>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <memory>

class QAbstractItemDelegate;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QVBoxLayout;

namespace qm {

class Event;

class ListReadFailure;
class LiveListModel;
class QMEmptyState;
class Record;
struct ViewServices;

class RowListView : public QWidget {
    Q_OBJECT
public:
    QLineEdit* searchField() const { return search_; }
    QComboBox* sortMenu() const { return sort_; }
    QLabel* countLabel() const { return count_; }
    QLabel* footerLabel() const { return footer_; }
    QListView* list() const { return list_; }
    QMEmptyState* emptyState() const { return empty_; }
    // What shows while the rows could not be read.
    const ListReadFailure& readFailure() const { return *failure_; }
    LiveListModel* model() const { return model_; }

protected:
    RowListView(Event* event, ViewServices& services, QWidget* parent);
    ~RowListView() override;

    // The column the bars go in, top to bottom, without margins or spacing.
    QVBoxLayout* column() const { return column_; }
    // Puts the rows (or the empty state) in the space under the bars, with a
    // divider and the footer bar under them; the rows follow the watched
    // record types, and a row's data under selectedRole says whether it is
    // the window's selected item. unreadTitle and unreadWhat name the rows
    // while they could not be read (see ListReadFailure). Gives the footer
    // bar: the footer label, then a stretch.
    QHBoxLayout* addRows(QMEmptyState* empty, QAbstractItemDelegate* delegate, const QString& accessibleName,
                         const QStringList& watched, int selectedRole, const QString& unreadTitle,
                         const QString& unreadWhat);
    // The rows when there are any (marked not current while the last read
    // failed), else that they could not be read, else the empty state.
    void showRowsOrEmpty(qsizetype rows);

    virtual QVariant rowData(Record* record, int role) const = 0;
    virtual void select(const QModelIndex& index) = 0;

    Event* event_;
    ViewServices& services_;
    QLineEdit* search_ = nullptr;
    QComboBox* sort_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* footer_ = nullptr;
    QMEmptyState* empty_ = nullptr;
    QListView* list_ = nullptr;
    LiveListModel* model_ = nullptr;

private:
    QVBoxLayout* column_;
    std::unique_ptr<ListReadFailure> failure_;
};

} // namespace qm
