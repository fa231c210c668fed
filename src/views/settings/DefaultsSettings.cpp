#include "views/settings/DefaultsSettings.h"

#include "platform/AppSettings.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/PlainLabel.h"
#include "views/settings/SettingsForm.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qm {

namespace {

// A label that shortens its path in the middle to fit one line.
class ElidedPathLabel : public QLabel {
public:
    using QLabel::QLabel;
    void setPath(const QString& path)
    {
        path_ = path;
        setToolTip(plainToolTip(path));
        elide();
    }
    QSize minimumSizeHint() const override { return { 40, QLabel::minimumSizeHint().height() }; }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QLabel::resizeEvent(e);
        elide();
    }

private:
    void elide() { setText(fontMetrics().elidedText(path_, Qt::ElideMiddle, std::max(40, width()))); }
    QString path_;
};

} // namespace

DefaultsSettings::DefaultsSettings(const SettingsServices& services, QWidget* parent)
    : QWidget(parent), services_(services)
{
    AppSettings& settings = *services_.settings;
    QVBoxLayout* page = makeFormPage(this);

    QVBoxLayout* reports = addFormGroup(page, tr("Reports"));
    auto* reportsForm = new QFormLayout;
    detailLevel_ = new QComboBox;
    detailLevel_->setAccessibleName(tr("Default Detail Level"));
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
    auto* folder = new ElidedPathLabel;
    folder->setTextFormat(Qt::PlainText);
    setLabelColor(folder, BrandColor::textSecondary());
    folder_ = folder;
    folderRow->addWidget(folder_, 1);
    choose_ = new QPushButton(tr("Choose..."));
    choose_->setAccessibleName(tr("Choose default folder"));
    folderRow->addWidget(choose_);
    crm->addLayout(folderRow);

    showStored();
    connect(detailLevel_, &QComboBox::activated, this, [this](int row) {
        services_.settings->setDefaultReportDetailLevelRaw(detailLevel_->itemData(row).toString());
    });
    connect(exportFormat_, &QComboBox::activated, this, [this](int row) {
        services_.settings->setDefaultExportFormatRaw(exportFormat_->itemData(row).toString());
    });
    connect(choose_, &QPushButton::clicked, this, [this] {
        const QString path = services_.dialogs->chooseFolder(this, tr("Choose the default export folder"));
        if (!path.isEmpty()) services_.settings->setDefaultExportFolder(path);
    });
    connect(&settings, &AppSettings::defaultReportDetailLevelRawChanged, this, &DefaultsSettings::showStored);
    connect(&settings, &AppSettings::defaultExportFormatRawChanged, this, &DefaultsSettings::showStored);
    connect(&settings, &AppSettings::defaultExportFolderChanged, this, &DefaultsSettings::showStored);
}

void DefaultsSettings::showStored()
{
    const AppSettings& settings = *services_.settings;
    detailLevel_->setCurrentIndex(detailLevel_->findData(toRaw(settings.defaultReportDetailLevel())));
    exportFormat_->setCurrentIndex(exportFormat_->findData(toRaw(settings.defaultExportFormat())));
    const QString folder = settings.defaultExportFolder();
    static_cast<ElidedPathLabel*>(folder_)->setPath(folder.isEmpty() ? tr("Not set") : folder);
}

} // namespace qm
