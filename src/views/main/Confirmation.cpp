#include "views/main/Confirmation.h"

#include "views/kit/Accessibility.h"
#include "views/kit/ButtonText.h"
#include "views/kit/QuestionGate.h"

#include <QMessageBox>
#include <QPushButton>

namespace qm {

std::unique_ptr<QMessageBox> plainMessageBox(QWidget* parent, const QString& title, const QString& message, bool warning)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setIcon(warning ? QMessageBox::Warning : QMessageBox::Question);
    box->setTextFormat(Qt::PlainText);
    box->setText(title);
    box->setInformativeText(message);
    // Read as a dialog named by its title, the message as its description.
    box->setWindowTitle(title);
    box->setAccessibleDescription(message);
    setAccessibleRole(box.get(), QAccessible::Dialog);
    return box;
}

ConfirmationBox confirmationBox(QWidget* parent, const QString& title, const QString& message,
                                const QString& acceptLabel, bool destructive)
{
    ConfirmationBox out;
    out.box = plainMessageBox(parent, title, message, destructive);
    QMessageBox& box = *out.box;
    out.accept = box.addButton(noMnemonic(acceptLabel),
                               destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    out.cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(out.cancel);
    return out;
}

bool askForConfirmation(QWidget* parent, const QString& title, const QString& message, const QString& destructiveLabel)
{
    // Another question must be answered first: nothing is confirmed.
    if (QuestionGate::isHeld()) return false;
    const ConfirmationBox asked = confirmationBox(parent, title, message, destructiveLabel, true);
    asked.box->exec();
    // Back to the window that asked, with its focus where it was, also
    // where no window manager hands it back.
    if (parent && parent->window()->isVisible()) parent->window()->activateWindow();
    return asked.box->clickedButton() == asked.accept;
}

} // namespace qm
