// Small Unicode text helpers shared by search and export: counting and cutting
// user-perceived characters (grapheme clusters) and trimming blanks.
#pragma once

#include <QString>
#include <QStringView>

namespace qm::UnicodeText {

// Number of user-perceived characters (extended grapheme clusters).
int graphemeCount(QStringView text);

// The first n user-perceived characters of text (all of it when shorter).
QString leadingGraphemes(QStringView text, int n);

// True when pos (a UTF-16 offset, 0..size) lies between two grapheme clusters.
bool isGraphemeBoundary(QStringView text, qsizetype pos);

// Trims white space and line breaks from both ends.
QString trimmedWhitespaceAndNewlines(QStringView text);

// Trims white space that is not a line break (tab and the Unicode space
// separators) from both ends; CR, LF and the other line breaks stay.
QString trimmedWhitespace(QStringView text);

// Whether c is a space separator or a tab (not a line break).
bool isBlank(char32_t c);

// Text made from stored values for a suggested file name: every control
// character (C0, DEL, C1), line or paragraph separator and bidirectional
// control (marks, embeddings, overrides, isolates) becomes "_"; every other
// character stays.
QString withoutControlCharacters(QStringView text);

} // namespace qm::UnicodeText
