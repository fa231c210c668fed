// Reads QR codes back from images with a real decoder (zbarimg, from
// zbar-tools), as a phone's camera would.
#pragma once

#include <QByteArray>
#include <QImage>
#include <optional>

namespace qm::test {

// The bytes of the QR code that zbarimg finds in the image, or nothing when
// it finds none. A missing zbarimg is a test failure.
std::optional<QByteArray> readQRCode(const QImage& image);

} // namespace qm::test
