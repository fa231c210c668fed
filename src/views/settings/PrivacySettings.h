// The Privacy tab: the export of all local data to one JSON file (on a worker,
// with its progress and a Cancel button while it runs), the privacy statement
// with its two links, the version, and the reset of all local data behind a
// confirmation.
#pragma once

#include "services/AllDataExport.h"
#include "views/settings/SettingsServices.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qm {

class AllDataExportJob;

class PrivacySettings : public QWidget {
    Q_OBJECT
public:
    PrivacySettings(const SettingsServices& services, QWidget* parent = nullptr);

    QPushButton* exportButton() const { return export_; }
    QWidget* exportSuccessRow() const { return exportSuccess_; }
    QLabel* exportErrorLabel() const { return exportError_; }
    QWidget* exportProgressRow() const { return exportProgress_; }
    QProgressBar* exportProgressBar() const { return exportBar_; }
    QLabel* exportProgressLabel() const { return exportCount_; }
    QPushButton* exportCancelButton() const { return exportCancel_; }
    AllDataExportJob* exportJob() const { return job_; }
    QPushButton* resetButton() const { return reset_; }
    QLabel* versionLabel() const { return version_; }

    // "1.0.0 (–)": the short version and the build number, each "–" when unknown.
    static QString versionText(const QString& shortVersion, const QString& build);
    // What the reset says of the files and folders it could not remove.
    static QString resetLeftMessage(const QStringList& left);

private:
    void exportAllData();
    void showExportProgress(qint64 written, qint64 total);
    void exportEnded(AllDataExport::Outcome outcome, const QString& error);
    void showExportError(const QString& text);
    void confirmReset();

    SettingsServices services_;
    QPushButton* export_;
    QWidget* exportSuccess_;
    QLabel* exportError_;
    QWidget* exportProgress_;
    QProgressBar* exportBar_;
    QLabel* exportCount_;
    QPushButton* exportCancel_;
    AllDataExportJob* job_;
    QPushButton* reset_;
    QLabel* version_;
};

} // namespace qm
