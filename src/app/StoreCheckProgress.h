// The window shown while a store found damaged is walked, page by page,
// ahead of opening it at start or of keeping it aside: "Checking the store…", how far the walk has
// read, and Quit. The walk runs on a thread of its own while this thread's
// event loop keeps the window responsive; nothing opens the store until the
// walk has ended. A quick walk ends before the window shows. A quit signal
// (SignalQuit) stops the walk as Quit does, at any moment, whether or not
// the window has shown. It only shows progress and returns whether the run
// is to end; what the walk's outcome means is StoreRecovery's.
#pragma once

#include "app/StoreRecovery.h"
#include "platform/store/StorePageWalk.h"

#include <QDialog>
#include <chrono>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qm {

class StoreCheckProgress : public QDialog {
    Q_OBJECT
public:
    explicit StoreCheckProgress(QWidget* parent = nullptr);

    QProgressBar* progressBar() const { return bar_; }
    QPushButton* quitButton() const { return quit_; }
    QLabel* label() const { return label_; }
    // Whether the user asked to quit (the button, closing the window).
    bool quitAsked() const { return quitAsked_; }

    // Closing the window, or Escape, asks to quit as the button does.
    void reject() override;

    // Shows pagesRead of pageCount (a busy bar while the count is not known).
    void setProgress(qint64 pagesRead, qint64 pageCount);

    // The walk, told when to stop and how far it has read.
    using WalkFunction = std::function<StorePageWalk::Result(const QString& storePath, const std::function<bool()>& stop,
                                                             const StorePageWalk::Progress& progress)>;
    // Walks the store at storePath (walk; StorePageWalk::run when empty) on
    // a thread of its own, showing the window once it has run for showAfter,
    // and returns once the walk has ended: start-up's walker. Made while a
    // question waits (over: start-up's question while it tries the store
    // again by itself), the window shows at once above it, before the walk
    // starts, so that no answer meant for the question goes astray; the
    // question answered all the same (closed) stops the walk as Quit does.
    // The answer's quit is true when the user quit or a quit signal came
    // meanwhile, whatever the walk found by then.
    static StoreRecovery::Walk check(const QString& storePath, const WalkFunction& walk = {},
                                     std::chrono::milliseconds showAfter = std::chrono::milliseconds(400),
                                     QDialog* over = nullptr);

Q_SIGNALS:
    void quitRequested();

private:
    void askToQuit();

    QLabel* label_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* quit_ = nullptr;
    bool quitAsked_ = false;
};

} // namespace qm
