/*
 * Parses a colour in three steps: the ends are trimmed, the leading hexadecimal digits become one
 * number, and the count of characters in the trimmed text decides how that number is split into
 * channels.
 */
#include "views/kit/ColorHex.h"

#include <QTextBoundaryFinder>

namespace qm {

namespace {

// Combining marks count as alphanumeric here, so an accent at the end of the text survives the
// trim.
bool isAlphanumeric(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return QChar::isLetterOrNumber(c);
    }
}

QString trimNonAlphanumeric(const QString& text)
{
    // Works on whole code points, so a character stored as a surrogate pair is tested and kept as
    // one.
    const QList<uint> cps = text.toUcs4();
    qsizetype first = 0;
    qsizetype last = cps.size();
    while (first < last && !isAlphanumeric(cps[first])) ++first;
    while (last > first && !isAlphanumeric(cps[last - 1])) --last;
    QString out;
    for (qsizetype i = first; i < last; ++i) out.append(QString::fromUcs4(reinterpret_cast<const char32_t*>(&cps[i]), 1));
    return out;
}

int graphemeCount(const QString& text)
{
    if (text.isEmpty()) return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

quint64 scanHex(const QString& s)
{
    qsizetype i = 0;
    if (s.size() >= 2 && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X')) i = 2;
    quint64 value = 0;
    for (; i < s.size(); ++i) {
        const int d = hexDigit(s[i]);
        if (d < 0) break;
        // Each digit shifts the value by four bits; beyond sixteen digits the highest ones fall
        // out of the 64 bits.
        value = (value << 4) | quint64(d);
    }
    return value;
}

} // namespace

QColor colorFromHex(const QString& hex)
{
    const QString trimmed = trimNonAlphanumeric(hex);
    const quint64 n = scanHex(trimmed);
    int a = 255, r = 0, g = 0, b = 0;
    // Counts what a reader sees as characters, a 0x prefix and any non-digits included, so "0xFFF"
    // counts five and gives opaque black.
    switch (graphemeCount(trimmed)) {
    case 8:
        a = int((n >> 24) & 0xFF);
        r = int((n >> 16) & 0xFF);
        g = int((n >> 8) & 0xFF);
        b = int(n & 0xFF);
        break;
    case 6:
        r = int((n >> 16) & 0xFF);
        g = int((n >> 8) & 0xFF);
        b = int(n & 0xFF);
        break;
    case 3:
        // Times 17 repeats the digit: "#FA0" trims to "FA0", giving red 15 * 17 = 255, green 10 *
        // 17 = 170 and blue 0.
        r = int((n >> 8) & 0xF) * 17;
        g = int((n >> 4) & 0xF) * 17;
        b = int(n & 0xF) * 17;
        break;
    default:
        break;
    }
    return QColor::fromRgbF(float(r / 255.0), float(g / 255.0), float(b / 255.0), float(a / 255.0));
}

} // namespace qm
