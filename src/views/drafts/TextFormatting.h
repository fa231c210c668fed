// The formatting commands of the draft body editor as plain functions over a
// text document and a selected range: bold and italic switch each run of the
// selection by its own state; underline is removed from the whole selection
// when any of it is underlined, else set on all of it; the bullet list adds
// "• " to every line the selection touches, or removes the bullets when every
// non-blank line has one. Nothing happens without a selection. Bold, italic
// and underline live in the document only; bullets are characters of the text.
#pragma once

#include <QString>

class QTextDocument;

namespace qm {

enum class RichTextFormat { bold, italic, underline, bulletList };

// The bullet rule on whole lines joined by "\n" (a last empty piece stays).
QString toggledBulletLines(const QString& lines);

// Applies the format to [start, end) of the document as one undo step;
// false (and nothing changed) when the range is empty.
bool applyRichTextFormat(QTextDocument* document, int start, int end, RichTextFormat format);

} // namespace qm
