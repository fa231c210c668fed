/*
 * Shows the companies of one event as rows under a search box and a sort menu. A change in either
 * control refreshes the model, which runs the query set in the constructor; the query stores the
 * companies and returns one record per company, and the refreshed signal then updates the counts.
 * Rows are drawn from rowData, which finds the company again through that record. The company list
 * and the hash from record to position must therefore always be replaced together. The selection
 * is not kept here but in the window's selection, by company name.
 */
#include "views/companies/CompanyListView.h"

#include "views/companies/CompanyRowDelegate.h"
#include "views/companies/DetailRowButton.h"
#include "views/companies/ListChrome.h"
#include "views/kit/AccessibleRows.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/LiveListModel.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/QMEmptyState.h"
#include "views/kit/RatingControl.h"
#include "views/kit/SystemSymbol.h"
#include "views/kit/UnreadText.h"
#include "views/main/ViewServices.h"
#include "views/main/WindowSelection.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "platform/store/ModelContext.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QVBoxLayout>

namespace qm {

CompanyListView::CompanyListView(Event* event, ViewServices& services, QWidget* parent)
    : RowListView(event, services, parent)
{
    QVBoxLayout* v = column();

    // Search bar: the box sits at the trailing end.
    auto* searchBar = new QHBoxLayout;
    searchBar->setContentsMargins(10, 5, 10, 5);
    searchBar->setSpacing(6);
    searchBar->addStretch(1);
    const SearchBox box = makeSearchBox(this, 100, tr("Search companies"));
    search_ = box.field;
    searchBar->addWidget(box.box);
    v->addLayout(searchBar);
    v->addWidget(makeDivider(this));

    // Sort bar.
    QList<QPair<QString, int>> sortItems;
    // Each label travels with its enum value as a number, which the query casts back: "Best Rated"
    // goes in with 2. The choice thus depends on the value, not on the label or the place in the
    // menu.
    for (CompanyListLogic::SortField f : CompanyListLogic::allSortFields())
        sortItems.append({ CompanyListLogic::toRaw(f), int(f) });
    const SortBar bar = makeSortBar(this, sortItems);
    auto* sortBar = bar.layout;
    sort_ = bar.menu;
    sortBar->addStretch(1);
    count_ = plainLabel(QString(), BrandFont::caption(), BrandColor::textSecondary(), this);
    sortBar->addWidget(count_);
    v->addLayout(sortBar);
    v->addWidget(makeDivider(this));

    // Content: the rows, or the empty state.
    auto* empty = new QMEmptyState(Symbol::building2, tr("No companies"), tr("No contacts with company data yet."),
                              std::nullopt, this);
    addRows(empty, new CompanyRowDelegate, tr("Companies"), { Contact::entity().name, Event::entity().name },
            CompanyRowDelegate::SelectedRole, tr("Companies could not be read"), tr("the companies"));

    model_->setQuery([this]() {
        const auto field = CompanyListLogic::SortField(sort_->currentData().toInt());
        // Must exist before the contacts are read, so that a failure during the grouping is
        // noticed.
        ReadWatch watch(services_.context);
        // Read into a local first: a failed read then leaves companies_ and companyOfMember_ as
        // they were, still matching each other.
        QList<Company> next = CompanyListLogic::companies(event_, search_->text(), field);
        // Grouped from contacts that did not all read: no answer, and the
        // model keeps the rows of the companies as last read.
        if (watch.failed()) return QList<Record*>{};
        companies_ = std::move(next);
        companyOfMember_.clear();
        QList<Record*> rows;
        for (qsizetype i = 0; i < companies_.size(); ++i) {
            // Needs a company with at least one member, since first() may not be called on an
            // empty list. For members [a, b], [c] and [d] the rows are a, c, d and the hash holds
            // a to 0, c to 1, d to 2.
            Record* first = companies_[i].contacts.first();
            companyOfMember_.insert(first, i);
            rows.append(first);
        }
        return rows;
    });
    connect(model_, &LiveListModel::refreshed, this, &CompanyListView::showCounts);
    // Both controls only ask for a new read; the query takes the text and the field from them
    // itself.
    connect(search_, &QLineEdit::textChanged, model_, &LiveListModel::refresh);
    connect(sort_, &QComboBox::currentIndexChanged, model_, &LiveListModel::refresh);
    // Fills the figures once now, as a refresh that ran before the connection above would not have
    // reached showCounts.
    showCounts();
}

// The name must match exactly, case included, and the position is that in the companies last read
// whole.
int CompanyListView::rowOf(const QString& name) const
{
    for (qsizetype i = 0; i < companies_.size(); ++i)
        if (companies_[i].name == name) return int(i);
    return -1;
}

QVariant CompanyListView::rowData(Record* firstMember, int role) const
{
    // The record serves only as a key and is not dereferenced, so one that no longer stands for a
    // company simply yields an empty value.
    const auto it = companyOfMember_.constFind(firstMember);
    if (it == companyOfMember_.constEnd()) return {};
    const Company& c = companies_[*it];
    using D = CompanyRowDelegate;
    switch (role) {
    case Qt::DisplayRole: return c.name;
    case Qt::AccessibleTextRole: return c.name;
    case Qt::AccessibleDescriptionRole: {
        // What the row draws after the name, in reading order.
        const OwnerSummary owners = ownerSummary(c.contacts);
        // The stars are spoken only when at least one is filled, in step with the drawn row. The
        // industry goes in bare here, without the dot that IndustryTextRole puts before it.
        const int stars = c.filledStars();
        return accessibleParts({ CompanyListLogic::memberCountText(c.contacts.size()), c.industry(),
                                 CompanyListLogic::ownersText(owners), CompanyListLogic::unownedText(owners),
                                 stars > 0 ? RatingControl::valueText(stars) : QString() });
    }
    case D::CountTextRole: return CompanyListLogic::memberCountText(c.contacts.size());
    case D::IndustryTextRole: return CompanyListLogic::industryText(c.industry());
    case D::OwnersTextRole: return CompanyListLogic::ownersText(ownerSummary(c.contacts));
    case D::UnownedTextRole: return CompanyListLogic::unownedText(ownerSummary(c.contacts));
    case D::StarsRole: return c.filledStars();
    // Asked afresh on each call and compared by name, so the mark follows the company when sorting
    // moves it to another row.
    case D::SelectedRole: return services_.selection->selectedCompany() == c.name;
    default: return {};
    }
}

void CompanyListView::showCounts()
{
    // The figures of the last read that read whole; a dash before one did.
    const qsizetype n = companies_.size();
    const QString count = model_->hasRead() ? CompanyListLogic::countText(n) : UnreadText::figure();
    // The label is touched only when its text really changes, so a refresh with the same figures
    // leaves it alone.
    if (count_->text() != count) count_->setText(count);
    const QString footer = model_->hasRead() ? CompanyListLogic::footerText(n) : UnreadText::figure();
    if (footer_->text() != footer) footer_->setText(footer);
    showRowsOrEmpty(n);
}

void CompanyListView::select(const QModelIndex& index)
{
    // A row at or past the end is ignored: with three companies, row 3 selects nothing.
    if (!index.isValid() || index.row() >= companies_.size()) return;
    services_.selection->setSelectedCompany(companies_[index.row()].name);
}

} // namespace qm
