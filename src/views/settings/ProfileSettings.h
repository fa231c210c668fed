// The Profile tab: who the user is (stored keystroke by keystroke) and the
// interface language (stored only when a restart is confirmed).
#pragma once

#include "views/settings/LanguageChoice.h"
#include "views/settings/SettingsServices.h"

#include <QWidget>

class QComboBox;
class QLineEdit;

namespace qm {

class ProfileSettings : public QWidget {
    Q_OBJECT
public:
    ProfileSettings(const SettingsServices& services, QWidget* parent = nullptr);

    QLineEdit* displayNameField() const { return displayName_; }
    QLineEdit* organizationField() const { return organization_; }
    QComboBox* languagePicker() const { return language_; }

private:
    void languageChosen(int row);
    void showStoredLanguage();

    SettingsServices services_;
    LanguageChoice choice_;
    QLineEdit* displayName_;
    QLineEdit* organization_;
    QComboBox* language_;
};

} // namespace qm
