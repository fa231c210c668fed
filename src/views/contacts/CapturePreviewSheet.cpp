/*
 * Shows one capture in a dialog, with its title, time, image and extracted text, and saves the
 * image to a file. The constructor builds the widgets once, and refresh then reads the record and
 * picks one of three stacked pages: the image, a missing-image state or an unread state. Both
 * refresh and saveCaptureImage put a ReadWatch around their record reads and check it before using
 * the values. When the context signals a retry, the sheet reads again only if it is on the unread
 * page.
 */
#include "views/contacts/CapturePreviewSheet.h"

#include "views/contacts/CaptureImageSaver.h"
#include "views/contacts/ContactDetailRules.h"
#include "views/kit/DateText.h"
#include "views/kit/FittedImage.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/PlainLabel.h"
#include "views/kit/QMEmptyState.h"
#include "views/kit/QuestionGate.h"
#include "views/kit/SystemSymbol.h"
#include "views/kit/ListReadFailure.h"
#include "model/CaptureMedia.h"
#include "platform/store/ModelContext.h"

#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace qm {

CapturePreviewSheet::CapturePreviewSheet(CaptureMedia* capture, std::optional<QUuid> eventID, QWidget* parent)
    : QDialog(parent), capture_(capture), eventID_(eventID)
{
    setMinimumSize(500, 400);
    resize(700, 600);
    setAccessibleName(tr("Capture preview"));
    // The file question is kept in a member, and saveCaptureImage asks through it. While the gate
    // is held it answers with an empty name, which counts as a cancelled dialog.
    ask_ = [this](const QString& suggested, const QStringList& filters) {
        if (QuestionGate::isHeld()) return QString();
        QString selected;
        return QFileDialog::getSaveFileName(nullptr, tr("Save Capture Image"), suggested, filters.join(QStringLiteral(";;")),
                                            &selected);
    };
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 12, 12, 12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    title_ = plainLabel(QString(), makeBrandFont(14, BrandWeight::Semibold), BrandColor::textPrimary(), this);
    time_ = plainLabel(QString(), BrandFont::footnote(), BrandColor::textSecondary(), this);
    titles->addWidget(title_);
    titles->addWidget(time_);
    header->addLayout(titles);
    header->addStretch(1);
    save_ = new QPushButton(symbolIcon(Symbol::squareAndArrowDown, BrandColor::textPrimary(), 12),
                            tr("Save to Files"), this);
    save_->setFont(makeBrandFont(12, BrandWeight::Medium));
    save_->setAccessibleName(tr("Save to Files"));
    header->addWidget(save_);
    auto* close = new QPushButton(symbolIcon(Symbol::xmarkCircleFill, BrandColor::textSecondary(), 16),
                                  QString(), this);
    close->setFlat(true);
    close->setAccessibleName(tr("Close"));
    header->addWidget(close);
    v->addLayout(header);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    v->addWidget(line);
    area_ = new QStackedWidget(this);
    // Fitted afresh at every size the sheet takes.
    image_ = new FittedImage(12, area_);
    image_->setAccessibleName(tr("Capture image"));
    area_->addWidget(image_);
    // This text is only a starting value: refresh replaces it with the reason for the particular
    // capture before it shows the page.
    missing_ = new QMEmptyState(Symbol::photo, tr("Image not available"),
                                tr("The capture image hasn't synced from the iPhone yet."), std::nullopt, area_);
    area_->addWidget(missing_);
    // The message stays empty here because it depends on the read error, which refresh fills in.
    unread_ = new QMEmptyState(Symbol::exclamationmarkTriangle, tr("Capture could not be read"), QString(),
                               std::nullopt, area_);
    unread_->setAccessibleName(tr("Capture could not be read"));
    area_->addWidget(unread_);
    v->addWidget(area_, 1);
    failure_ = plainLabel(QString(), BrandFont::caption(), BrandColor::danger(), this);
    failure_->setWordWrap(true);
    failure_->hide();
    v->addWidget(failure_);
    textBlock_ = new QWidget(this);
    auto* tv = new QVBoxLayout(textBlock_);
    tv->setSpacing(4);
    tv->addWidget(plainLabel(tr("Extracted Text"), makeBrandFont(11, BrandWeight::Semibold), BrandColor::textSecondary(),
                             textBlock_));
    extracted_ = plainLabel(QString(), BrandFont::footnote(), BrandColor::textPrimary(), textBlock_);
    extracted_->setWordWrap(true);
    extracted_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    tv->addWidget(extracted_);
    v->addWidget(textBlock_);

    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // The returned reason can be dropped here, as saveCaptureImage has already put it in the
    // failure line.
    connect(save_, &QPushButton::clicked, this, [this] { saveCaptureImage(); });
    // Without a capture, or with one that has no context, there is nothing to listen to.
    if (ModelContext* context = capture_ ? capture_->modelContext() : nullptr)
        connect(context, &ModelContext::retryReads, this, [this] {
            // A sheet that already shows a whole read is left alone.
            if (showsUnread()) refresh();
        });
    // Comes last because refresh uses the widgets built above.
    refresh();
}

// The current page is itself the record of what is shown, so there is no separate flag to keep in
// step.
bool CapturePreviewSheet::showsUnread() const { return area_->currentWidget() == unread_; }

bool CapturePreviewSheet::showsImage() const { return area_->currentWidget() == image_; }

// Empty unless the missing-image page is current, so a text left from an earlier refresh is not
// reported.
QString CapturePreviewSheet::missingImageText() const
{
    return area_->currentWidget() == missing_ ? missing_->messageLabel()->text() : QString();
}

void CapturePreviewSheet::refresh()
{
    // With no capture, or a deleted one, the sheet keeps what it last showed.
    if (!capture_ || capture_->isDeleted()) return;
    // Read whole before anything is shown: a capture that could not be read
    // shows no blank title, no "Image not available" and nothing to save.
    const ReadWatch watch(capture_->modelContext());
    // These reads have to stay between the creation of the watch and the failed() check. A field
    // read after the check could fail unnoticed.
    const QString type = capture_->captureType();
    const QDateTime at = capture_->capturedAt();
    const QString fileName = capture_->imageFileName();
    const auto text = capture_->ocrExtractedText();
    if (watch.failed()) {
        title_->setText(tr("Capture"));
        time_->hide();
        save_->hide();
        textBlock_->hide();
        const QString message = ListReadFailure::stateText(watch.error());
        unread_->messageLabel()->setText(message);
        // The description repeats the message so that a screen reader on the state gives the
        // reason too.
        unread_->setAccessibleDescription(message);
        area_->setCurrentWidget(unread_);
        return;
    }
    title_->setText(ContactDetailRules::captureTitle(type));
    time_->setText(abbreviatedDateTimeText(at));
    // A failed read hides the time, so a later good one has to show it again.
    time_->show();
    const auto path = ContactDetailRules::captureImagePath(eventID_, fileName);
    // Saving depends on the path and not on decoding: an image that is there but cannot be
    // displayed can still be copied out.
    save_->setVisible(path.has_value());
    QImage img;
    if (path) {
        QImageReader reader(*path);
        // Applies the orientation stored in the image, so a photo taken sideways appears upright.
        reader.setAutoTransform(true);
        img = reader.read();
    }
    // A null image is passed on as well, which drops the picture of an earlier refresh.
    image_->setImage(img);
    if (!img.isNull()) {
        area_->setCurrentWidget(image_);
    } else {
        const QString why = ContactDetailRules::captureImageMissingText(eventID_, fileName);
        missing_->messageLabel()->setText(why);
        missing_->setAccessibleDescription(why);
        area_->setCurrentWidget(missing_);
    }
    // Both an absent and an empty text hide the block, so its heading does not stand over nothing.
    textBlock_->setVisible(text && !text->isEmpty());
    if (text) extracted_->setText(*text);
}

// Gives a reason only when the save failed. Success, a cancelled dialog and having nothing to save
// all give nullopt, so a caller cannot tell these apart.
std::optional<QString> CapturePreviewSheet::saveCaptureImage()
{
    if (!capture_ || capture_->isDeleted()) return std::nullopt;
    // The file name is read afresh for each save, so this read needs its own watch.
    const ReadWatch watch(capture_->modelContext());
    const QString name = capture_->imageFileName();
    if (watch.failed()) {
        const QString failure = ListReadFailure::stateText(watch.error());
        failure_->setText(tr("The image could not be saved: %1").arg(failure));
        failure_->show();
        // Brings the page in line with the store after the failed read. refresh does not touch the
        // failure line, so the message just set stays visible.
        refresh();
        return failure;
    }
    const auto source = ContactDetailRules::captureImagePath(eventID_, name);
    if (!source) return std::nullopt;
    const QString destination =
        ask_(CaptureImageSaver::suggestedFileName(name), CaptureImageSaver::nameFilters(name));
    // Cancelling returns before the failure line is touched, so a message from an earlier attempt
    // remains.
    if (destination.isEmpty()) return std::nullopt;
    const auto failure = CaptureImageSaver::copy(*source, destination);
    // A successful copy hides the message of an earlier failure.
    failure_->setVisible(failure.has_value());
    if (failure) failure_->setText(tr("The image could not be saved: %1").arg(*failure));
    return failure;
}

} // namespace qm
