// The sixteen colour tokens of the brand palette. Each is parsed once, on
// first use, and shared for the life of the process.
#pragma once

#include <QColor>

namespace qm {

struct BrandColor {
    static const QColor& accent();         // 2D5F3F
    static const QColor& textPrimary();    // 1F2937
    static const QColor& fillMuted();      // EDE8E3
    static const QColor& fillSecondary();  // D4C5B9
    static const QColor& iconMuted();      // B8A89A
    static const QColor& textSecondary();  // 4B5563
    static const QColor& textTertiary();   // 6B6660
    static const QColor& danger();         // 8B2635
    static const QColor& warning();        // D97706
    static const QColor& highlight();      // D4953D
    static const QColor& paneBackground(); // F5F2EE
    static const QColor& surface();        // FFFFFF
    static const QColor& tileFill();       // EDE8E3
    static const QColor& border();         // E5DFD8
    static const QColor& pending();        // B8841F
    static const QColor& inactive();       // 8B8680
};

// A colour at the given opacity (0 to 1), for the many "colour at n %" uses.
QColor withOpacity(const QColor& c, double opacity);

} // namespace qm
