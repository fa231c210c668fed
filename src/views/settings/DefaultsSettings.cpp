/*
 * Builds a form whose three controls write to AppSettings and are filled from it. A choice by the
 * user goes straight to a setter, and each of the three change signals leads to showStored(),
 * which reads all three values again. A change made elsewhere in the application therefore shows
 * here too.
 */
#include "views/settings/DefaultsSettings.h"

#include "platform/AppSettings.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/PlainLabel.h"
#include "views/settings/SettingsForm.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qm {

DefaultsSettings::DefaultsSettings(const SettingsServices& services, QWidget* parent)
    : QWidget(parent), services_(services)
{
    // The services must carry a settings object, as it is used right away; the dialogs are needed
    // only once the folder button is pressed.
    AppSettings& settings = *services_.settings;
    QVBoxLayout* page = makeFormPage(this);

    QVBoxLayout* reports = addFormGroup(page, tr("Reports"));
    auto* reportsForm = new QFormLayout;
    detailLevel_ = new QComboBox;
    detailLevel_->setAccessibleName(tr("Default Detail Level"));
    // Each row pairs the shown name with the raw value as item data. Storing and finding go by the
    // raw value, so neither the language nor the order of the rows matters to what is saved.
    for (auto level : allCases<AppSettings::ReportDetailLevel>()) detailLevel_->addItem(displayName(level), toRaw(level));
    reportsForm->addRow(tr("Default Detail Level"), detailLevel_);
    reports->addLayout(reportsForm);

    QVBoxLayout* crm = addFormGroup(page, tr("CRM Export"));
    auto* crmForm = new QFormLayout;
    exportFormat_ = new QComboBox;
    exportFormat_->setAccessibleName(tr("Export Format"));
    for (auto format : allCases<AppSettings::ExportFormat>()) exportFormat_->addItem(displayName(format), toRaw(format));
    crmForm->addRow(tr("Export Format"), exportFormat_);
    crm->addLayout(crmForm);
    crm->addWidget(captionLabel(tr("This format is used when exporting contacts as CSV. Choose the format that matches "
                                   "your CRM for direct import.")));
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(plainLabel(tr("Default Folder"), makeBrandFont(13), BrandColor::textPrimary()));
    folderRow->addStretch(1);
    // The path is shortened in the middle to fit one line when painted.
    auto* folder = new ElidedLabel(QString(), Qt::ElideMiddle);
    // The small minimum lets a long path give way when the window is narrow, instead of pushing
    // the button out.
    folder->setMinimumWidth(40);
    setLabelColor(folder, BrandColor::textSecondary());
    folder_ = folder;
    folderRow->addWidget(folder_, 1);
    choose_ = new QPushButton(tr("Choose..."));
    choose_->setAccessibleName(tr("Choose default folder"));
    folderRow->addWidget(choose_);
    crm->addLayout(folderRow);

    showStored();
    // activated comes only from the user's choice, not from setCurrentIndex(), so showStored() can
    // fill the boxes without writing the values back.
    connect(detailLevel_, &QComboBox::activated, this, [this](int row) {
        services_.settings->setDefaultReportDetailLevelRaw(detailLevel_->itemData(row).toString());
    });
    connect(exportFormat_, &QComboBox::activated, this, [this](int row) {
        services_.settings->setDefaultExportFormatRaw(exportFormat_->itemData(row).toString());
    });
    connect(choose_, &QPushButton::clicked, this, [this] {
        const QString path = services_.dialogs->chooseFolder(this, tr("Choose the default export folder"));
        // An empty path keeps the stored folder, so this button cannot unset it.
        if (!path.isEmpty()) services_.settings->setDefaultExportFolder(path);
    });
    connect(&settings, &AppSettings::defaultReportDetailLevelRawChanged, this, &DefaultsSettings::showStored);
    connect(&settings, &AppSettings::defaultExportFormatRawChanged, this, &DefaultsSettings::showStored);
    connect(&settings, &AppSettings::defaultExportFolderChanged, this, &DefaultsSettings::showStored);
}

void DefaultsSettings::showStored()
{
    const AppSettings& settings = *services_.settings;
    // findData() returns -1 for a value that no row carries, and the box then shows no selection.
    detailLevel_->setCurrentIndex(detailLevel_->findData(toRaw(settings.defaultReportDetailLevel())));
    exportFormat_->setCurrentIndex(exportFormat_->findData(toRaw(settings.defaultExportFormat())));
    const QString folder = settings.defaultExportFolder();
    // "Not set" is only the display of an empty setting and is not written to it.
    const QString shown = folder.isEmpty() ? tr("Not set") : folder;
    folder_->setText(shown);
    // The label may cut the path in the middle, so the tooltip gives the whole of it.
    folder_->setToolTip(plainToolTip(shown));
}

} // namespace qm
