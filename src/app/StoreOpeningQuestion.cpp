#include "app/StoreOpeningQuestion.h"

#include "app/SignalQuit.h"
#include "app/StoreProblemDialog.h"

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <thread>

namespace qm {

StoreOpeningQuestion::StoreOpeningQuestion() : StoreOpeningQuestion(Intervals{}) {}

StoreOpeningQuestion::StoreOpeningQuestion(Intervals intervals) : intervals_(intervals)
{
    intervals_.firstMsec = std::max(1, intervals_.firstMsec);
    intervals_.maxMsec = std::max(intervals_.firstMsec, intervals_.maxMsec);
}

StoreOpeningQuestion::~StoreOpeningQuestion() { close(); }

void StoreOpeningQuestion::close()
{
    dialog_.reset();
    answer_.reset();
}

void StoreOpeningQuestion::answered()
{
    if (!dialog_) return; // going
    answer_ = dialog_->choice();
    if (waiting_) waiting_->quit();
}

bool StoreOpeningQuestion::ending() const
{
    return answer_ == StoreRecovery::Choice::Quit || SignalQuit::endAsked();
}

bool StoreOpeningQuestion::runAside(const std::function<void()>& step)
{
    if (ending()) return false;
    // The loop turns until step is over, whatever is answered meanwhile: the
    // step's thread writes into what the caller keeps, and is waited for.
    QEventLoop loop;
    std::thread worker([&step, &loop] {
        step();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    return !ending();
}

StoreRecovery::Choice StoreOpeningQuestion::ask(const StoreRecovery::Problem& problem)
{
    const bool bySelf = problem.canTryAgain && problem.triesAgainBySelf;
    // An answer given during the attempt that found problem: Quit ends
    // (runAside let nothing more run), and Try Again makes the next attempt
    // at once, unless the problem is now one of another kind (a question of
    // its own, with other buttons).
    if (answer_) {
        const StoreRecovery::Choice given = *answer_;
        close();
        if (given != StoreRecovery::Choice::TryAgain || bySelf) return given;
    }
    // The question left shown by the attempt before is kept only for a
    // problem tried again by itself as well (the same buttons); another
    // problem is a question of its own.
    if (dialog_ && !bySelf) close();
    if (dialog_) {
        dialog_->showProblem(problem);
    } else {
        dialog_ = std::make_unique<StoreProblemDialog>(problem);
        // Modal as exec() makes it: the start's answer to a quit signal, and
        // to a later start's request to come forward, finds it so.
        dialog_->setWindowModality(Qt::ApplicationModal);
        // Noted whenever it comes, in ask()'s loop or in runAside()'s.
        QObject::connect(dialog_.get(), &QDialog::finished, dialog_.get(), [this] { answered(); });
        nextMsec_ = intervals_.firstMsec;
        dialog_->show();
    }
    // The loop the question waits in ends with the user's answer, or when
    // the next attempt by itself is due; either way, what comes next runs
    // after it has ended.
    QEventLoop loop;
    waiting_ = &loop;
    QTimer due;
    due.setSingleShot(true);
    QObject::connect(&due, &QTimer::timeout, &loop, [&loop] { loop.quit(); });
    if (bySelf) due.start(nextMsec_);
    loop.exec(QEventLoop::DialogExec);
    waiting_ = nullptr;
    if (!answer_) {
        // An answer given meanwhile is taken up as the question waits again.
        ++triesBySelf_;
        intervalsBySelf_.push_back(nextMsec_);
        nextMsec_ = std::min(nextMsec_ * 2, intervals_.maxMsec);
        return StoreRecovery::Choice::TryAgain;
    }
    const StoreRecovery::Choice choice = *answer_;
    close();
    return choice;
}

} // namespace qm
