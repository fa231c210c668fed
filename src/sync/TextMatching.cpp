/*
 * Trims text by code point against one of two character sets and builds comparison keys from it.
 * Both trim functions run the same template and differ in the predicate alone. The key functions
 * add lower-casing and finish with canonical composition, the step that the equality overloads
 * reuse on otherwise untouched text.
 */
#include "sync/TextMatching.h"

#include <QChar>

namespace qm {

bool isSpaceOrTab(char32_t c)
{
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

bool isSpaceOrNewline(char32_t c)
{
    return isSpaceOrTab(c) || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

namespace {

// Trims by code point, so that a surrogate pair is never split.
template <class Pred> QString trimBy(QStringView text, Pred inSet)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end) {
        char32_t c = text[begin].unicode();
        qsizetype len = 1;
        if (text[begin].isHighSurrogate() && begin + 1 < end && text[begin + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[begin], text[begin + 1]);
            len = 2;
        }
        if (!inSet(c)) break;
        begin += len;
    }
    // A text made up wholly of set characters leaves begin equal to end, so this loop is skipped
    // and the result is empty.
    while (end > begin) {
        char32_t c = text[end - 1].unicode();
        qsizetype len = 1;
        if (text[end - 1].isLowSurrogate() && end - 2 >= begin && text[end - 2].isHighSurrogate()) {
            c = QChar::surrogateToUcs4(text[end - 2], text[end - 1]);
            len = 2;
        }
        if (!inSet(c)) break;
        end -= len;
    }
    return text.mid(begin, end - begin).toString();
}

// Composes only when needed: a text without any character from U+0300 up
// (where the combining marks begin) is already in composed form.
QString composed(QString text)
{
    // Stops at the first such character: a precomposed U+00E9 passes through unchanged, while "e"
    // followed by U+0301 is composed to U+00E9.
    for (QChar c : text)
        if (c.unicode() >= 0x0300) return text.normalized(QString::NormalizationForm_C);
    return text;
}

} // namespace

QString trimSpacesAndTabs(QStringView text) { return trimBy(text, isSpaceOrTab); }

QString trimSpacesAndNewlines(QStringView text) { return trimBy(text, isSpaceOrNewline); }

QString matchKey(QStringView text) { return composed(trimSpacesAndTabs(text.toString().toLower())); }

QString companyKey(QStringView text) { return composed(trimSpacesAndNewlines(text).toLower()); }

bool canonicallyEqual(const QString& a, const QString& b)
{
    if (a == b) return true;
    return composed(a) == composed(b);
}

bool canonicallyEqual(const std::optional<QString>& a, const std::optional<QString>& b)
{
    // Two absent values are equal; an absent one and an empty string are not.
    if (!a || !b) return !a && !b;
    return canonicallyEqual(*a, *b);
}

} // namespace qm
