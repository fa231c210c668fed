// The Defaults tab: the default report detail level, CRM export format and
// export folder, each written to the settings at once.
#pragma once

#include "views/settings/SettingsServices.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;

namespace qm {

class DefaultsSettings : public QWidget {
    Q_OBJECT
public:
    DefaultsSettings(const SettingsServices& services, QWidget* parent = nullptr);

    QComboBox* detailLevelPicker() const { return detailLevel_; }
    QComboBox* exportFormatPicker() const { return exportFormat_; }
    QLabel* folderLabel() const { return folder_; }
    QPushButton* chooseFolderButton() const { return choose_; }

private:
    void showStored();

    SettingsServices services_;
    QComboBox* detailLevel_;
    QComboBox* exportFormat_;
    QLabel* folder_;
    QPushButton* choose_;
};

} // namespace qm
