// The list pane in the companies mode: the event's contacts grouped into
// companies, searched and sorted, one row per company with its counts,
// industry, owners and stars. A click (or Return) selects the company in the
// window. Follows the store in place: search, sort, scroll and focus stay.
#pragma once

#include "views/companies/CompanyListLogic.h"
#include "views/companies/RowListView.h"

#include <QHash>

namespace qm {

class Event;

class Record;
struct ViewServices;

class CompanyListView : public RowListView {
    Q_OBJECT
public:
    CompanyListView(Event* event, ViewServices& services, QWidget* parent = nullptr);

    // The companies shown, in order.
    const QList<Company>& companies() const { return companies_; }
    // The row of a company by its display name, or -1.
    int rowOf(const QString& name) const;

protected:
    QVariant rowData(Record* firstMember, int role) const override;
    void select(const QModelIndex& index) override;

private:
    void showCounts();

    QList<Company> companies_;
    // A company row stands for its first member, the record that names it.
    QHash<const Record*, qsizetype> companyOfMember_;
};

} // namespace qm
