/*
 * Fills the table of dialogs with Qt's message boxes and file dialogs, as lambdas that capture
 * nothing, so the table can be copied and kept freely. The three that return an answer first ask
 * QuestionGate, and while it is held they return what a cancelled dialog would: false or an empty
 * path. The warning makes no such check itself.
 */
#include "views/settings/SettingsServices.h"

#include "views/kit/QuestionGate.h"
#include "views/main/Confirmation.h"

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
        if (QuestionGate::isHeld()) return false;
        const ConfirmationBox asked = confirmationBox(parent, title, message, acceptLabel, destructive);
        asked.box->setWindowModality(Qt::WindowModal);
        asked.box->exec();
        // Any way of closing the box other than the accepting button, Escape included, counts as a
        // refusal.
        return asked.box->clickedButton() == asked.accept;
    };
    d.saveJsonFile = [](QWidget* parent, const QString& message, const QString& proposedName) {
        if (QuestionGate::isHeld()) return QString();
        // The location can come back empty, and QDir takes an empty path as the working directory,
        // so the name is then proposed there.
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        return QFileDialog::getSaveFileName(parent, message, QDir(folder).filePath(proposedName),
                                            QObject::tr("JSON (*.json)"));
    };
    d.chooseFolder = [](QWidget* parent, const QString& message) {
        if (QuestionGate::isHeld()) return QString();
        return QFileDialog::getExistingDirectory(parent, message);
    };
    d.inform = [](QWidget* parent, const QString& title, const QString& message) {
        const std::unique_ptr<QMessageBox> box = plainMessageBox(parent, title, message, true);
        box->setStandardButtons(QMessageBox::Ok);
        box->exec();
    };
    return d;
}

} // namespace qm
