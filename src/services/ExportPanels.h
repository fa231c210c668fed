// The file panels that exports ask the user through: a save panel for one
// file, a folder panel for a batch, and showing a written file in the file
// manager. The views implement it with the platform's dialogs; exports only
// see the locations that come back.
#pragma once

#include <QString>
#include <optional>

namespace qm {

class ExportPanels {
public:
    struct SaveRequest {
        QString title;
        QString suggestedName;
        QString fileExtension; // the only allowed type, without the dot
        bool canCreateDirectories = true;
    };
    struct FolderRequest {
        QString title;
        QString prompt; // the confirm button's text
        bool canCreateDirectories = true;
    };

    virtual ~ExportPanels() = default;

    // The chosen file path, or none when the user cancels.
    virtual std::optional<QString> chooseSaveLocation(const SaveRequest& request) = 0;
    // The chosen folder path, or none when the user cancels.
    virtual std::optional<QString> chooseFolder(const FolderRequest& request) = 0;
    // Shows the file manager with this file selected.
    virtual void revealInFileViewer(const QString& filePath) = 0;
};

} // namespace qm
