// The contact list of one event: the filter chips, the sort bar (sort menu,
// direction, search field, count) and the rows, or an empty state. Filters,
// sort and search are this list's own and last while it is shown; a click on
// a row (or Return or Space on the current one) selects the contact in the
// window, a click on a row's star (or Ctrl+D) flips the contact's favourite;
// assistive technology finds the same two actions on each row. A click with
// Control (Command) held chooses the row
// for the bar of actions on several contacts, shown while two or more are
// chosen. The favourite and the bar's marks are commands, each a change of
// its own (see WindowCommand); a refused mark keeps the contacts chosen. The
// list follows the store in place.
#pragma once

#include "views/contacts/ContactFilters.h"
#include "views/contacts/ContactListRules.h"

#include <QSet>
#include <QUuid>
#include <QWidget>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace qm {

class Contact;
class Event;

class ContactListQuery;
class FilterChipBar;
class ListReadFailure;
class LiveListModel;
class QMEmptyState;
struct ViewServices;

class ContactListView : public QWidget {
    Q_OBJECT
public:
    ContactListView(Event* event, ViewServices& services, QWidget* parent = nullptr);
    ~ContactListView() override;

    const ContactFilters& filters() const { return filters_; }
    void setFilters(const ContactFilters& filters);
    void clearFilters();
    ContactSortField sortField() const { return sortField_; }
    bool sortAscending() const { return ascending_; }
    void setSort(ContactSortField field, bool ascending);
    QString searchText() const;

    FilterChipBar* chipBar() const { return chips_; }
    QComboBox* sortMenu() const { return sortMenu_; }
    QToolButton* directionButton() const { return direction_; }
    QLineEdit* searchField() const { return search_; }
    QLabel* countLabel() const { return count_; }
    QListView* list() const { return list_; }
    LiveListModel* model() const { return model_; }
    QMEmptyState* noContactsState() const { return noContacts_; }
    QMEmptyState* noMatchesState() const { return noMatches_; }
    // What shows while the contacts could not be read.
    const ListReadFailure& readFailure() const { return *failure_; }
    QStackedWidget* pages() const { return pages_; }
    // The contacts shown, in order.
    QList<Contact*> shownContacts() const;

    // The contacts chosen for the bar, and the bar.
    const QSet<QUuid>& chosenIDs() const { return chosen_; }
    void setChosen(const QUuid& id, bool chosen);
    QWidget* bulkBar() const { return bulkBar_; }
    QLabel* chosenCountLabel() const { return chosenCount_; }
    QPushButton* markAsTargetButton() const { return markTarget_; }
    QPushButton* markAsMetButton() const { return markMet_; }
    QPushButton* generateDraftsButton() const { return generate_; }
    QPushButton* clearChosenButton() const { return clearChosen_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void requery();
    void afterRefresh();
    void followSelection();
    void select(const QModelIndex& index);
    void flipFavorite(const QModelIndex& index);
    QWidget* makeBulkBar();
    void showBulkBar();
    void endBulkAction();

    Event* event_;
    ViewServices& services_;
    ContactFilters filters_;
    ContactSortField sortField_ = ContactSortField::name;
    bool ascending_ = true;
    QSet<QUuid> withDrafts_;
    bool draftsKnown_ = false;
    std::unique_ptr<ContactListQuery> query_;
    int total_ = 0; // the event's contacts at the last run that read whole
    std::unique_ptr<ListReadFailure> failure_;
    QSet<QUuid> chosen_;

    FilterChipBar* chips_;
    QComboBox* sortMenu_;
    QToolButton* direction_;
    QLineEdit* search_;
    QLabel* count_;
    QStackedWidget* pages_;
    QMEmptyState* noContacts_;
    QMEmptyState* noMatches_;
    QListView* list_;
    LiveListModel* model_;
    QWidget* bulkBar_;
    QLabel* chosenCount_;
    QPushButton* markTarget_;
    QPushButton* markMet_;
    QPushButton* generate_;
    QPushButton* clearChosen_;
};

} // namespace qm
