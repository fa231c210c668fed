// Dates as the windows show them, in the styles of the locale that Qt's own
// formats do not offer. Every view that shows a date with or without its
// time goes through these, so one date reads the same everywhere.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>

namespace qm {

// The locale's medium date style ("Nov 10, 2026" in English (United States),
// "10 nov. 2026" in French), through ICU.
QString mediumDateText(const QDate& date, const QLocale& locale = QLocale());

// The calendar day of a moment in the machine's time zone, in the abbreviated
// (medium) date style: "Dec 14, 2026".
QString abbreviatedDateText(const QDateTime& moment, const QLocale& locale = QLocale());

// The abbreviated date and the short time of a moment in the machine's time
// zone, joined as the locale joins a date to its time: "Mar 5, 2026 at
// 2:30 PM", "5 mars 2026 à 14:30". Empty for an invalid moment.
QString abbreviatedDateTimeText(const QDateTime& moment, const QLocale& locale = QLocale());

} // namespace qm
