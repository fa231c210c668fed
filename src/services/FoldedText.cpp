#include "services/FoldedText.h"

#include "services/UnicodeText.h"

#include <QList>
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qm {

QString FoldedText::fold(QStringView raw)
{
    return raw.toString().toLower().normalized(QString::NormalizationForm_C);
}

QByteArray FoldedText::foldToUtf8(QStringView raw)
{
    // Plain ASCII, the common case, needs neither case tables nor normalisation.
    QByteArray out(raw.size(), Qt::Uninitialized);
    char* d = out.data();
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char16_t c = raw[i].unicode();
        if (c >= 0x80) return fold(raw).toUtf8();
        d[i] = (c >= u'A' && c <= u'Z') ? char(c + 32) : char(c);
    }
    return out;
}

QByteArray FoldedText::foldUtf8(QByteArrayView utf8)
{
    QByteArray out(utf8.size(), Qt::Uninitialized);
    char* d = out.data();
    const char* s = utf8.data();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = s[i];
        if (static_cast<unsigned char>(c) >= 0x80) return fold(QString::fromUtf8(utf8)).toUtf8();
        d[i] = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
    }
    return out;
}

bool FoldedText::needsBoundaryChecks(QByteArrayView utf8)
{
    // Code points below U+0300 are one or two UTF-8 bytes with a lead byte of
    // at most 0xCB; anything from U+0300 on starts at 0xCC or above.
    for (char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0xCC || c == '\r') return true;
    }
    return false;
}

FoldedText FoldedText::fromFolded(QByteArray folded)
{
    FoldedText t;
    t.simple_ = !needsBoundaryChecks(folded);
    t.bytes_ = std::move(folded);
    return t;
}

FoldedText::FoldedText(QStringView raw)
    : bytes_(foldToUtf8(raw))
    , simple_(!needsBoundaryChecks(bytes_))
{
}

qsizetype findBytes(QByteArrayView haystack, QByteArrayView needle, qsizetype from)
{
    const qsizetype n = haystack.size();
    const qsizetype k = needle.size();
    if (from < 0) from = 0;
    if (k == 0) return from <= n ? from : -1;
    if (from + k > n) return -1;
    const char* s = haystack.data();
    const char* p = needle.data();
    if (k == 1) {
        const void* hit = std::memchr(s + from, p[0], size_t(n - from));
        return hit ? static_cast<const char*>(hit) - s : -1;
    }
    qsizetype i = from;
#if defined(__SSE2__)
    // Compare the needle's first and last bytes at 16 candidate positions at
    // once; only positions where both agree are compared in full.
    const __m128i first = _mm_set1_epi8(p[0]);
    const __m128i last = _mm_set1_epi8(p[k - 1]);
    for (; i + k - 1 + 16 <= n; i += 16) {
        const __m128i blockFirst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i blockLast = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + k - 1));
        unsigned mask = unsigned(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(first, blockFirst), _mm_cmpeq_epi8(last, blockLast))));
        while (mask != 0) {
            const int bit = __builtin_ctz(mask);
            if (std::memcmp(s + i + bit + 1, p + 1, size_t(k - 2)) == 0) return i + bit;
            mask &= mask - 1;
        }
    }
#endif
    for (; i + k <= n; ++i)
        if (s[i] == p[0] && std::memcmp(s + i, p, size_t(k)) == 0) return i;
    return -1;
}

namespace {

// Matching in UTF-16 with grapheme-boundary checks, for fields that hold
// combining marks, CR or other characters that join clusters.
double complexMultiplier(QByteArrayView fieldBytes, QByteArrayView tokenBytes)
{
    const QString field = QString::fromUtf8(fieldBytes);
    const QString token = QString::fromUtf8(tokenBytes);
    auto boundary = [&](qsizetype pos) { return UnicodeText::isGraphemeBoundary(field, pos); };
    // A U+0020 that forms a cluster of its own separates words.
    auto splitsWords = [&](qsizetype pos) {
        return field[pos] == u' ' && boundary(pos) && boundary(pos + 1);
    };
    double best = 0;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = field.indexOf(token, from);
        if (at < 0) break;
        const qsizetype end = at + token.size();
        if (boundary(at) && boundary(end)) {
            const bool wordStart = at == 0 || splitsWords(at - 1);
            const bool wordEnd = end == field.size() || splitsWords(end);
            const double m = wordStart ? (wordEnd ? 2.0 : 1.5) : 1.0;
            best = std::max(best, m);
            if (best == 2.0) break;
        }
        from = at + 1;
    }
    return best;
}

} // namespace

double matchMultiplier(FoldedView field, FoldedView token)
{
    if (field.isEmpty() || token.isEmpty()) return 0;
    if (!field.simple) return complexMultiplier(field.bytes, token.bytes);
    const qsizetype n = field.bytes.size();
    const qsizetype k = token.bytes.size();
    const char* s = field.bytes.data();
    // In simple text every code point is its own cluster; a match must still
    // not begin or end inside a multi-byte sequence (impossible for a valid
    // UTF-8 token, whose first byte is never a continuation byte).
    double best = 0;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = findBytes(field.bytes, token.bytes, from);
        if (at < 0) break;
        const qsizetype end = at + k;
        const bool wordStart = at == 0 || s[at - 1] == ' ';
        const bool wordEnd = end == n || s[end] == ' ';
        const double m = wordStart ? (wordEnd ? 2.0 : 1.5) : 1.0;
        if (m > best) {
            best = m;
            if (best == 2.0) break;
        }
        from = at + 1;
    }
    return best;
}

} // namespace qm
