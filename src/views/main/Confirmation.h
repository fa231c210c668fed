// Asks the user to confirm a destructive action: a title, a message, the
// destructive button's label and "Cancel". Tests replace the asking.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace qm {

using ConfirmFunction = std::function<bool(QWidget* parent, const QString& title, const QString& message,
                                           const QString& destructiveLabel)>;

// The standard question box.
bool askForConfirmation(QWidget* parent, const QString& title, const QString& message, const QString& destructiveLabel);

} // namespace qm
