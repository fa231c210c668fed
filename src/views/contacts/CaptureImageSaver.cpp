/*
 * Offers name and type choices for saving a capture image and copies its bytes, reporting a
 * failure as text.
 */
#include "views/contacts/CaptureImageSaver.h"

#include "platform/StagedFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace qm {

QString CaptureImageSaver::suggestedFileName(const QString& imageFileName) { return imageFileName; }

QStringList CaptureImageSaver::nameFilters(const QString& imageFileName)
{
    QStringList out;
    const QString ext = QFileInfo(imageFileName).suffix();
    const QString lower = ext.toLower();
    const bool jpeg = lower == QLatin1String("jpg") || lower == QLatin1String("jpeg");
    // Only a type other than JPEG and PNG needs its own filter: "a.heic" gives *.heic, JPEG, PNG.
    if (!ext.isEmpty() && !jpeg && lower != QLatin1String("png"))
        out.append(QCoreApplication::translate("CapturePreviewSheet", "Image (*.%1)").arg(ext));
    out.append(QCoreApplication::translate("CapturePreviewSheet", "JPEG image (*.jpg *.jpeg)"));
    out.append(QCoreApplication::translate("CapturePreviewSheet", "PNG image (*.png)"));
    // PNG was appended last, so "a.png" gives PNG, JPEG, while "a.jpg" keeps JPEG, PNG.
    if (lower == QLatin1String("png")) out.move(out.size() - 1, 0);
    return out;
}

std::optional<QString> CaptureImageSaver::copy(const QString& source, const QString& destination)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return in.errorString();
    const QByteArray bytes = in.readAll();
    // readAll cannot itself signal an error, so it is checked here, before the destination is
    // touched by a partial read.
    if (in.error() != QFileDevice::NoError) return in.errorString();
    QString why;
    if (!StagedFile::writeWhole(destination, bytes, &why)) return why;
    return std::nullopt;
}

} // namespace qm
