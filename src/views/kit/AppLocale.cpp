/*
 * Matches the setting exactly, case included, so "EN" or "en_US" yields the system locale.
 */
#include "views/kit/AppLocale.h"

namespace qm {

QLocale localeForLanguage(const QString& appLanguage)
{
    if (appLanguage == QLatin1String("en")) return QLocale(QStringLiteral("en"));
    if (appLanguage == QLatin1String("fr")) return QLocale(QStringLiteral("fr"));
    return QLocale::system();
}

} // namespace qm
