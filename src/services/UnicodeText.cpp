/*
 * Counts, cuts, trims and cleans text without splitting what a reader sees as one character. The
 * cluster functions answer directly for simple text and turn to QTextBoundaryFinder, which needs a
 * QString copy, only for the rest.
 */
#include "services/UnicodeText.h"

#include <QTextBoundaryFinder>

namespace qm::UnicodeText {

namespace {

// Below U+0300 every code point is a cluster of its own, CR LF excepted.
bool isSimple(QStringView text)
{
    // Surrogates lie above U+0300 too, so emoji take the slow path, as does a CR without LF.
    for (QChar c : text)
        if (c.unicode() >= 0x300 || c.unicode() == u'\r') return false;
    return true;
}

} // namespace

int graphemeCount(QStringView text)
{
    if (isSimple(text)) return int(text.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.toString());
    int n = 0;
    while (finder.toNextBoundary() != -1) ++n;
    return n;
}

QString leadingGraphemes(QStringView text, int n)
{
    // Must come first, since QStringView::left returns the whole view for a negative length.
    if (n <= 0) return {};
    if (isSimple(text)) return text.left(n).toString();
    const QString s = text.toString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    // Holds the last boundary reached, so text with fewer than n clusters comes back whole. For
    // "e", U+0301, "x" and n = 1 it becomes 2, keeping the accent with its letter.
    qsizetype end = 0;
    for (int i = 0; i < n; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1) break;
        end = next;
    }
    return s.left(end);
}

bool isGraphemeBoundary(QStringView text, qsizetype pos)
{
    if (pos <= 0 || pos >= text.size()) return true;
    const char16_t before = text[pos - 1].unicode();
    const char16_t after = text[pos].unicode();
    // The two neighbours settle it when both are below U+0300; otherwise the finder needs the
    // whole text for context.
    if (before < 0x300 && after < 0x300) return !(before == u'\r' && after == u'\n');
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.toString());
    finder.setPosition(pos);
    return finder.isAtBoundary();
}

QString trimmedWhitespaceAndNewlines(QStringView text)
{
    return text.trimmed().toString();
}

bool isBlank(char32_t c)
{
    // Tab is a control character, not a space separator, hence its own test. Line breaks are not
    // blank, so trimmedWhitespace stops at them.
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

QString trimmedWhitespace(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // All blanks lie in the Basic Multilingual Plane, so UTF-16 units suffice.
    while (begin < end && isBlank(text[begin].unicode())) ++begin;
    while (end > begin && isBlank(text[end - 1].unicode())) --end;
    return text.mid(begin, end - begin).toString();
}

QString withoutControlCharacters(QStringView text)
{
    auto isControl = [](char16_t c) {
        return c < 0x20 || (c >= 0x7F && c <= 0x9F)       // C0, DEL, C1
            || c == 0x061C || c == 0x200E || c == 0x200F   // bidirectional marks
            || (c >= 0x202A && c <= 0x202E)                // embeddings and overrides
            || (c >= 0x2066 && c <= 0x2069)                // isolates
            || c == 0x2028 || c == 0x2029;                 // line and paragraph separators
    };
    QString out = text.toString();
    // Replacing unit for unit keeps the length and all positions. Tabs and line breaks become
    // underscores too, while the zero-width joiner U+200D stays.
    for (QChar& c : out)
        if (isControl(c.unicode())) c = u'_';
    return out;
}

} // namespace qm::UnicodeText
