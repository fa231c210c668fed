// While questions are held, the one allowed question stays open and any
// other modal window is closed as soon as it shows: one run with exec()
// returns Rejected at once, so no loop of its own holds the allowed
// question's answer back; a window that asks nothing stays. Once released,
// questions open and wait for their answer again.
#include "views/kit/QuestionGate.h"

#include "support/LoopWait.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QMessageBox>
#include <QTimer>

using namespace qm;

namespace {

TEST(QuestionGate, OnlyTheAllowedQuestionOpensWhileQuestionsAreHeld)
{
    QWidget window;
    window.show();
    QDialog allowed(&window);
    allowed.setModal(true);
    QuestionGate::hold();
    QuestionGate::allow(&allowed);
    allowed.show();
    ASSERT_TRUE(QuestionGate::isHeld());

    // A question left open by a failing run is answered after a bound.
    QDialog asked(&window);
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &asked, &QDialog::accept);
    bound.start(30'000);
    EXPECT_EQ(asked.exec(), QDialog::Rejected);
    EXPECT_TRUE(bound.isActive());

    // A sheet opened without a loop of its own goes as well.
    QMessageBox sheet(QMessageBox::Question, QStringLiteral("Sheet"), QStringLiteral("Sheet"),
                      QMessageBox::Ok | QMessageBox::Cancel, &window);
    sheet.open();
    EXPECT_TRUE(test::waitUntil([&] { return !sheet.isVisible(); }));
    EXPECT_TRUE(allowed.isVisible());
    EXPECT_TRUE(window.isVisible());

    QuestionGate::release();
    EXPECT_FALSE(QuestionGate::isHeld());
    // Answered from its own loop once it shows: it waited for the answer.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, &asked, [&] {
        if (asked.isVisible()) asked.accept();
    });
    answer.start(10);
    EXPECT_EQ(asked.exec(), QDialog::Accepted);
    EXPECT_TRUE(bound.isActive());
}

} // namespace
