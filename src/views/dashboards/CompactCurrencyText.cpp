/*
 * Scales an amount by its size, has currencyText format the quotient, and appends the suffix.
 */
#include "views/dashboards/CompactCurrencyText.h"

#include "services/CurrencyText.h"

namespace qm {

QString compactCurrencyText(double amount, const QString& currencyCode)
{
    // The larger threshold must be tested first.
    if (amount >= 1'000'000.0) return currencyText(amount / 1'000'000.0, currencyCode, 1) + QLatin1Char('M');
    if (amount >= 1'000.0) return currencyText(amount / 1'000.0, currencyCode, 0) + QLatin1Char('K');
    return currencyText(amount, currencyCode, 0);
}

} // namespace qm
