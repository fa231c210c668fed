#include "views/kit/DateText.h"

#include <memory>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace qm {

QString mediumDateText(const QDate& date, const QLocale& locale)
{
    if (!date.isValid()) return {};
    const icu::Locale icuLocale(locale.name().toUtf8().constData());
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icuLocale));
    if (!format) return locale.toString(date, QLocale::ShortFormat);
    // The calendar day itself, whatever the machine's zone.
    format->adoptTimeZone(icu::TimeZone::createTimeZone("UTC"));
    const UDate when = double(date.startOfDay(Qt::UTC).toMSecsSinceEpoch());
    icu::UnicodeString out;
    format->format(when, out);
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(out.getBuffer()), out.length());
}

} // namespace qm
