// The follow-up drafts of one event, grouped by status (Needs Review,
// Approved, Sent, Dismissed), newest first. Above them: the progress of a
// running batch of AI drafts with Cancel, or the bar that starts one for the
// contacts still needing a draft; the row that exports the event's drafts
// as .eml files into a folder, naming the drafts that could not be written.
// A row click selects the draft for the detail pane. The list follows the
// store in place.
#pragma once

#include "services/EMLExporter.h"
#include "views/drafts/DraftRowDelegate.h"

#include <QHash>
#include <QWidget>

#include <memory>

class QAbstractButton;
class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace qm {

class Event;
class FollowUpDraft;

class ListReadFailure;
class LiveListModel;
class QMEmptyState;
class WorkerJob;
struct ViewServices;

class DraftListView : public QWidget {
    Q_OBJECT
public:
    DraftListView(Event* event, ViewServices& services, QWidget* parent = nullptr);
    ~DraftListView() override;

    QList<FollowUpDraft*> shownDrafts() const;
    bool showsEmptyState() const;
    // What shows while the drafts could not be read.
    const ListReadFailure& readFailure() const { return *failure_; }
    bool showsReadFailure() const;
    bool showsBanner() const;
    QPushButton* batchBar() const { return batchBar_; }
    bool batchBarShown() const;
    QPushButton* exportRow() const { return exportRow_; }
    bool exportRowShown() const;
    QAbstractButton* cancelButton() const { return cancel_; }
    QLabel* bannerText() const { return bannerText_; }
    QLabel* currentlyText() const { return currently_; }
    QProgressBar* progress() const { return progress_; }
    QListView* list() const { return list_; }
    // The message of the last batch export that could not write every draft.
    QString exportMessage() const;
    // The section header drawn above a row, or empty.
    QString headerAbove(int row) const;

    void startBatch();
    // Asks for a folder, saves what is pending, then writes the drafts from
    // a snapshot of the store on a worker; the row is disabled until then.
    void exportDrafts();
    bool isExporting() const;

private:
    QList<FollowUpDraft*> eventDrafts() const;
    // After a change of the store: counts the contacts still needing a
    // draft again, then shows the state.
    void refresh();
    // Shows the banner, the bar and the export row for the listed drafts,
    // the last count and the batch's progress. A batch's progress and the
    // pairing change nothing the count depends on.
    void showState();
    void selectRow(const QModelIndex& index);
    // What a batch export wrote, and why it could not read or save.
    struct ExportRun {
        EMLExporter::BatchOutcome outcome;
        QString error;
    };
    void exportEnded(const ExportRun& run);

    Event* event_;
    ViewServices& services_;
    LiveListModel* model_ = nullptr;
    QVBoxLayout* emptyLayout_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    QWidget* banner_ = nullptr;
    QLabel* bannerText_ = nullptr;
    QLabel* currently_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QAbstractButton* cancel_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QWidget* emptyPage_ = nullptr;
    QWidget* listPage_ = nullptr;
    QPushButton* batchBar_ = nullptr;
    QPushButton* exportRow_ = nullptr;
    QLabel* exportMessage_ = nullptr;
    WorkerJob* exportJob_ = nullptr;
    bool exportPending_ = false; // from the folder's choice to the job's end
    std::shared_ptr<ExportPanels> exportPanels_;
    QListView* list_ = nullptr;
    QHash<int, DraftRowDelegate::Header> headers_; // by row
    int needingDrafts_ = 0; // contacts of the event still needing a draft, at the last whole count
    bool needingUnread_ = false; // the last count met a failed read
    std::unique_ptr<ListReadFailure> failure_;
};

} // namespace qm
