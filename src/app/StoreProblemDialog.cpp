/*
 * Turns a Problem into a message box: its flags decide which buttons exist, and describe() builds
 * the text from the same flags. A button pointer left null records a choice that was not offered,
 * and choice() maps the clicked button back to a StoreRecovery::Choice without acting on it.
 * showProblem() replaces the words but not the buttons, so the problem passed to it must offer the
 * same ones.
 */
#include "app/StoreProblemDialog.h"

#include <QAbstractButton>
#include <QDir>
#include <QPushButton>

namespace qm {

StoreProblemDialog::StoreProblemDialog(const StoreRecovery::Problem& problem, QWidget* parent)
    : StoreProblemDialog(problem, Occasion::Opening, parent)
{
}

StoreProblemDialog::StoreProblemDialog(const StoreRecovery::Problem& problem, Occasion occasion, QWidget* parent)
    : QMessageBox(parent), occasion_(occasion)
{
    const bool inUse = occasion == Occasion::FoundDamagedInUse;
    setIcon(QMessageBox::Critical);
    setWindowTitle(inUse ? tr("Quillmere found its store damaged") : tr("Quillmere cannot open its store"));
    setObjectName(QStringLiteral("storeProblem"));
    // Paths and SQLite's words show as they are.
    setTextFormat(Qt::PlainText);
    setText(describe(problem, occasion));
    quit_ = addButton(tr("Quit"), QMessageBox::RejectRole);
    quit_->setAccessibleName(tr("Quit"));
    // Enter falls on Try Again when it is offered and on Quit otherwise; starting with an empty
    // store is never the default.
    QAbstractButton* preferred = quit_;
    if (problem.canTryAgain) {
        tryAgain_ = addButton(tr("Try Again"), QMessageBox::AcceptRole);
        tryAgain_->setAccessibleName(tr("Try Again"));
        tryAgain_->setAccessibleDescription(tr("Opens the store again"));
        preferred = tryAgain_;
    }
    if (problem.canStartEmpty) {
        startEmpty_ = addButton(tr("Start with an Empty Store"), QMessageBox::AcceptRole);
        startEmpty_->setAccessibleName(tr("Start with an Empty Store"));
        startEmpty_->setAccessibleDescription(inUse ? tr("Keeps the damaged file as %1").arg(problem.keptPath)
                                                    : tr("Keeps the file that cannot be opened as %1").arg(problem.keptPath));
    }
    setDefaultButton(static_cast<QPushButton*>(preferred));
    // Escape, or closing the window, then counts as Quit.
    setEscapeButton(quit_);
}

QString StoreProblemDialog::describe(const StoreRecovery::Problem& problem, Occasion occasion)
{
    const bool inUse = occasion == Occasion::FoundDamagedInUse;
    QString text = (inUse ? tr("Quillmere found its store damaged while in use. %1")
                          : tr("Quillmere cannot open its store. %1"))
                       .arg(problem.reason);
    // Each paragraph has its %1 filled before it is joined on, so a percent sign and digit in the
    // reason or a path is not taken for a placeholder.
    if (!problem.storePath.isEmpty())
        text += QStringLiteral("\n\n") + tr("The store is the file:\n%1").arg(QDir::toNativeSeparators(problem.storePath));
    if (problem.canStartEmpty)
        text += QStringLiteral("\n\n")
                + (inUse ? (problem.rememberedForNextStart
                                ? tr("You can quit, and be asked again at the next start, or start with an empty "
                                     "store. The damaged file is then kept, with its log, as:\n%1")
                                // Nothing makes a later start check it: no promise.
                                : tr("You can quit (this damage could not be noted, so a later start may open the "
                                     "store without checking it first), or start with an empty store. The damaged "
                                     "file is then kept, with its log, as:\n%1"))
                         : tr("You can quit, or start with an empty store. The file that cannot be opened is then "
                              "kept, unchanged, as:\n%1"))
                      .arg(QDir::toNativeSeparators(problem.keptPath));
    // For example, a store locked by another program at start has canTryAgain and triesAgainBySelf
    // set and canStartEmpty clear: its text is the reason, the path, this paragraph and the
    // sentence after it.
    if (problem.canTryAgain)
        text += QStringLiteral("\n\n")
                + tr("The file has not been changed. You can quit, or try again once the cause is set right.");
    // Said in the text, so that a screen reader tells it too.
    if (problem.canTryAgain && problem.triesAgainBySelf && !inUse) text += QLatin1Char(' ') + tr("Quillmere tries again by itself.");
    return text;
}

void StoreProblemDialog::showProblem(const StoreRecovery::Problem& problem)
{
    // The occasion stays the one given at construction, so an unchanged problem gives an equal
    // string.
    const QString text = describe(problem, occasion_);
    // Unchanged words are not set again: a screen reader would read them out once more.
    if (text != this->text()) setText(text);
}

StoreRecovery::Choice StoreProblemDialog::choice() const
{
    // The null checks matter: clickedButton() is null until a button is clicked, and would equal
    // the pointer of a button not offered. Both buttons share AcceptRole, so the pointers tell
    // them apart.
    if (startEmpty_ && clickedButton() == startEmpty_) return StoreRecovery::Choice::StartEmpty;
    if (tryAgain_ && clickedButton() == tryAgain_) return StoreRecovery::Choice::TryAgain;
    return StoreRecovery::Choice::Quit;
}

} // namespace qm
