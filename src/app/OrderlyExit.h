// The end of a run, however it is asked for (File > Quit, closing the main
// window, a signal): the field being edited commits what it shows, a
// running import is finished (its rows join the store whole, or none of
// them), every pending change is saved after it (the automatic save is not
// waited for), and only then does the run end. When the save fails the user
// is told in a dialog and chooses: try again, keep running, or quit without
// saving. The run never ends silently with changes unsaved: when it ends
// without them, the log says so and the process's status is not 0. A store
// found damaged is the one exception to saving: nothing more is written to
// it, and the log says why.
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
    // What the process returns, by how the run ended.
    enum ExitStatus : int {
        // Everything was saved, or the user chose Quit Without Saving.
        Ended = 0,
        // The run did not start: the store could not be opened (and the user
        // chose to quit), or another instance runs on the data folder and
        // does not answer.
        NotStarted = 1,
        // The save had failed and, while its question waited, a SIGTERM or
        // SIGINT came: the changes since the last save are not stored.
        EndedUnsavedOnSecondSignal = 2,
        // The save had failed and nobody can see the question (the offscreen
        // or minimal platform): the changes since the last save are not stored.
        EndedUnsavedUnasked = 3,
    };
    // Asks the user what to do about a save that failed with error.
    using Ask = std::function<Choice(const QString& error)>;

    // context: the store's main context (may be null: nothing to save);
    // dialogParent: the window a dialog opens over (may give null).
    OrderlyExit(ModelContext* context, std::function<QWidget*()> dialogParent, QObject* parent = nullptr);

    // For tests: answers in place of the dialog (whether or not a dialog
    // could be seen). It is asked to close by questionWithdrawn().
    void setAsk(Ask ask) { ask_ = std::move(ask); }
    // For tests: ends their own event loop in place of the application's
    // (QCoreApplication::exit() leaves every later loop of the thread ended).
    void setEndLoop(std::function<void()> endLoop) { endLoop_ = std::move(endLoop); }

    // Commits the editors and saves, asking again while the save fails.
    // True when the run may end: everything is stored, or the user chose to
    // quit without saving, or the question could not be shown or was
    // withdrawn (see exitStatus(); once so, it is true at once from then on).
    bool prepare();
    // prepare(), then ends the event loop with exitStatus(); nothing when
    // the user chose to keep running.
    void quit();
    // A signal asks for the end: as quit(). While the question about a failed
    // save waits, a SIGTERM or SIGINT is the second request to end: the
    // question closes and the run ends without saving, logged, with status
    // EndedUnsavedOnSecondSignal. (A SIGHUP then changes nothing: a session
    // that ends sends it together with SIGTERM, as one request.)
    void quitOnSignal(int signal);
    // The status the process ends with (see ExitStatus): Ended unless the
    // run ends with changes unsaved that no one chose to drop.
    int exitStatus() const { return status_; }
    // The dialog's texts.
    static QString failureTitle();
    static QString failureText();

Q_SIGNALS:
    // The save before the end failed (each time it does).
    void saveFailed(const QString& error);
    // The question about a failed save is to close unanswered: the run ends
    // without saving.
    void questionWithdrawn();

private:
    void commitEditors();
    Choice askWithDialog(const QString& error) const;

    ModelContext* context_;
    std::function<QWidget*()> dialogParent_;
    Ask ask_;
    std::function<void()> endLoop_;
    bool quitWithoutSaving_ = false;
    bool preparing_ = false;
    bool asking_ = false;
    bool withdrawn_ = false;
    int status_ = Ended;
};

} // namespace qm
