/*
 * Judges a name by its characters alone, without looking at the disk.
 */
#include "sync/MediaFileName.h"

namespace qm {

bool isPlainFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    return !name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0'));
}

} // namespace qm
