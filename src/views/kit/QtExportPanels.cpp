/*
 * Asks the user for a save path or a folder through a window-modal QFileDialog, and opens a file's
 * folder on the desktop. Both choosers only configure a dialog and hand it to runDialog(), which
 * owns it from then on and answers nullopt when nothing was chosen. makeExportPanels() asks one
 * process-wide factory first, so setting a factory affects only panels made afterwards.
 */
#include "views/kit/QtExportPanels.h"

#include "views/kit/QuestionGate.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

namespace qm {

namespace {

// Runs the dialog; the selection, or none when it was cancelled or its
// window went away while it was open (or another question is to be
// answered first: it is not shown).
std::optional<QString> runDialog(QFileDialog* dialog)
{
    if (QuestionGate::isHeld()) {
        delete dialog;
        return std::nullopt;
    }
    // exec() runs a nested event loop in which the parent window can be destroyed, taking its
    // child dialog along. The guard is then null, and neither selectedFiles() nor delete may touch
    // the pointer.
    QPointer<QFileDialog> guard(dialog);
    const int result = dialog->exec();
    if (!guard) return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    delete dialog;
    if (result != QDialog::Accepted || files.isEmpty() || files.first().isEmpty()) return std::nullopt;
    return files.first();
}

ExportPanelsFactory& factory()
{
    static ExportPanelsFactory f;
    return f;
}

} // namespace

// Keeps the top-level window, not the widget passed. Once that window is gone the QPointer is null
// and dialogs open without a parent.
QtExportPanels::QtExportPanels(QWidget* window) : window_(window ? window->window() : nullptr) {}

std::optional<QString> QtExportPanels::chooseSaveLocation(const SaveRequest& request)
{
    auto* dialog = new QFileDialog(window_, request.title);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (!request.fileExtension.isEmpty()) {
        // The extension comes without its dot: "csv" gives the filter "*.csv", and a typed
        // "report" comes back as "report.csv".
        dialog->setNameFilter(QStringLiteral("*.") + request.fileExtension);
        dialog->setDefaultSuffix(request.fileExtension);
    }
    if (!request.canCreateDirectories) dialog->setOption(QFileDialog::ReadOnly, true);
    dialog->selectFile(request.suggestedName);
    return runDialog(dialog);
}

std::optional<QString> QtExportPanels::chooseFolder(const FolderRequest& request)
{
    auto* dialog = new QFileDialog(window_, request.title);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    if (!request.canCreateDirectories) dialog->setOption(QFileDialog::ReadOnly, true);
    if (!request.prompt.isEmpty()) dialog->setLabelText(QFileDialog::Accept, request.prompt);
    return runDialog(dialog);
}

void QtExportPanels::revealInFileViewer(const QString& filePath)
{
    // Portable file managers take a folder, not a file to select.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(filePath).absolutePath()));
}

std::unique_ptr<ExportPanels> makeExportPanels(QWidget* widget)
{
    if (factory()) return factory()(widget);
    return std::make_unique<QtExportPanels>(widget);
}

void setExportPanelsFactory(ExportPanelsFactory f) { factory() = std::move(f); }

} // namespace qm
