#include "views/settings/SettingsServices.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

namespace qm {

SettingsDialogs SettingsDialogs::standard()
{
    SettingsDialogs d;
    d.confirm = [](QWidget* parent, const QString& title, const QString& message, const QString& acceptLabel,
                   bool destructive) {
        QMessageBox box(parent);
        box.setWindowModality(Qt::WindowModal);
        box.setTextFormat(Qt::PlainText);
        box.setIcon(destructive ? QMessageBox::Warning : QMessageBox::Question);
        box.setText(title);
        box.setInformativeText(message);
        QPushButton* cancel = box.addButton(QMessageBox::Cancel);
        QPushButton* accept = box.addButton(acceptLabel, destructive ? QMessageBox::DestructiveRole
                                                                     : QMessageBox::AcceptRole);
        box.setDefaultButton(cancel);
        box.exec();
        return box.clickedButton() == accept;
    };
    d.saveJsonFile = [](QWidget* parent, const QString& message, const QString& proposedName) {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        return QFileDialog::getSaveFileName(parent, message, QDir(folder).filePath(proposedName),
                                            QObject::tr("JSON (*.json)"));
    };
    d.chooseFolder = [](QWidget* parent, const QString& message) {
        return QFileDialog::getExistingDirectory(parent, message);
    };
    return d;
}

} // namespace qm
