// The file panels of the exports as Qt's file dialogs, each a sheet over
// the window it is given (window-modal): a save panel for one file, a folder
// chooser for a batch, and the file manager opened at a written file's
// folder. Views get their panels from makeExportPanels(), which tests may
// point at panels of their own.
#pragma once

#include "services/ExportPanels.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

namespace qm {

class QtExportPanels : public ExportPanels {
public:
    explicit QtExportPanels(QWidget* window);

    std::optional<QString> chooseSaveLocation(const SaveRequest& request) override;
    std::optional<QString> chooseFolder(const FolderRequest& request) override;
    void revealInFileViewer(const QString& filePath) override;

private:
    QPointer<QWidget> window_;
};

using ExportPanelsFactory = std::function<std::unique_ptr<ExportPanels>(QWidget* window)>;

// Qt's panels over the widget's window, or what the factory set below makes.
std::unique_ptr<ExportPanels> makeExportPanels(QWidget* widget);
// Replaces how panels are made; an empty factory restores Qt's panels.
void setExportPanelsFactory(ExportPanelsFactory factory);

} // namespace qm
