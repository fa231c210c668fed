// What a test sees of start-up's question about its store while the start
// waits in it, and start-up's opening with a question of the test's.
#pragma once

#include "app/QuillmereMacApp.h"
#include "app/StoreOpeningQuestion.h"
#include "app/StoreProblemDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>
#include <functional>

namespace qm::test {

// What a test sees of the store's question while the start waits in it:
// the questions shown, and what the first said and offered. It acts from a
// timer that runs in the question's own loop: act() is called on each turn
// with the question shown; past the deadline, it answers Quit, so that a
// start that never gets on ends the test instead of holding it.
struct QuestionWatch {
    int shown = 0; // questions seen, one after the other
    QPointer<StoreProblemDialog> current;
    QString firstText;
    bool offeredTryAgain = false;
    bool offeredStartEmpty = false;
    bool gaveUp = false;
    std::function<void(StoreProblemDialog*)> act;
    QDeadlineTimer deadline{ 30'000 };
    QTimer timer;

    QuestionWatch()
    {
        timer.setInterval(2);
        QObject::connect(&timer, &QTimer::timeout, [this] { look(); });
        timer.start();
    }
    static StoreProblemDialog* visibleQuestion()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<StoreProblemDialog*>(w); d && d->isVisible()) return d;
        return nullptr;
    }
    void look()
    {
        StoreProblemDialog* question = visibleQuestion();
        if (!question) return;
        if (shown == 0) {
            firstText = question->text();
            offeredTryAgain = question->tryAgainButton() && question->tryAgainButton()->isVisible();
            offeredStartEmpty = question->startEmptyButton() != nullptr;
        }
        if (current != question) {
            ++shown;
            current = question;
        }
        if (deadline.hasExpired()) {
            gaveUp = true;
            question->quitButton()->click();
            return;
        }
        if (act) act(question);
    }
};

// Start-up's opening of the store at storePath (QuillmereMacApp::openStore),
// each problem noted in asked and put to question.
inline std::unique_ptr<ModelContainer> openAsking(const QString& storePath, StoreOpeningQuestion& question,
                                                  QList<StoreRecovery::Problem>& asked, QSettings* settings,
                                                  const StoreRecovery::Claim& claim = {})
{
    return QuillmereMacApp::openStore(
        storePath,
        [&](const StoreRecovery::Problem& p) {
            asked << p;
            return question.ask(p);
        },
        settings, {}, claim);
}

} // namespace qm::test
