#include "views/drafts/DateTexts.h"

#include <QRegularExpression>

namespace qm {

namespace {

// The locale's long date pattern without the weekday, its month shortened.
QString abbreviatedPattern(const QLocale& locale)
{
    QString pattern = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*"));
    pattern.remove(weekday);
    pattern.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return pattern.trimmed();
}

} // namespace

QString abbreviatedDateText(const QDateTime& moment, const QLocale& locale)
{
    return locale.toString(moment.toLocalTime().date(), abbreviatedPattern(locale));
}

QString abbreviatedDateTimeText(const QDateTime& moment, const QLocale& locale)
{
    const QDateTime local = moment.toLocalTime();
    return locale.toString(local.date(), abbreviatedPattern(locale)) + QStringLiteral(", ")
        + locale.toString(local.time(), QLocale::ShortFormat);
}

} // namespace qm
