#include "model/ShortDisplayName.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace qm {

namespace {

bool isTrimmed(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// The first user-perceived character: a base with its combining marks, or a
// surrogate pair, never half of one.
QString firstCharacter(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    return text.left(end > 0 ? end : text.size());
}

} // namespace

QString shortDisplayName(const QString& name)
{
    qsizetype begin = 0;
    qsizetype end = name.size();
    while (begin < end && isTrimmed(name.at(begin))) ++begin;
    while (end > begin && isTrimmed(name.at(end - 1))) --end;

    const QStringList parts = name.mid(begin, end - begin).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 2) return name;
    return parts.first() + QLatin1Char(' ') + firstCharacter(parts.last()).toUpper() + QLatin1Char('.');
}

} // namespace qm
