/*
 * Has libqrencode make the symbol and copies its modules into a byte array, so that the library's
 * memory is freed before encode() returns.
 */
#include "platform/QrCode.h"

#include <qrencode.h>

namespace qm {

std::optional<QrCode> QrCode::encode(const QByteArray& message)
{
    if (message.isEmpty()) return std::nullopt;
    QRcode* code = QRcode_encodeData(static_cast<int>(message.size()),
                                     reinterpret_cast<const unsigned char*>(message.constData()),
                                     0, QR_ECLEVEL_M);
    if (!code) return std::nullopt;
    const int size = code->width;
    QByteArray modules(qsizetype(size) * size, '\0');
    // Only the lowest bit of a libqrencode module is its colour.
    for (qsizetype i = 0; i < modules.size(); ++i)
        modules[i] = (code->data[i] & 1) ? 1 : 0;
    QRcode_free(code);
    return QrCode(size, std::move(modules));
}

bool QrCode::isDark(int x, int y) const
{
    // With size 21, x = 3 and y = 2 give index 45.
    return modules_.at(qsizetype(y) * size_ + x) != 0;
}

} // namespace qm
