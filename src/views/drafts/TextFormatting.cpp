/*
 * Applies bold, italic, underline and bullets to a range of a text document. The entry point
 * clamps and orders the range, then opens one edit block around whichever change is chosen.
 * Character formats work through the document's fragments, cut to the range, and are merged back
 * so that other properties survive. Bullets take another path: the touched lines are pulled out as
 * a string, rewritten by a pure text function and inserted again.
 */
#include "views/drafts/TextFormatting.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <functional>

namespace qm {

namespace {

const QChar bullet(0x2022);

QString trimmedSpacesAndTabs(const QString& line)
{
    qsizetype from = 0, to = line.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (from < to && blank(line.at(from))) ++from;
    while (to > from && blank(line.at(to - 1))) --to;
    return line.mid(from, to - from);
}

bool isBlank(const QString& line) { return trimmedSpacesAndTabs(line).isEmpty(); }

// Strips the same two characters as trimmedSpacesAndTabs, but at the front only, so that an
// indented bullet is still recognised.
QString leadingTrimmed(const QString& line)
{
    qsizetype from = 0;
    while (from < line.size() && (line.at(from) == QLatin1Char(' ') || line.at(from) == QLatin1Char('\t'))) ++from;
    return line.mid(from);
}

// Calls visit(position, length, format) for each piece of each fragment
// inside [start, end).
void forEachRun(QTextDocument* document, int start, int end,
                const std::function<void(int, int, const QTextCharFormat&)>& visit)
{
    for (QTextBlock block = document->findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // A fragment may reach past either end of the range, so it is cut to the overlap. With
            // a range of [3, 8) and a fragment covering 0 to 5, visit gets position 3 and length
            // 2.
            const int from = std::max(start, fragment.position());
            const int to = std::min(end, fragment.position() + fragment.length());
            if (from < to) visit(from, to - from, fragment.charFormat());
        }
    }
}

// Works in two passes: it first records each run with its present state, then flips each one by
// that record. Merging a format can split or join fragments, which would upset an iteration still
// in progress. Positions stay valid throughout because formatting changes no characters.
void toggleEachRun(QTextDocument* document, int start, int end, const std::function<bool(const QTextCharFormat&)>& isOn,
                   const std::function<void(QTextCharFormat&, bool)>& set)
{
    struct Run {
        int position;
        int length;
        bool on;
    };
    QList<Run> runs;
    forEachRun(document, start, end,
               [&](int position, int length, const QTextCharFormat& f) { runs.append({ position, length, isOn(f) }); });
    for (const Run& run : runs) {
        QTextCursor cursor(document);
        cursor.setPosition(run.position);
        cursor.setPosition(run.position + run.length, QTextCursor::KeepAnchor);
        // Starts empty and receives just the one property, so the merge leaves font, colour and
        // the other formats of the run alone.
        QTextCharFormat change;
        set(change, !run.on);
        cursor.mergeCharFormat(change);
    }
}

} // namespace

QString toggledBulletLines(const QString& text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    bool anyNonBlank = false;
    bool allBulleted = true;
    for (const QString& line : lines) {
        if (isBlank(line)) continue;
        anyNonBlank = true;
        if (!leadingTrimmed(line).startsWith(bullet)) allBulleted = false;
    }
    // allBulleted is also true when there are only blank lines, so anyNonBlank is needed as well.
    const bool remove = anyNonBlank && allBulleted;
    QStringList out;
    for (const QString& line : lines) {
        if (isBlank(line)) {
            out.append(line);
        } else if (remove) {
            QString changed = line;
            // Always found here: removal is chosen only when each non-blank line starts with a
            // bullet after its indentation. The indentation stays, so "  • milk" becomes "  milk",
            // and "•milk" becomes "milk".
            const qsizetype at = changed.indexOf(bullet);
            const bool spaceFollows = at + 1 < changed.size() && changed.at(at + 1) == QLatin1Char(' ');
            changed.remove(at, spaceFollows ? 2 : 1);
            out.append(changed);
        } else if (leadingTrimmed(line).startsWith(bullet)) {
            // In a mixed selection, lines that already have a bullet are kept as they are, so none
            // gets a second one.
            out.append(line);
        } else {
            // Adding a bullet drops the outer spaces and tabs: "  milk " becomes "• milk".
            out.append(QString(bullet) + QLatin1Char(' ') + trimmedSpacesAndTabs(line));
        }
    }
    return out.join(QLatin1Char('\n'));
}

bool applyRichTextFormat(QTextDocument* document, int start, int end, RichTextFormat format)
{
    if (!document) return false;
    const int last = document->characterCount() - 1; // the final paragraph mark is no text
    start = std::clamp(start, 0, last);
    end = std::clamp(end, 0, last);
    // A selection made backwards, with its end before its start, is accepted too.
    if (start > end) std::swap(start, end);
    if (start == end) return false;

    // The edit block joins the separate cursor edits below into a single undo step. Every case
    // must leave by break, so that endEditBlock is reached.
    QTextCursor group(document);
    group.beginEditBlock();
    switch (format) {
    case RichTextFormat::bold:
        toggleEachRun(
            document, start, end, [](const QTextCharFormat& f) { return f.fontWeight() >= QFont::Bold; },
            [](QTextCharFormat& f, bool on) { f.setFontWeight(on ? QFont::Bold : QFont::Normal); });
        break;
    case RichTextFormat::italic:
        toggleEachRun(
            document, start, end, [](const QTextCharFormat& f) { return f.fontItalic(); },
            [](QTextCharFormat& f, bool on) { f.setFontItalic(on); });
        break;
    case RichTextFormat::underline: {
        // One underlined run anywhere in the range decides for all of it, so a first pass has to
        // see the whole range before anything is changed.
        bool anyUnderlined = false;
        forEachRun(document, start, end, [&](int, int, const QTextCharFormat& f) {
            if (f.fontUnderline()) anyUnderlined = true;
        });
        QTextCursor cursor(document);
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        QTextCharFormat change;
        change.setFontUnderline(!anyUnderlined);
        cursor.mergeCharFormat(change);
        break;
    }
    case RichTextFormat::bulletList: {
        // Whole lines: from the start of the first touched line through the
        // line break of the last touched one.
        const QTextBlock first = document->findBlock(start);
        // The range excludes its end, so end - 1 is the last selected character. A selection that
        // stops right at the start of a line therefore leaves that line alone.
        const QTextBlock lastTouched = document->findBlock(end - 1);
        const int from = first.position();
        // A block's length counts its separator. For "ab" followed by "cd" with only "a" selected,
        // the block starts at 0 with length 3, so this gives 2, and the break moves it to 3.
        int to = lastTouched.position() + lastTouched.length() - 1; // before its line break
        const bool withBreak = lastTouched.next().isValid();
        if (withBreak) to += 1;
        QTextCursor cursor(document);
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        QString lines = cursor.selectedText();
        // selectedText() marks block ends with U+2029, while the bullet rule splits on "\n".
        // insertText() turns "\n" back into new blocks.
        lines.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        const QString changed = toggledBulletLines(lines);
        if (changed != lines) cursor.insertText(changed);
        break;
    }
    }
    group.endEditBlock();
    // True means the range was not empty; a bullet toggle over blank lines alone also returns it
    // without altering the text.
    return true;
}

} // namespace qm
