// The end of a run, however it is asked for (File > Quit, closing the main
// window, a signal): the field being edited commits what it shows, a
// running import is finished (its rows join the store whole, or none of
// them), every pending change is saved after it (the automatic save is not
// waited for), and only then does the run end. When the save fails the user
// is told in a dialog and chooses: try again, keep running, or quit without
// saving. The run never ends silently with changes unsaved, but for a store
// found damaged: nothing more is written to it, and the log says why.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QWidget;

namespace qm {

class ModelContext;

class OrderlyExit : public QObject {
    Q_OBJECT
public:
    enum class Choice { TryAgain, KeepRunning, QuitWithoutSaving };
    // Asks the user what to do about a save that failed with error.
    using Ask = std::function<Choice(const QString& error)>;

    // context: the store's main context (may be null: nothing to save);
    // dialogParent: the window a dialog opens over (may give null).
    OrderlyExit(ModelContext* context, std::function<QWidget*()> dialogParent, QObject* parent = nullptr);

    // For tests: answers in place of the dialog.
    void setAsk(Ask ask) { ask_ = std::move(ask); }
    // For tests: ends their own event loop in place of the application's
    // (QCoreApplication::exit() leaves every later loop of the thread ended).
    void setEndLoop(std::function<void()> endLoop) { endLoop_ = std::move(endLoop); }

    // Commits the editors and saves, asking again while the save fails.
    // True when the run may end: everything is stored, or the user chose to
    // quit without saving (asked once: from then on it is true at once).
    bool prepare();
    // prepare(), then ends the event loop with status 0; nothing when the
    // user chose to keep running.
    void quit();
    // The dialog's texts.
    static QString failureTitle();
    static QString failureText();

Q_SIGNALS:
    // The save before the end failed (each time it does).
    void saveFailed(const QString& error);

private:
    void commitEditors();
    Choice askWithDialog(const QString& error) const;

    ModelContext* context_;
    std::function<QWidget*()> dialogParent_;
    Ask ask_;
    std::function<void()> endLoop_;
    bool quitWithoutSaving_ = false;
    bool preparing_ = false;
};

} // namespace qm
