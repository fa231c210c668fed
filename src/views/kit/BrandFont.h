// The nine font tokens: the system font at fixed sizes and weights. Sizes are
// in points of the layout, drawn as that many device-independent pixels.
#pragma once

#include <QFont>

namespace qm {

enum class BrandWeight { Regular, Medium, Semibold };

// The system font of the given size and weight, default design.
QFont makeBrandFont(double size, BrandWeight weight = BrandWeight::Regular);

struct BrandFont {
    static const QFont& headline();        // 16 semibold
    static const QFont& bodyCompact();     // 14 regular
    static const QFont& footnote();        // 12 regular
    static const QFont& titleLarge();      // 24 semibold
    static const QFont& sectionTitle();    // 18 semibold
    static const QFont& bodyEmphasis();    // 15 semibold
    static const QFont& bodyRegular();     // 15 regular
    static const QFont& caption();         // 13 regular
    static const QFont& captionEmphasis(); // 12 semibold
};

} // namespace qm
