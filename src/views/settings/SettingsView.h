// The settings window: profile (name and organization), integrations (the
// MCP server switch and the update check) and, later, the other tabs.
#pragma once

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QTabWidget;

namespace qm {

class AppSettings;
class CheckForUpdatesViewModel;
class PairingControl;

class SettingsView : public QWidget {
    Q_OBJECT
public:
    SettingsView(AppSettings& settings, PairingControl& pairing, CheckForUpdatesViewModel& updates,
                 QWidget* parent = nullptr);

    QCheckBox* mcpSwitch() const { return mcpSwitch_; }
    QLineEdit* displayNameField() const { return displayName_; }

private:
    QTabWidget* tabs_;
    QLineEdit* displayName_;
    QLineEdit* organization_;
    QCheckBox* mcpSwitch_;
};

} // namespace qm
