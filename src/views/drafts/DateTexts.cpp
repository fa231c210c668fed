/*
 * Converts each moment to local time before taking its date, since late evening in UTC can already
 * be the next day for the user.
 */
#include "views/drafts/DateTexts.h"

#include "views/kit/DateText.h"

namespace qm {

QString abbreviatedDateText(const QDateTime& moment, const QLocale& locale)
{
    return mediumDateText(moment.toLocalTime().date(), locale);
}

QString abbreviatedDateTimeText(const QDateTime& moment, const QLocale& locale)
{
    const QDateTime local = moment.toLocalTime();
    return mediumDateText(local.date(), locale) + QStringLiteral(", ") + locale.toString(local.time(), QLocale::ShortFormat);
}

} // namespace qm
