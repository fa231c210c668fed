#include "platform/OversizedFile.h"

#include <QFile>

#include <sys/stat.h>

namespace qm {

OversizedFile keepAsideWhenLarger(const QString& path, qint64 largest)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= largest)
        return {};
    return { qint64(st.st_size), keepAsideDated(path, path) };
}

} // namespace qm
