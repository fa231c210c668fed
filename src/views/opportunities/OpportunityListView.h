// The list pane in the opportunities mode: the event's opportunities behind
// two filter chips and a search, sorted by value, name or stage either way,
// with the count, the footer and the pipeline total of the whole event. A
// click (or Return) selects the opportunity in the window. Follows the store
// and the pipeline stages in place: filters, search, scroll and focus stay.
#pragma once

#include "views/companies/RowListView.h"
#include "views/opportunities/OpportunityListLogic.h"

#include <QHash>

class QPushButton;
class QToolButton;

namespace qm {

class Event;
class FilterChip;
class Opportunity;
class OpportunityRowDelegate;

class Record;
struct ViewServices;

class OpportunityListView : public RowListView {
    Q_OBJECT
public:
    OpportunityListView(Event* event, ViewServices& services, QWidget* parent = nullptr);

    FilterChip* highConfidenceChip() const { return highChip_; }
    FilterChip* nextStepsChip() const { return nextChip_; }
    FilterChip* clearChip() const { return clearChip_; }
    QToolButton* directionButton() const { return direction_; }
    QLabel* pipelineLabel() const { return pipeline_; }
    OpportunityListLogic::State state() const;

protected:
    QVariant rowData(Record* record, int role) const override;
    void select(const QModelIndex& index) override;

private:
    void showFigures();

    OpportunityRowDelegate* delegate_;
    QHash<const Opportunity*, QString> ownerTexts_; // of the listed rows, made at each refresh
    // Of the last run that read whole: how many opportunities the event has
    // and the pipeline text over them all.
    qsizetype allCount_ = 0;
    QString pipelineText_;
    bool relayout_ = false;
    FilterChip* highChip_;
    FilterChip* nextChip_;
    FilterChip* clearChip_;
    QToolButton* direction_;
    QLabel* pipeline_;
};

} // namespace qm
