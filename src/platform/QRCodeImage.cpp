#include "platform/QRCodeImage.h"

#include "platform/QrCode.h"

#include <QtMath>
#include <cmath>
#include <vector>

namespace qm {

namespace {
constexpr int quietZone = 4; // modules of white around the symbol
constexpr double largestSide = 16384.0;
} // namespace

std::optional<QImage> makeQRCodeImage(const QString& text, double side)
{
    if (!std::isfinite(side) || side > largestSide) return std::nullopt;
    const int pixels = qRound(side);
    if (pixels < 1) return std::nullopt;

    const std::optional<QrCode> code = QrCode::encode(text.toUtf8());
    if (!code) return std::nullopt;

    QImage image(pixels, pixels, QImage::Format_Grayscale8);
    if (image.isNull()) return std::nullopt;

    // Each pixel takes the module under its centre: the symbol is scaled by
    // the exact factor pixels / modules, whole or not.
    const int modules = code->size() + 2 * quietZone;
    std::vector<int> moduleAt(static_cast<size_t>(pixels));
    for (int p = 0; p < pixels; ++p)
        moduleAt[static_cast<size_t>(p)] =
            static_cast<int>(std::floor((p + 0.5) * modules / pixels)) - quietZone;

    for (int y = 0; y < pixels; ++y) {
        uchar* line = image.scanLine(y);
        const int my = moduleAt[static_cast<size_t>(y)];
        for (int x = 0; x < pixels; ++x) {
            const int mx = moduleAt[static_cast<size_t>(x)];
            const bool inside = mx >= 0 && my >= 0 && mx < code->size() && my < code->size();
            line[x] = inside && code->isDark(mx, my) ? 0 : 255;
        }
    }
    return image;
}

} // namespace qm
