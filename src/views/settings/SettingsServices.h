// What the settings window is given: the settings object, the service
// handles, the store's context (the Integrations tab's lists and the data
// export), the application's reset and relaunch, and the dialogs it asks
// through (tests replace them).
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QWidget;

namespace qm {

class AppSettings;
class CheckForUpdatesViewModel;
class McpStatus;
class ModelContext;
class PairingControl;

struct SettingsDialogs {
    // A question with an accepting button and "Cancel"; true when accepted.
    std::function<bool(QWidget* parent, const QString& title, const QString& message, const QString& acceptLabel,
                       bool destructive)>
        confirm;
    // A save panel for one JSON file; the chosen path, or empty when cancelled.
    std::function<QString(QWidget* parent, const QString& message, const QString& proposedName)> saveJsonFile;
    // An open panel for one folder; the chosen path, or empty when cancelled.
    std::function<QString(QWidget* parent, const QString& message)> chooseFolder;
    // A warning with an OK button, shown until closed.
    std::function<void(QWidget* parent, const QString& title, const QString& message)> inform;

    // Qt's standard boxes and file dialogs, window-modal.
    static SettingsDialogs standard();
};

struct SettingsServices {
    AppSettings* settings = nullptr;
    PairingControl* pairing = nullptr;
    CheckForUpdatesViewModel* updates = nullptr;
    McpStatus* mcp = nullptr;
    ModelContext* context = nullptr;
    // Deletes all local data and starts a new instance (the application's);
    // what could not be removed is handed to tellLeft before the new
    // instance starts.
    std::function<void(const std::function<void(const QStringList& left)>& tellLeft)> resetAllData;
    // Starts a new instance after a change of the interface language.
    std::function<void()> relaunch;
    // Shared by every tab, so a test can answer for all of them.
    std::shared_ptr<SettingsDialogs> dialogs = std::make_shared<SettingsDialogs>(SettingsDialogs::standard());
};

} // namespace qm
