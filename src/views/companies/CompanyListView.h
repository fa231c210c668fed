// The list pane in the companies mode: the event's contacts grouped into
// companies, searched and sorted, one row per company with its counts,
// industry, owners and stars. A click (or Return) selects the company in the
// window. Follows the store in place: search, sort, scroll and focus stay.
#pragma once

#include "views/companies/CompanyListLogic.h"

#include <QHash>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;

class Event;

namespace qm {

class LiveListModel;
class QMEmptyState;
class Record;
struct ViewServices;

class CompanyListView : public QWidget {
    Q_OBJECT
public:
    CompanyListView(Event* event, ViewServices& services, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return search_; }
    QComboBox* sortMenu() const { return sort_; }
    QLabel* countLabel() const { return count_; }
    QLabel* footerLabel() const { return footer_; }
    QListView* list() const { return list_; }
    QMEmptyState* emptyState() const { return empty_; }
    // The companies shown, in order.
    const QList<Company>& companies() const { return companies_; }
    // The row of a company by its display name, or -1.
    int rowOf(const QString& name) const;

private:
    QVariant rowData(Record* firstMember, int role) const;
    void showCounts();
    void select(const QModelIndex& index);

    Event* event_;
    ViewServices& services_;
    QLineEdit* search_;
    QComboBox* sort_;
    QLabel* count_;
    QLabel* footer_;
    QMEmptyState* empty_;
    QListView* list_;
    LiveListModel* model_;
    QList<Company> companies_;
    // A company row stands for its first member, the record that names it.
    QHash<const Record*, qsizetype> companyOfMember_;
};

} // namespace qm
