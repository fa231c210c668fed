// The short money text of the dashboards: whole units below a thousand,
// thousands with "K", millions with one fraction digit and "M", in the
// currency style of the user's locale.
#pragma once

#include <QString>

namespace qm {

// 12,345 USD gives "$12K" and 2,500,000 gives "$2.5M" in English; amounts
// below 1,000 (every negative amount too) are written in full. When no
// currency text can be made: the code, a blank, the divided amount truncated
// to a whole number and the suffix ("EUR 2M").
QString compactCurrencyText(double amount, const QString& currencyCode);

} // namespace qm
