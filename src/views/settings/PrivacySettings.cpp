/*
 * Builds the page for exporting data, reading the policies, seeing the version and resetting the
 * app, and steers the export from click to result. An export goes from the file dialog through
 * saving pending changes to an AllDataExportJob, whose signals drive the progress row and end in
 * exportEnded(). The disabled export button marks a running export, so each way out after that
 * point has to pass through exportEnded(), which enables it again. The reset is only confirmed
 * here and then handed to a function from the services, whose report may arrive when this page is
 * gone.
 */
#include "views/settings/PrivacySettings.h"

#include "platform/store/ModelContext.h"
#include "services/AllDataExportJob.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/LinkTarget.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/SystemSymbol.h"
#include "views/settings/SettingsForm.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace qm {

namespace {

const char* const privacyPolicyAddress = "https://www.quillmere.com/privacy";
const char* const termsAddress = "https://www.quillmere.com/terms";

// The click handler keeps address as a bare pointer, so the text must outlive the button, as the
// two constants above do.
QPushButton* linkButton(Symbol symbol, const QString& title, const char* address, QWidget* parent)
{
    auto* b = new QPushButton(symbolIcon(symbol, BrandColor::accent(), 12), title, parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setAccessibleName(title);
    b->setStyleSheet(QStringLiteral("color: #2D5F3F; text-align: left;"));
    QObject::connect(b, &QPushButton::clicked, b, [address] {
        // The address has to pass both LinkTarget checks before it goes to the desktop; if either
        // turns it down, the click does nothing.
        const std::optional<QUrl> url = LinkTarget::web(QString::fromLatin1(address));
        if (url && LinkTarget::isOpenable(*url)) QDesktopServices::openUrl(*url);
    });
    return b;
}

// Returns a layout without a parent, so the caller must add it to another one; that also gives the
// action widget its parent if it was made without one.
QHBoxLayout* titledRow(const QString& title, const QColor& titleColor, const QString& caption, QWidget* action,
                       QWidget* parent)
{
    auto* row = new QHBoxLayout;
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(plainLabel(title, makeBrandFont(13), titleColor, parent));
    column->addWidget(captionLabel(caption, parent));
    row->addLayout(column, 1);
    row->addWidget(action, 0, Qt::AlignVCenter);
    return row;
}

} // namespace

// A missing part becomes a dash: version "2.1" with an empty build gives "2.1 (–)".
QString PrivacySettings::versionText(const QString& shortVersion, const QString& build)
{
    const QString dash = QStringLiteral("\u2013");
    // Both values go into one arg() call, which replaces the markers in a single pass, so a
    // percent sign inside the version is not taken for a marker.
    return tr("%1 (%2)").arg(shortVersion.isEmpty() ? dash : shortVersion, build.isEmpty() ? dash : build);
}

PrivacySettings::PrivacySettings(const SettingsServices& services, QWidget* parent)
    : QWidget(parent), services_(services)
{
    QVBoxLayout* page = makeFormPage(this);

    QVBoxLayout* data = addFormGroup(page, tr("Data Export"));
    export_ = new QPushButton(tr("Export..."));
    export_->setAccessibleName(tr("Export All Data"));
    data->addLayout(titledRow(tr("Export All Data"), BrandColor::textPrimary(),
                              tr("Export a JSON file containing all local event, contact, and draft data."), export_,
                              this));
    exportSuccess_ = new QWidget;
    auto* success = new QHBoxLayout(exportSuccess_);
    success->setContentsMargins(0, 0, 0, 0);
    success->setSpacing(4);
    const QColor green(0x2E, 0xA0, 0x43);
    success->addWidget(new SystemSymbol(Symbol::checkmarkCircleFill, 11, green, exportSuccess_));
    success->addWidget(plainLabel(tr("Data exported successfully."), makeBrandFont(11), green, exportSuccess_), 1);
    exportSuccess_->setVisible(false);
    data->addWidget(exportSuccess_);
    exportError_ = captionLabel(QString());
    setLabelColor(exportError_, BrandColor::danger());
    exportError_->setVisible(false);
    data->addWidget(exportError_);

    // While an export runs: records written of the total, and its Cancel.
    exportProgress_ = new QWidget;
    auto* progress = new QHBoxLayout(exportProgress_);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(8);
    exportBar_ = new QProgressBar(exportProgress_);
    exportBar_->setAccessibleName(tr("Export Progress"));
    exportBar_->setTextVisible(false);
    // A range from 0 to 0 makes the bar a busy indicator, used until a total is known.
    exportBar_->setRange(0, 0);
    progress->addWidget(exportBar_, 1);
    exportCount_ = captionLabel(QString(), exportProgress_);
    progress->addWidget(exportCount_);
    exportCancel_ = new QPushButton(tr("Cancel"), exportProgress_);
    exportCancel_->setAccessibleName(tr("Cancel Export"));
    progress->addWidget(exportCancel_);
    exportProgress_->setVisible(false);
    data->addWidget(exportProgress_);

    // One job object serves every export made from this page and is destroyed with it.
    job_ = new AllDataExportJob(this);
    connect(job_, &AllDataExportJob::progressChanged, this, &PrivacySettings::showExportProgress);
    connect(job_, &AllDataExportJob::finished, this, &PrivacySettings::exportEnded);
    // Cancelling goes straight to the job. The page does not change at the click but when the job
    // reports that it has finished.
    connect(exportCancel_, &QPushButton::clicked, job_, &AllDataExportJob::cancel);
    connect(export_, &QPushButton::clicked, this, &PrivacySettings::exportAllData);

    QVBoxLayout* privacy = addFormGroup(page, tr("Privacy"));
    privacy->addWidget(captionLabel(
        tr("Quillmere stores all data locally on your Mac. No analytics, telemetry, or crash reporting is collected.")));
    auto* links = new QHBoxLayout;
    links->setSpacing(12);
    links->addWidget(linkButton(Symbol::handRaised, tr("Privacy Policy"), privacyPolicyAddress, this));
    links->addWidget(linkButton(Symbol::docText, tr("Terms of Service"), termsAddress, this));
    links->addStretch(1);
    privacy->addLayout(links);

    QVBoxLayout* about = addFormGroup(page, tr("About"));
    auto* versionRow = new QHBoxLayout;
    versionRow->addWidget(plainLabel(tr("Version"), makeBrandFont(13), BrandColor::textPrimary(), this));
    versionRow->addStretch(1);
#ifdef QM_BUILD_NUMBER
    // The macro must expand to a quoted string, because QStringLiteral accepts only a literal.
    const QString build = QStringLiteral(QM_BUILD_NUMBER);
#else
    const QString build;
#endif
    version_ = plainLabel(versionText(QCoreApplication::applicationVersion(), build), makeBrandFont(13),
                          BrandColor::textSecondary(), this);
    versionRow->addWidget(version_);
    about->addLayout(versionRow);

    QVBoxLayout* danger = addFormGroup(page, tr("Danger Zone"));
    reset_ = new QPushButton(tr("Reset..."));
    reset_->setAccessibleName(tr("Reset All Local Data"));
    reset_->setStyleSheet(QStringLiteral("color: #8B2635;"));
    danger->addLayout(titledRow(tr("Reset All Local Data"), BrandColor::danger(),
                                tr("Permanently deletes all events, contacts, drafts, capture images, and settings "
                                   "from this Mac, with the pairing and the AI service credential. This cannot be "
                                   "undone."),
                                reset_, this));
    connect(reset_, &QPushButton::clicked, this, &PrivacySettings::confirmReset);
}

void PrivacySettings::exportAllData()
{
    if (!export_->isEnabled()) return; // one export at a time
    const QString proposed = AllDataExport::proposedFileName(QDateTime::currentDateTimeUtc());
    const QString path = services_.dialogs->saveJsonFile(this, tr("Choose where to save your data export"), proposed);
    // An empty path means no file was chosen. The button is checked again because another export
    // may have begun while the dialog was open.
    if (path.isEmpty() || !export_->isEnabled()) return;
    // Clears the previous result, so an old message does not stand beside the new progress.
    exportError_->setVisible(false);
    exportSuccess_->setVisible(false);
    // Checked before the button is disabled, so this return leaves nothing to undo.
    if (!services_.context) {
        showExportError(tr("The export could not be written: no store is open."));
        return;
    }
    // From here on the export counts as running, and only exportEnded() lifts this.
    export_->setEnabled(false);
    exportBar_->setRange(0, 0);
    exportCount_->setText(tr("Preparing\u2026"));
    // There is no job to cancel while pending changes are still being saved, so Cancel waits until
    // the job has been started.
    exportCancel_->setEnabled(false);
    exportProgress_->setVisible(true);
    // The export reads the store file: what was changed and not yet saved
    // goes there first, after any rows being written apart.
    services_.context->afterWritesApart(this, [this, path] {
        QString error;
        ModelContext* context = services_.context;
        // Saving is skipped when nothing has changed. A failed save ends the export here, since
        // the job reads the store file and would miss the latest changes.
        if (context->hasChanges() && !context->save(&error)) {
            // Called directly because the job has not started and will not signal; this hides the
            // progress row and enables the export button again.
            exportEnded(AllDataExport::Outcome::Failed, tr("the latest changes could not be saved (%1).").arg(error));
            return;
        }
        job_->start(context->storePath(), path, QDateTime::currentDateTimeUtc());
        exportCancel_->setEnabled(true);
    });
}

// Receives the job's running counts and switches the bar from busy to measured at the first usable
// total.
void PrivacySettings::showExportProgress(qint64 written, qint64 total)
{
    // Avoids a division by zero below and leaves the bar in its busy form until there is a total.
    if (total <= 0) return;
    // The bar counts in thousandths, so that any total fits its int range.
    exportBar_->setRange(0, 1000);
    // With 250 of 2000 records written, 250 * 1000 / 2000 sets the bar to 125 of 1000. The minimum
    // holds it at the end if more records are written than the total announced.
    exportBar_->setValue(int(std::min<qint64>(1000, written * 1000 / total)));
    const QLocale locale;
    exportCount_->setText(tr("%1 of %2 records").arg(locale.toString(written), locale.toString(total)));
}

// The common end of an export, reached from the job's signal or directly when saving fails. The
// button and the progress row are restored first, whatever the outcome; error is used only for a
// failure.
void PrivacySettings::exportEnded(AllDataExport::Outcome outcome, const QString& error)
{
    exportProgress_->setVisible(false);
    export_->setEnabled(true);
    switch (outcome) {
    case AllDataExport::Outcome::Cancelled:
        // A cancelled export is told through the error label too, which stays until the next
        // export starts.
        showExportError(tr("The export was cancelled. No file was written."));
        return;
    case AllDataExport::Outcome::Failed:
        showExportError(tr("The export could not be written: %1").arg(error));
        return;
    case AllDataExport::Outcome::Written: break;
    }
    // Reached only for Written, as the other two outcomes return above. The timer is tied to the
    // notice, so it does nothing if the notice has been destroyed by then.
    exportSuccess_->setVisible(true);
    // Each export schedules its own hiding; the first to fire hides the notice.
    QTimer::singleShot(3000, exportSuccess_, [row = exportSuccess_] { row->setVisible(false); });
}

// Hides the success notice first, so the two messages do not show together.
void PrivacySettings::showExportError(const QString& text)
{
    exportSuccess_->setVisible(false);
    exportError_->setText(text);
    exportError_->setVisible(true);
}

// Asks first and starts the reset only on agreement; the deleting itself happens in the function
// the services supply.
void PrivacySettings::confirmReset()
{
    // Names everything the reset removes (LocalDataReset::run).
    if (!services_.dialogs->confirm(
            this, tr("Reset All Data?"),
            tr("This will permanently delete all events, contacts, drafts, and settings from this Mac, together with "
               "the capture images, the journal of changes not yet sent to your iPhone, and this app's keyring items: "
               "the pairing, the device identifier, and the AI service credential. You will need to re-pair with "
               "your iPhone to restore data."),
            tr("Reset Everything"), true))
        return;
    // The function is optional; without it the confirmed reset ends here. The callback below
    // captures the dialogs and not this page, which may no longer exist when it runs.
    if (!services_.resetAllData) return;
    // Told once the windows have closed with the store: the dialogs outlive them.
    services_.resetAllData([dialogs = services_.dialogs](const QStringList& left) {
        // The message gets no parent window, since the windows are closed by then.
        if (dialogs->inform) dialogs->inform(nullptr, tr("Some Data Could Not Be Deleted"), resetLeftMessage(left));
    });
}

// Builds the text from the entries that were left, one to a line.
QString PrivacySettings::resetLeftMessage(const QStringList& left)
{
    // A long list is cut short; the log names every entry.
    constexpr qsizetype shown = 10;
    QStringList lines = left.mid(0, shown);
    // With 13 entries, 10 are listed and the last line counts the other 3; with exactly 10 no such
    // line is added.
    if (left.size() > shown) lines << tr("and %n more (the log names them all)", nullptr, int(left.size() - shown));
    return tr("Everything else was deleted, but these could not be, and are still on this computer:\n\n%1\n\n"
              "Quillmere starts afresh when you close this message.")
        .arg(lines.join(QLatin1Char('\n')));
}

} // namespace qm
