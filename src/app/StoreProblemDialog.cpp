#include "app/StoreProblemDialog.h"

#include <QAbstractButton>
#include <QDir>
#include <QPushButton>

namespace qm {

StoreProblemDialog::StoreProblemDialog(const StoreRecovery::Problem& problem, QWidget* parent)
    : QMessageBox(parent)
{
    setIcon(QMessageBox::Critical);
    setWindowTitle(tr("Quillmere cannot open its store"));
    setObjectName(QStringLiteral("storeProblem"));
    // Paths and SQLite's words show as they are.
    setTextFormat(Qt::PlainText);
    QString text = tr("Quillmere cannot open its store. %1").arg(problem.reason);
    if (!problem.storePath.isEmpty())
        text += QStringLiteral("\n\n") + tr("The store is the file:\n%1").arg(QDir::toNativeSeparators(problem.storePath));
    if (problem.canStartEmpty)
        text += QStringLiteral("\n\n")
                + tr("You can quit, or start with an empty store. The file that cannot be opened is then kept, "
                     "unchanged, as:\n%1")
                      .arg(QDir::toNativeSeparators(problem.keptPath));
    setText(text);
    quit_ = addButton(tr("Quit"), QMessageBox::RejectRole);
    quit_->setAccessibleName(tr("Quit"));
    if (problem.canStartEmpty) {
        startEmpty_ = addButton(tr("Start with an Empty Store"), QMessageBox::AcceptRole);
        startEmpty_->setAccessibleName(tr("Start with an Empty Store"));
        startEmpty_->setAccessibleDescription(tr("Keeps the file that cannot be opened as %1").arg(problem.keptPath));
    }
    setDefaultButton(static_cast<QPushButton*>(quit_));
    setEscapeButton(quit_);
}

StoreRecovery::Choice StoreProblemDialog::choice() const
{
    return startEmpty_ && clickedButton() == startEmpty_ ? StoreRecovery::Choice::StartEmpty
                                                         : StoreRecovery::Choice::Quit;
}

StoreRecovery::Choice StoreProblemDialog::ask(const StoreRecovery::Problem& problem)
{
    StoreProblemDialog dialog(problem);
    dialog.exec();
    return dialog.choice();
}

} // namespace qm
