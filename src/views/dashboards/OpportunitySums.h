// The money figures of a list of opportunities: the sum of their values and
// the currency a total of them is shown in. Values are added as plain numbers
// whatever their currencies.
#pragma once

#include <QList>
#include <QString>

class Opportunity;

namespace qm {

struct OpportunitySums {
    // The values of the opportunities that have one, added in list order
    // from 0 (zero and negative values included).
    static double total(const QList<Opportunity*>& opportunities);
    // The currency of the first opportunity that has a value (zero counts),
    // taken as stored; fallback when none has one.
    static QString currencyOfTotal(const QList<Opportunity*>& opportunities,
                                   const QString& fallback = QStringLiteral("EUR"));
};

} // namespace qm
