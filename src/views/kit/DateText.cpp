/*
 * Formats dates through ICU, falling back to Qt's short format when ICU gives no formatter. The
 * day or wall-clock time is first settled with Qt, then handed to ICU as if it were UTC with the
 * formatter set to UTC, so ICU shifts nothing. For a date with a time, the locale's joining phrase
 * is looked up in ICU's resource data and filled with the date and time patterns.
 */
#include "views/kit/DateText.h"

#include <QTimeZone>

#include <memory>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/ures.h>
#include <unicode/unistr.h>
#include <unicode/uloc.h>

namespace qm {
namespace {

QString fromIcu(const icu::UnicodeString& text)
{
    // The length is passed because ICU's buffer need not end in a null character.
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text.getBuffer()), text.length());
}

icu::UnicodeString toIcu(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

// The wall-clock reading of a moment as if it were UTC, so that ICU, told to
// use UTC, shows the day and time the machine's zone shows.
UDate wallClock(const QDateTime& local)
{
    // ICU counts in milliseconds since the epoch: 14:30 in a zone two hours ahead is passed as
    // 14:30 UTC, not as the true 12:30 UTC.
    return double(QDateTime(local.date(), local.time(), QTimeZone::utc()).toMSecsSinceEpoch());
}

QString pattern(icu::DateFormat* format)
{
    auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format);
    // Only a SimpleDateFormat can give its pattern; other formatters yield an empty text.
    if (!simple) return {};
    icu::UnicodeString out;
    simple->toPattern(out);
    return fromIcu(out);
}

// How the locale joins a date and its time in a sentence ("{1} 'at' {0}"),
// from the locale's calendar data, its parents' or none.
QString atTimePattern(const icu::Locale& locale)
{
    char name[ULOC_FULLNAME_CAPACITY];
    qstrncpy(name, locale.getName(), sizeof name);
    while (true) {
        UErrorCode status = U_ZERO_ERROR;
        UResourceBundle* bundle = ures_open(nullptr, name, &status);
        // ICU calls do nothing once status holds a failure, so the lookups can be chained and
        // checked together at the end. Closing a null bundle is harmless.
        UResourceBundle* calendar = ures_getByKey(bundle, "calendar", nullptr, &status);
        UResourceBundle* gregorian = ures_getByKey(calendar, "gregorian", nullptr, &status);
        UResourceBundle* patterns = ures_getByKey(gregorian, "DateTimePatterns%atTime", nullptr, &status);
        QString found;
        if (U_SUCCESS(status) && ures_getSize(patterns) > 1) {
            int32_t length = 0;
            // The second entry is the long style's, the one that reads "at".
            const UChar* text = ures_getStringByIndex(patterns, 1, &length, &status);
            if (U_SUCCESS(status)) found = QString::fromUtf16(reinterpret_cast<const char16_t*>(text), length);
        }
        ures_close(patterns);
        ures_close(gregorian);
        ures_close(calendar);
        ures_close(bundle);
        if (!found.isEmpty()) return found;
        char parent[ULOC_FULLNAME_CAPACITY];
        status = U_ZERO_ERROR;
        // Moves to the parent locale by name: "fr_CA" goes to "fr", whose parent is the empty name
        // with length 0, which ends the search with an empty result.
        const int32_t n = uloc_getParent(name, parent, sizeof parent, &status);
        if (U_FAILURE(status) || n <= 0 || qstrcmp(parent, name) == 0) return {};
        qstrncpy(name, parent, sizeof name);
    }
}

icu::Locale icuLocale(const QLocale& locale) { return icu::Locale(locale.name().toUtf8().constData()); }

} // namespace

QString mediumDateText(const QDate& date, const QLocale& locale)
{
    if (!date.isValid()) return {};
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icuLocale(locale)));
    if (!format) return locale.toString(date, QLocale::ShortFormat);
    // The calendar day itself, whatever the machine's zone.
    format->adoptTimeZone(icu::TimeZone::createTimeZone("UTC"));
    icu::UnicodeString out;
    format->format(double(date.startOfDay(QTimeZone::utc()).toMSecsSinceEpoch()), out);
    return fromIcu(out);
}

QString abbreviatedDateText(const QDateTime& moment, const QLocale& locale)
{
    if (!moment.isValid()) return {};
    // The conversion comes before the date is taken: 23:30 UTC on the 4th is the 5th in a zone one
    // hour ahead.
    return mediumDateText(moment.toLocalTime().date(), locale);
}

QString abbreviatedDateTimeText(const QDateTime& moment, const QLocale& locale)
{
    if (!moment.isValid()) return {};
    const QDateTime local = moment.toLocalTime();
    const icu::Locale where = icuLocale(locale);
    std::unique_ptr<icu::DateFormat> date(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, where));
    std::unique_ptr<icu::DateFormat> time(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, where));
    const QString joined = atTimePattern(where);
    std::unique_ptr<icu::DateFormat> format;
    if (date && time && !joined.isEmpty()) {
        QString combined = joined;
        // Patterns are joined, not finished texts: "{1} 'at' {0}" with "MMM d, y" and "h:mm a"
        // becomes "MMM d, y 'at' h:mm a". The quotes keep the letters of "at" from being read as
        // pattern fields.
        combined.replace(QStringLiteral("{1}"), pattern(date.get()));
        combined.replace(QStringLiteral("{0}"), pattern(time.get()));
        UErrorCode status = U_ZERO_ERROR;
        format = std::make_unique<icu::SimpleDateFormat>(toIcu(combined), where, status);
        // A combined pattern that ICU rejects is dropped, so the plain style below takes over.
        if (U_FAILURE(status)) format.reset();
    }
    // A locale without the joining phrase joins as its plain date-and-time style.
    if (!format)
        format.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, where));
    if (!format) return locale.toString(local, QLocale::ShortFormat);
    format->adoptTimeZone(icu::TimeZone::createTimeZone("UTC"));
    icu::UnicodeString out;
    format->format(wallClock(local), out);
    return fromIcu(out);
}

} // namespace qm
