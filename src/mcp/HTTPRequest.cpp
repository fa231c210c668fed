/*
 * Turns raw request bytes into a method, a path and a header table. parse splits the text at the
 * first blank line and hands the part before it to parseHead, which reads leniently: what it
 * cannot find keeps the struct's default. The stricter number and UTF-8 checks are separate
 * functions that a caller must run itself, since neither parser calls them.
 */
#include "mcp/HTTPRequest.h"

#include <QStringList>
#include <limits>

namespace qm {

namespace {

QString trimBlanks(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == u' ' || s[b] == u'\t')) ++b;
    while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t')) --e;
    return s.mid(b, e - b).toString();
}

} // namespace

// lowerCaseName must already be lower case, since the keys are and the lookup is exact.
std::optional<QString> HTTPRequest::header(const QString& lowerCaseName) const
{
    auto it = headers.constFind(lowerCaseName);
    if (it == headers.constEnd()) return std::nullopt;
    return *it;
}

HTTPRequest HTTPRequest::parseHead(const QString& head)
{
    HTTPRequest r;
    const QStringList lines = head.split(QStringLiteral("\r\n"));
    const QStringList tokens = lines.value(0).split(u' ', Qt::SkipEmptyParts);
    if (!tokens.isEmpty()) r.method = tokens[0];
    if (tokens.size() > 1) {
        const QString& target = tokens[1];
        const qsizetype q = target.indexOf(u'?');
        r.path = q < 0 ? target : target.left(q);
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0) continue;
        // A repeated name replaces the earlier value, so the last line wins.
        r.headers.insert(trimBlanks(QStringView(line).left(colon)).toLower(),
                         trimBlanks(QStringView(line).mid(colon + 1)));
    }
    return r;
}

HTTPRequest HTTPRequest::parse(const QByteArray& text)
{
    const qsizetype end = text.indexOf("\r\n\r\n");
    if (end < 0) return parseHead(QString::fromUtf8(text));
    HTTPRequest r = parseHead(QString::fromUtf8(text.left(end)));
    r.body = text.mid(end + 4);
    return r;
}

std::optional<qint64> HTTPRequest::parseContentLength(const QString& value)
{
    if (value.isEmpty()) return std::nullopt;
    qsizetype i = 0;
    bool negative = false;
    if (value[0] == u'+' || value[0] == u'-') {
        negative = value[0] == u'-';
        i = 1;
    }
    if (i >= value.size()) return std::nullopt;
    // Accumulate as a negative number so that the most negative value fits.
    qint64 acc = 0;
    for (; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c < u'0' || c > u'9') return std::nullopt;
        const int d = c.unicode() - u'0';
        // Tested before multiplying, as signed overflow is undefined. With acc at
        // -922337203685477580, a digit 8 passes and gives the minimum, while a 9 raises the bound
        // to -922337203685477579 and is rejected.
        if (acc < (std::numeric_limits<qint64>::min() + d) / 10) return std::nullopt;
        acc = acc * 10 - d;
    }
    if (negative) return acc;
    // The minimum has no positive counterpart, so 9223372036854775808 without a minus is out of
    // range.
    if (acc == std::numeric_limits<qint64>::min()) return std::nullopt;
    return -acc;
}

bool isValidUtf8(const char* data, qsizetype size)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const auto* end = p + size;
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int n;
        unsigned cp;
        // C0 and C1 could only start overlong forms, so two-byte leads begin at C2.
        if (c >= 0xC2 && c <= 0xDF) { n = 2; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { n = 3; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { n = 4; cp = c & 0x07; }
        else return false;
        // A sequence cut off by the end is refused here, which keeps p[i] below inside the data.
        if (end - p < n) return false;
        for (int i = 1; i < n; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // The bytes E0 80 80 decode to 0, below 0x800, and so are refused as overlong.
        if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += n;
    }
    return true;
}

} // namespace qm
