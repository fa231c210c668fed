/*
 * Counts follow the default QLocale, so their grouping changes with it.
 */
#include "views/dashboards/DashboardText.h"

#include <QLocale>

namespace qm {

QString DashboardText::count(qint64 n) { return QLocale().toString(n); }

} // namespace qm
