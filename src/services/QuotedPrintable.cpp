/*
 * Splits a text at its LFs, encodes each line by itself and joins them with CR LF, so that column
 * counts and the rule for trailing blanks start afresh on every line.
 */
#include "services/QuotedPrintable.h"

namespace qm {

namespace {

constexpr qsizetype kMaxLine = 76;

void appendEncodedLine(QByteArray& out, QByteArrayView line)
{
    static const char hex[] = "0123456789ABCDEF";
    qsizetype column = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        const bool last = i + 1 == line.size();
        char piece[3];
        qsizetype length = 1;
        // A space or tab that ends the line is escaped, because mail transports may strip trailing
        // blanks: "a " becomes "a=20".
        const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last);
        if (literal) {
            piece[0] = char(c);
        } else {
            piece[0] = '=';
            piece[1] = hex[c >> 4];
            piece[2] = hex[c & 0xF];
            length = 3;
        }
        // The last piece of a line may end the line at 76; any other piece
        // leaves room for the "=" of a soft break.
        const qsizetype limit = last ? kMaxLine : kMaxLine - 1;
        // An escape is never split: at column 73, "=3D" would reach 76, so it moves to a new line
        // unless it is the last piece.
        if (column + length > limit) {
            out.append("=\r\n");
            column = 0;
        }
        out.append(piece, length);
        column += length;
    }
}

} // namespace

QByteArray encodeQuotedPrintable(const QByteArray& textWithLF)
{
    QByteArray out;
    out.reserve(textWithLF.size() + textWithLF.size() / 8 + 16);
    qsizetype start = 0;
    while (true) {
        const qsizetype end = textWithLF.indexOf('\n', start);
        appendEncodedLine(out, QByteArrayView(textWithLF).sliced(start, (end < 0 ? textWithLF.size() : end) - start));
        if (end < 0) break;
        out.append("\r\n");
        start = end + 1;
    }
    return out;
}

} // namespace qm
