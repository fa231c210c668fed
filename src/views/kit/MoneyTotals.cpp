/*
 * Both functions skip opportunities without a value and walk the list in the same order, so the
 * currency comes from the first one the sum counts.
 */
#include "views/kit/MoneyTotals.h"

#include "model/Opportunity.h"

namespace qm {

double opportunityValueSum(const QList<Opportunity*>& opportunities)
{
    double sum = 0;
    for (const Opportunity* o : opportunities)
        if (const std::optional<double> v = o->value()) sum += *v;
    return sum;
}

QString totalCurrency(const QList<Opportunity*>& opportunities)
{
    for (const Opportunity* o : opportunities)
        if (o->value()) return o->currency();
    return QString::fromLatin1(fallbackTotalCurrency);
}

} // namespace qm
