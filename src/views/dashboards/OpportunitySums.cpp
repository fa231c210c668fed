/*
 * Adds up opportunity values and picks the currency to show them in, both skipping opportunities
 * without a value, so the currency belongs to one that was summed.
 */
#include "views/dashboards/OpportunitySums.h"

#include "model/Opportunity.h"

namespace qm {

double OpportunitySums::total(const QList<Opportunity*>& opportunities)
{
    double sum = 0;
    for (const Opportunity* o : opportunities)
        if (const auto v = o->value()) sum += *v;
    return sum;
}

QString OpportunitySums::currencyOfTotal(const QList<Opportunity*>& opportunities, const QString& fallback)
{
    for (const Opportunity* o : opportunities)
        if (o->value()) return o->currency();
    return fallback;
}

} // namespace qm
