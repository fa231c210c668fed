/*
 * Formats an integer through the default QLocale, taken anew at each call.
 */
#include "views/kit/LocaleCount.h"

#include <QLocale>

namespace qm {

QString localeCount(qint64 n) { return QLocale().toString(n); }

} // namespace qm
