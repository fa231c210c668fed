// The "Import Events" sheet over the main window: asks the paired iPhone for
// its events, lets the user tick those not yet on this Mac (those whose
// snapshot could not be read in this run are listed beneath, marked, with
// why, and cannot be ticked; the stored ones beneath them, dimmed), imports
// the ticked ones with progress and names what was imported and what failed. The phases are EventImportFlow's;
// the sheet never writes the store itself. Closing it, or "Done", clears the
// sync service's import state; "Done" also reports the ids sent for import.
// Changes of the stored events (the iPhone's snapshots stored while it is
// open) show at most once in storeRefreshMsec, or in a pause that grows with
// what a refresh costs (RefreshPace), the rows updated in place
// (EventImportRows): ticks, scroll and focus stay. The events on this Mac
// are read as their ids alone, once for each change. A line says how many
// changes from the iPhone are being stored, while some are.
#pragma once

#include "views/importing/EventImportFlow.h"
#include "views/importing/EventImportRows.h"
#include "views/kit/RefreshPace.h"

#include <QDialog>
#include <QPointer>
#include <functional>

class QAbstractButton;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace qm {

class ModelContext;
class SyncControl;

class EventImportSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 420;
    static constexpr int sheetMinimumHeight = 320;
    // Store changes that come in a burst show together, once in this time at
    // most, or in the pace's longer pause after a costly refresh.
    static constexpr int storeRefreshMsec = 50;
    // How often the count of changes being stored is looked at.
    static constexpr int storingPollMsec = 250;

    using Completion = std::function<void(const QList<QUuid>& eventIDs)>;

    EventImportSheet(SyncControl& sync, ModelContext& context, Completion onImportComplete, QWidget* parent = nullptr);

    EventImportFlow::Phase phase() const { return flow_.phase(); }
    const EventImportFlow& flow() const { return flow_; }

    // The rows of the picking phase, new events first; each is a checkable
    // button named after its event (unreadable and stored events are
    // disabled; an unreadable one's accessible description says why).
    QList<QAbstractButton*> eventRows() const;
    QAbstractButton* closeButton() const { return close_; }
    QPushButton* importButton() const { return import_; }
    QPushButton* doneButton() const { return done_; }
    QPushButton* retryButton() const { return retry_; }
    // The line saying the events on this Mac could not be read (hidden
    // while they are read).
    QLabel* localUnreadLabel() const { return localUnread_; }
    QLabel* selectedCountLabel() const { return selectedCount_; }
    QLabel* progressLabel() const { return progressText_; }
    // Why the import failed, under the failed names.
    QLabel* failedReasonLabel() const { return failedReason_; }
    QProgressBar* progressBar() const { return progress_; }
    // The line saying how many changes from the iPhone are being stored
    // (hidden while none is).
    QLabel* storingLabel() const { return storing_; }
    QScrollArea* rowsArea() const { return scroll_; }
    // How many times the rows were brought up to a change of what they show
    // (a refresh that changes nothing counts none), and how many rows were
    // made in all.
    int rowRefreshes() const { return rowRefreshes_; }
    int rowsMade() const { return rowsMade_; }
    // The least wait between two refreshes for store changes (tests
    // lengthen it to see a burst held back, and shorten it to let it show).
    void setStoreRefreshMsec(int msec);
    // The texts of the current phase's lines of names (done or failed).
    QStringList shownEventNames() const;
    QStringList shownFailedNames() const;
    QString headline() const;

    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    EventImportFlow::Service read() const;
    EventImportFlow::LocalEvents localEventIDs() const;
    mutable EventImportFlow::LocalEvents knownLocal_; // the stored events as last read whole
    mutable QString localError_;                      // why they could not be read, while they cannot
    mutable bool localCurrent_ = false;               // knownLocal_ was read after the last store change
    void storeChanged();
    void refreshFromStore();
    void showStoring();
    void requestList();
    void onServiceChanged();
    void render();
    void renderRows();
    void renderNames(QVBoxLayout* into, const QStringList& names, bool failed);
    void startImport();
    void finish();

    SyncControl& sync_;
    ModelContext& context_;
    Completion onImportComplete_;
    EventImportFlow flow_;
    bool appeared_ = false;
    bool requesting_ = false;

    QAbstractButton* close_;
    QStackedWidget* pages_;
    // picking
    QVBoxLayout* rows_;
    QLabel* localUnread_;
    QLabel* selectedCount_;
    QPushButton* import_;
    QScrollArea* scroll_;
    QLabel* unreadableHeader_;
    QLabel* storedHeader_;
    QList<ImportRow> shownRows_;
    QList<QAbstractButton*> rowWidgets_; // one for each of shownRows_
    int rowRefreshes_ = 0;
    int rowsMade_ = 0;
    QLabel* storing_;
    QTimer* storingPoll_;
    QTimer* storeRefresh_;
    RefreshPace pace_{ storeRefreshMsec };
    // importing
    QProgressBar* progress_;
    QLabel* progressText_;
    QLabel* lastImported_;
    // done / failed / empty
    QLabel* doneCount_;
    QVBoxLayout* doneNames_;
    QPushButton* done_;
    QLabel* failedTitle_;
    QLabel* failedText_;
    QVBoxLayout* failedNames_;
    QLabel* failedReason_;
    QPushButton* retry_;
    QLabel* emptyTitle_;
    QLabel* emptyText_;
    QWidget* emptyIconAll_;
    QWidget* emptyIconNone_;
};

} // namespace qm
