// The sheet that shows one captured image: its kind and time, the image from
// the event's photos folder (or "Image not available"), the recognised text,
// and "Save to Files", which copies the image file unchanged to a place the
// user chooses and reports a copy that failed. While the capture cannot be
// read the sheet says so in place of the image (never a blank title or "Image
// not available") and reads again on the context's retries.
#pragma once

#include <QDialog>
#include <QUuid>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace qm {

class CaptureMedia;
class FittedImage;
class QMEmptyState;

class CapturePreviewSheet : public QDialog {
    Q_OBJECT
public:
    // Asks for the destination: (suggested name, filters) → chosen path or
    // empty for cancel. Tests replace the file dialog with their own.
    using AskDestination = std::function<QString(const QString& suggested, const QStringList& filters)>;

    CapturePreviewSheet(CaptureMedia* capture, std::optional<QUuid> eventID, QWidget* parent = nullptr);
    void setAskDestination(AskDestination ask) { ask_ = std::move(ask); }
    // Re-reads the record and the file system.
    void refresh();
    // The "Save to Files" action; the failure text when the copy failed.
    std::optional<QString> saveCaptureImage();

    QLabel* titleLabel() const { return title_; }
    QPushButton* saveButton() const { return save_; }
    bool showsImage() const;
    // Says that the capture could not be read.
    bool showsUnread() const;
    // Says that the image is not available, and why (else empty).
    QString missingImageText() const;
    QLabel* extractedTextLabel() const { return extracted_; }
    QLabel* failureLabel() const { return failure_; }
    FittedImage* imageView() const { return image_; }

private:
    CaptureMedia* capture_;
    std::optional<QUuid> eventID_;
    AskDestination ask_;
    QLabel* title_;
    QLabel* time_;
    QPushButton* save_;
    QStackedWidget* area_;
    FittedImage* image_;
    QMEmptyState* missing_; // "Image not available", and why
    QMEmptyState* unread_;
    QLabel* failure_;
    QWidget* textBlock_;
    QLabel* extracted_;
};

} // namespace qm
