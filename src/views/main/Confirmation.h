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
