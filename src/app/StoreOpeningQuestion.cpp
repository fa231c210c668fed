#include "app/StoreOpeningQuestion.h"

#include "app/StoreProblemDialog.h"

#include <QEventLoop>
#include <QTimer>
#include <algorithm>

namespace qm {

StoreOpeningQuestion::StoreOpeningQuestion() : StoreOpeningQuestion(Intervals{}) {}

StoreOpeningQuestion::StoreOpeningQuestion(Intervals intervals) : intervals_(intervals)
{
    intervals_.firstMsec = std::max(1, intervals_.firstMsec);
    intervals_.maxMsec = std::max(intervals_.firstMsec, intervals_.maxMsec);
}

StoreOpeningQuestion::~StoreOpeningQuestion() { close(); }

void StoreOpeningQuestion::close() { dialog_.reset(); }

StoreRecovery::Choice StoreOpeningQuestion::ask(const StoreRecovery::Problem& problem)
{
    const bool bySelf = problem.canTryAgain && problem.triesAgainBySelf;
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
        nextMsec_ = intervals_.firstMsec;
        dialog_->show();
    }
    // The loop the question waits in ends with the user's answer, or when
    // the next attempt by itself is due; either way, what comes next runs
    // after it has ended.
    QEventLoop loop;
    bool answered = false;
    QObject::connect(dialog_.get(), &QDialog::finished, &loop, [&] {
        answered = true;
        loop.quit();
    });
    QTimer due;
    due.setSingleShot(true);
    QObject::connect(&due, &QTimer::timeout, &loop, [&] { loop.quit(); });
    if (bySelf) due.start(nextMsec_);
    loop.exec(QEventLoop::DialogExec);
    if (!answered) {
        // An answer given meanwhile is taken up as the question waits again.
        ++triesBySelf_;
        nextMsec_ = std::min(nextMsec_ * 2, intervals_.maxMsec);
        return StoreRecovery::Choice::TryAgain;
    }
    const StoreRecovery::Choice choice = dialog_->choice();
    close();
    return choice;
}

} // namespace qm
