// The Privacy tab: the export of all local data to one JSON file, the privacy
// statement with its two links, the version, and the reset of all local data
// behind a confirmation.
#pragma once

#include "views/settings/SettingsServices.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace qm {

class PrivacySettings : public QWidget {
    Q_OBJECT
public:
    PrivacySettings(const SettingsServices& services, QWidget* parent = nullptr);

    QPushButton* exportButton() const { return export_; }
    QWidget* exportSuccessRow() const { return exportSuccess_; }
    QLabel* exportErrorLabel() const { return exportError_; }
    QPushButton* resetButton() const { return reset_; }
    QLabel* versionLabel() const { return version_; }

    // "1.0.0 (–)": the short version and the build number, each "–" when unknown.
    static QString versionText(const QString& shortVersion, const QString& build);

private:
    void exportAllData();
    void confirmReset();

    SettingsServices services_;
    QPushButton* export_;
    QWidget* exportSuccess_;
    QLabel* exportError_;
    QPushButton* reset_;
    QLabel* version_;
};

} // namespace qm
