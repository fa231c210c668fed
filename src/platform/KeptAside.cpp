/*
 * Renames a damaged file to a dated name beside it, where the move itself tests whether a name is
 * free and errno carries the answer back to the loop.
 */
#include "platform/KeptAside.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace qm {

bool renameWithoutReplacing(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // link() fails with EEXIST when the new name is taken, so this way replaces nothing either.
    if (::link(from.constData(), to.constData()) != 0) return false;
    if (::unlink(from.constData()) == 0) return true;
    const int why = errno;
    ::unlink(to.constData()); // the name just given: the file keeps its own
    // The unlink above may change errno, and the caller needs the first failure.
    errno = why;
    return false;
}

KeptAside keepAsideDated(const QString& file, const QString& named, KeepAsideMove move)
{
    const QFileInfo name(named);
    const QString stem = QFileInfo(file).absoluteDir().filePath(
        name.completeBaseName() + QStringLiteral(".damaged-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss")));
    const QString suffix = name.suffix().isEmpty() ? QString() : QLatin1Char('.') + name.suffix();
    const QByteArray from = QFile::encodeName(file);
    for (int n = 1;; ++n) {
        // For list.txt the tries are list.damaged-<time>.txt, then list.damaged-<time>-2.txt; the
        // time is taken once, before the loop.
        const QString to = stem + (n == 1 ? QString() : QStringLiteral("-%1").arg(n)) + suffix;
        if (move(from, QFile::encodeName(to))) return { to, {}, 0 };
        if (errno == EEXIST) continue;
        if (errno == ENOENT) return {}; // gone meanwhile: nothing is left to keep
        return { {}, to, errno };
    }
}

} // namespace qm
