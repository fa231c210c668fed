// Draws a text as a QR code image: the pairing window shows the pairing
// payload this way.
#pragma once

#include <QImage>
#include <QString>
#include <optional>

namespace qm {

// A side x side image (black on white, with the standard four-module quiet
// zone) of the QR code of the text's UTF-8 bytes at error correction M, or
// nothing when the text cannot be encoded or no image of that side can be made.
std::optional<QImage> makeQRCodeImage(const QString& text, double side);

} // namespace qm
