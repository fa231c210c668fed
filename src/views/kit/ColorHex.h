// Turns a hexadecimal colour text into a colour, the one parser behind every
// brand token and every pipeline stage colour.
#pragma once

#include <QColor>
#include <QString>

namespace qm {

// The `Color(hex:)` rule: the text is trimmed of non-alphanumeric characters
// at both ends; a hexadecimal number is read from its start (an optional 0x
// prefix, then digits up to the first non-digit); the layout follows the
// number of characters left after trimming: 8 is AARRGGBB, 6 RRGGBB, 3 RGB
// (each digit times 17); any other count gives opaque black. Never fails.
QColor colorFromHex(const QString& hex);

} // namespace qm
