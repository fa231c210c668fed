// Asks the user to confirm an action: a title, a message, the accepting
// button's label and "Cancel", Cancel the default. Assistive technology
// reads a dialog named by the title, the message as its description, and
// both buttons. Tests replace the asking.
#pragma once

#include <QString>
#include <functional>
#include <memory>

class QMessageBox;
class QPushButton;
class QWidget;

namespace qm {

using ConfirmFunction = std::function<bool(QWidget* parent, const QString& title, const QString& message,
                                           const QString& destructiveLabel)>;

// A message box built but not shown: a warning's or a question's icon, the
// title as its text and its window's title, the message beside it, all as
// plain text; read as a dialog named by the title, the message as its
// description. It has no buttons yet.
std::unique_ptr<QMessageBox> plainMessageBox(QWidget* parent, const QString& title, const QString& message, bool warning);

// The question box, built but not shown. The label shows as given: an "&"
// in it is shown, never taken for a mnemonic.
struct ConfirmationBox {
    std::unique_ptr<QMessageBox> box;
    QPushButton* accept = nullptr;
    QPushButton* cancel = nullptr;
};
ConfirmationBox confirmationBox(QWidget* parent, const QString& title, const QString& message,
                                const QString& acceptLabel, bool destructive);

// The standard question box for a destructive action, shown modally; false
// without asking while questions are held (QuestionGate).
bool askForConfirmation(QWidget* parent, const QString& title, const QString& message, const QString& destructiveLabel);

} // namespace qm
