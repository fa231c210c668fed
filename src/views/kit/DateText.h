// Dates as the windows show them, in the styles of the current locale that
// Qt's own formats do not offer.
#pragma once

#include <QDate>
#include <QTimeZone>
#include <QLocale>
#include <QString>

namespace qm {

// The locale's medium date style ("Nov 10, 2026" in English (United States),
// "10 nov. 2026" in French), through ICU.
QString mediumDateText(const QDate& date, const QLocale& locale = QLocale());

} // namespace qm
