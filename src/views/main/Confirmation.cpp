#include "views/main/Confirmation.h"

#include <QMessageBox>
#include <QPushButton>

namespace qm {

bool askForConfirmation(QWidget* parent, const QString& title, const QString& message, const QString& destructiveLabel)
{
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Warning);
    box.setTextFormat(Qt::PlainText);
    box.setText(title);
    box.setInformativeText(message);
    QPushButton* destroy = box.addButton(destructiveLabel, QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(cancel);
    box.exec();
    return box.clickedButton() == destroy;
}

} // namespace qm
