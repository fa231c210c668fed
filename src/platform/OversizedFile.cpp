/*
 * Judges files by their stat mode and size, without opening them.
 */
#include "platform/OversizedFile.h"

#include <QFile>

#include <sys/stat.h>

namespace qm {

OversizedFile keepAsideWhenLarger(const QString& path, qint64 largest)
{
    struct stat st {};
    // A file of exactly largest bytes still fits.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= largest)
        return {};
    // The size is set even when the move failed: found() is then true and aside.failed() tells the
    // rest.
    return { qint64(st.st_size), keepAsideDated(path, path) };
}

QString notAPlainFile(unsigned mode)
{
    if (S_ISREG(mode)) return {};
    if (S_ISDIR(mode)) return QStringLiteral("a folder");
    if (S_ISFIFO(mode)) return QStringLiteral("a named pipe");
    if (S_ISLNK(mode)) return QStringLiteral("a link");
    if (S_ISSOCK(mode)) return QStringLiteral("a socket");
    return QStringLiteral("a device");
}

} // namespace qm
