// The settings window: five tabs (Profile, Pairing, Defaults, Integrations,
// Privacy) in one tab view of fixed size; every setting is read and written
// by the tab that shows it.
#pragma once

#include "views/settings/SettingsServices.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QTabWidget;

namespace qm {

class DefaultsSettings;
class IntegrationsSettings;
class PairingSettings;
class PrivacySettings;
class ProfileSettings;

class SettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int fixedWidth = 580;
    static constexpr int fixedHeight = 520;

    explicit SettingsView(const SettingsServices& services, QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabs_; }
    ProfileSettings* profile() const { return profile_; }
    PairingSettings* pairing() const { return pairing_; }
    DefaultsSettings* defaults() const { return defaults_; }
    IntegrationsSettings* integrations() const { return integrations_; }
    PrivacySettings* privacy() const { return privacy_; }

    // The dialogs every tab asks through.
    SettingsDialogs& dialogs() const { return *dialogs_; }

    // Shortcuts used by the window's callers.
    QCheckBox* mcpSwitch() const;
    QLineEdit* displayNameField() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::shared_ptr<SettingsDialogs> dialogs_;
    QTabWidget* tabs_;
    ProfileSettings* profile_;
    PairingSettings* pairing_;
    DefaultsSettings* defaults_;
    IntegrationsSettings* integrations_;
    PrivacySettings* privacy_;
};

} // namespace qm
