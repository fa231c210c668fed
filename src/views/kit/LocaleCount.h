// A count written with the locale's digit grouping ("1,234").
#pragma once

#include <QString>

namespace qm {

QString localeCount(qint64 n);

} // namespace qm
