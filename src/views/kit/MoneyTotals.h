// The money figures of a pipeline: the sum of the opportunities' values and
// the currency in which that sum is shown. The opportunity list, the event
// dashboard and the portfolio take both from here, so one total never shows
// two currencies.
#pragma once

#include <QList>
#include <QString>

namespace qm {

class Opportunity;

// The currency shown when no opportunity has a value.
inline constexpr const char* fallbackTotalCurrency = "EUR";

// The values that are set, added as plain numbers from 0 in list order;
// currencies are neither compared nor converted.
double opportunityValueSum(const QList<Opportunity*>& opportunities);

// The currency of the first opportunity in list order whose value is set
// (zero included), as stored; "EUR" when none has a value. Pass all the
// opportunities the total is made of, in their relationship order, so the
// currency does not follow a sort or a search.
QString totalCurrency(const QList<Opportunity*>& opportunities);

} // namespace qm
