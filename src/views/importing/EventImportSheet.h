// The "Import Events" sheet over the main window: asks the paired iPhone for
// its events, lets the user tick those not yet on this Mac (those whose
// snapshot could not be read in this run are listed beneath, marked, with
// why, and cannot be ticked; the stored ones beneath them, dimmed), imports
// the ticked ones with progress and names what was imported and what failed. The phases are EventImportFlow's;
// the sheet never writes the store itself. Closing it, or "Done", clears the
// sync service's import state; "Done" also reports the ids sent for import.
#pragma once

#include "views/importing/EventImportFlow.h"

#include <QDialog>
#include <QPointer>
#include <functional>

class QAbstractButton;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace qm {

class ModelContext;
class SyncControl;

class EventImportSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 420;
    static constexpr int sheetMinimumHeight = 320;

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
    // The texts of the current phase's lines of names (done or failed).
    QStringList shownEventNames() const;
    QStringList shownFailedNames() const;
    QString headline() const;

    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    EventImportFlow::Service read() const;
    EventImportFlow::LocalEvents localEventIDs() const;
    mutable EventImportFlow::LocalEvents knownLocal_; // the stored events as last read whole
    mutable QString localError_;                      // why they could not be read, while they cannot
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
    QList<QUuid> shownNew_;
    QList<QUuid> shownStored_;
    QHash<QUuid, QString> shownUnreadable_;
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
