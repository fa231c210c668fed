// The list pane in the opportunities mode: the event's opportunities behind
// two filter chips and a search, sorted by value, name or stage either way,
// with the count, the footer and the pipeline total of the whole event. A
// click (or Return) selects the opportunity in the window. Follows the store
// and the pipeline stages in place: filters, search, scroll and focus stay.
#pragma once

#include "views/opportunities/OpportunityListLogic.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QToolButton;

class Event;

namespace qm {

class LiveListModel;
class QMEmptyState;
class Record;
struct ViewServices;

class OpportunityListView : public QWidget {
    Q_OBJECT
public:
    OpportunityListView(Event* event, ViewServices& services, QWidget* parent = nullptr);

    QPushButton* highConfidenceChip() const { return highChip_; }
    QPushButton* nextStepsChip() const { return nextChip_; }
    QPushButton* clearChip() const { return clearChip_; }
    QComboBox* sortMenu() const { return sort_; }
    QToolButton* directionButton() const { return direction_; }
    QLineEdit* searchField() const { return search_; }
    QLabel* countLabel() const { return count_; }
    QLabel* footerLabel() const { return footer_; }
    QLabel* pipelineLabel() const { return pipeline_; }
    QListView* list() const { return list_; }
    QMEmptyState* emptyState() const { return empty_; }
    LiveListModel* model() const { return model_; }
    OpportunityListLogic::State state() const;

private:
    QVariant rowData(Record* record, int role) const;
    void showFigures();
    void select(const QModelIndex& index);

    Event* event_;
    ViewServices& services_;
    QPushButton* highChip_;
    QPushButton* nextChip_;
    QPushButton* clearChip_;
    QComboBox* sort_;
    QToolButton* direction_;
    QLineEdit* search_;
    QLabel* count_;
    QMEmptyState* empty_;
    QListView* list_;
    LiveListModel* model_;
    QLabel* footer_;
    QLabel* pipeline_;
};

} // namespace qm
