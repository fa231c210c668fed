// Saving a capture's image to a file the user chose: the bytes are copied
// unchanged (whatever type the dialog showed), a file the user chose to
// replace is replaced in one step, and a failed copy says why.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace qm {

namespace CaptureImageSaver {

// The name the save dialog suggests: the image's own file name.
QString suggestedFileName(const QString& imageFileName);
// The dialog's filters: the image's own type first, then JPEG and PNG.
QStringList nameFilters(const QString& imageFileName);
// Copies source to destination, replacing what is there. None on success,
// otherwise the reason.
std::optional<QString> copy(const QString& source, const QString& destination);

} // namespace CaptureImageSaver

} // namespace qm
