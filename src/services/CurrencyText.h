// The display text of a money amount: currency style for the given ISO code,
// whole units (rounded half to even), in the user's locale.
#pragma once

#include <QString>

namespace qm {

// Formats amount in currencyCode for the current default locale. When no
// text can be made for the code, gives the code, a space and the amount
// truncated toward zero ("XYZ 1234").
QString currencyText(double amount, const QString& currencyCode);
// The same with up to maxFractionDigits fraction digits (no trailing zeros).
QString currencyText(double amount, const QString& currencyCode, int maxFractionDigits);

} // namespace qm
