// The end of a run, however it is asked for (File > Quit, closing the main
// window, a signal): the field being edited commits what it shows, a
// running import is finished (its rows join the store whole, or none of
// them), every pending change is saved after it (the automatic save is not
// waited for), and only then does the run end. A save that meets the store
// held by another program is tried again once it lets go (for a while, with
// the event loop running). When the save fails the user
// is told in a dialog and chooses: try again, keep running, or quit without
// saving. The run never ends silently with changes unsaved: when it ends
// without them, the log says so and the process's status is not 0. A store
// found damaged is the one exception to saving: nothing more is written to
// it, and the log says why. When the application puts the damage to the
// user, that question decides the end instead: the question about a failed
// save is never asked of a damaged store (no save can succeed), an open one
// is withdrawn, and the run does not end before the damage is answered.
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
        // Everything was saved, or the user chose Quit Without Saving (or
        // Quit in the question about damage found while in use), or a
        // signal ended the run, also before the store opened.
        Ended = 0,
        // The run did not start: the store could not be opened and the user
        // chose to quit (in the question, or while the store was checked;
        // a signal there ends with Ended), or another instance runs on the
        // data folder and does not answer.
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
    // The application puts a damaged store to the user itself: from then on
    // a damaged store keeps the run going until endForDamage() (and a
    // signal to end that comes meanwhile is told by
    // endRequestedOnDamagedStore()).
    void setDamageAsked(bool asked) { damageAsked_ = asked; }
    // The store was found damaged: the question about a failed save, when
    // open, is withdrawn (no save can succeed), and prepare() ends the run
    // only through endForDamage().
    void storeDamaged();
    // The user answered the damage with Quit: the run ends without saving,
    // with status Ended (nothing the user did not choose is dropped: the
    // damaged store cannot take it).
    void endForDamage();
    // Whether prepare() is on the stack (it may be asking a question).
    bool isPreparing() const { return preparing_; }
    // The status the process ends with (see ExitStatus): Ended unless the
    // run ends with changes unsaved that no one chose to drop.
    int exitStatus() const { return status_; }
    // The dialog's texts.
    static QString failureTitle();
    static QString failureText();

Q_SIGNALS:
    // The save before the end failed (each time it does, after any wait for
    // another program to let go of the store).
    void saveFailed(const QString& error);
    // The question about a failed save is to close unanswered: the run ends
    // without saving, or (the store found damaged) the damage decides.
    void questionWithdrawn();
    // A signal asked for the end while the store is damaged and its question
    // has not been answered: the application takes it as the answer Quit.
    void endRequestedOnDamagedStore();

private:
    void commitEditors();
    // Runs the event loop until the write lock another program holds is
    // free, or for the context's patience (ModelContext::afterWriteLockWait()).
    void waitForWriteLock();
    void endLoop();
    Choice askWithDialog(const QString& error) const;

    ModelContext* context_;
    std::function<QWidget*()> dialogParent_;
    Ask ask_;
    std::function<void()> endLoop_;
    bool quitWithoutSaving_ = false;
    bool preparing_ = false;
    bool asking_ = false;
    bool withdrawn_ = false;
    bool damageAsked_ = false;
    int status_ = Ended;
};

} // namespace qm
