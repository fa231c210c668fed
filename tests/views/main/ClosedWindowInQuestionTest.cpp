// The real main window closed while a window-modal question over the
// settings window runs a loop of its own, which goes on past a turn of the
// timers: the window is hidden and still there until the question's loop
// has ended, and goes from the top-level loop after it.
#include "app/MainWindow.h"
#include "../WindowFixture.h"

#include <QMessageBox>
#include <QPointer>
#include <QTimer>

using namespace qm;
using namespace qmtest;

namespace {

struct ClosedWindowInQuestion : WindowFixture {};

TEST_F(ClosedWindowInQuestion, TheWindowStaysHiddenPastATimerTurnUntilTheQuestionsLoopHasEnded)
{
    open();
    QWidget* settingsWindow = app->openSettingsWindow();
    ASSERT_TRUE(settingsWindow);
    pump();
    QPointer<MainWindow> closed = app->mainWindow();
    window = nullptr;
    root = nullptr;
    auto* question = new QMessageBox(QMessageBox::Question, QStringLiteral("Forget This iPhone"),
                                     QStringLiteral("Forget the paired iPhone?"), QMessageBox::Cancel, settingsWindow);
    question->setWindowModality(Qt::WindowModal);
    QPointer<QMessageBox> asking(question);
    // A question nobody closes would hold the test: it is closed after a bound.
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [&] {
        if (asking) asking->reject();
    });
    bound.start(30'000);

    // A timer started once the window has closed: its turn comes after that
    // of any timer the close started, inside the question's loop.
    QTimer timerTurn;
    timerTurn.setSingleShot(true);
    bool closedInside = false;
    bool keptPastATimerTurn = false;
    QObject::connect(&timerTurn, &QTimer::timeout, [&] {
        keptPastATimerTurn = closed && !closed->isVisible();
        asking->reject();
    });
    QTimer::singleShot(0, question, [&] {
        closedInside = closed && closed->close();
        timerTurn.start(0);
    });
    question->exec();
    EXPECT_TRUE(bound.isActive());
    EXPECT_TRUE(closedInside);
    EXPECT_TRUE(keptPastATimerTurn);
    EXPECT_FALSE(app->mainWindow());
    delete asking.data();

    EXPECT_TRUE(waitUntil([&] { return closed.isNull(); }));
}

} // namespace
