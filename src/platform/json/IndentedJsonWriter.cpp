#include "platform/json/IndentedJsonWriter.h"

#include <QIODevice>
#include <QLocale>
#include <QString>

#include <cmath>

namespace qm {

namespace {

constexpr qsizetype kFlushAt = 1 << 20;

char lowerHex(unsigned u) { return char(u < 10 ? '0' + u : 'a' + u - 10); }

void appendUnicodeEscape(QByteArray& out, unsigned u)
{
    const char e[6] = { '\\', 'u', lowerHex(u >> 12 & 0xf), lowerHex(u >> 8 & 0xf), lowerHex(u >> 4 & 0xf),
                        lowerHex(u & 0xf) };
    out.append(e, 6);
}

// An ASCII character as Qt writes it inside quotes.
inline void appendAscii(QByteArray& out, unsigned char c)
{
    if (c >= 0x20 && c != '"' && c != '\\') {
        out.append(char(c));
        return;
    }
    switch (c) {
    case '"': out.append("\\\"", 2); break;
    case '\\': out.append("\\\\", 2); break;
    case '\b': out.append("\\b", 2); break;
    case '\f': out.append("\\f", 2); break;
    case '\n': out.append("\\n", 2); break;
    case '\r': out.append("\\r", 2); break;
    case '\t': out.append("\\t", 2); break;
    default: appendUnicodeEscape(out, c);
    }
}

// The length of the well-formed UTF-8 sequence at p (no overlong form, no
// surrogate, nothing above U+10FFFF), or 0 when there is none.
int sequenceLength(const unsigned char* p, const unsigned char* end)
{
    const unsigned char b = p[0];
    const auto cont = [&](int i) { return p + i < end && (p[i] & 0xC0) == 0x80; };
    if (b >= 0xC2 && b <= 0xDF) return cont(1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        if (b == 0xE0 && p[1] < 0xA0) return 0; // overlong
        if (b == 0xED && p[1] >= 0xA0) return 0; // a surrogate
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        if (b == 0xF0 && p[1] < 0x90) return 0; // overlong
        if (b == 0xF4 && p[1] >= 0x90) return 0; // above U+10FFFF
        return 4;
    }
    return 0;
}

} // namespace

IndentedJsonWriter::IndentedJsonWriter(QIODevice& device) : device_(device) { buffer_.reserve(kFlushAt + 4096); }

IndentedJsonWriter::~IndentedJsonWriter() = default;

void IndentedJsonWriter::appendEscaped(QByteArray& out, QStringView text)
{
    const char16_t* src = text.utf16();
    const char16_t* const end = src + text.size();
    while (src != end) {
        const char16_t u = *src++;
        if (u < 0x80) {
            appendAscii(out, uchar(u));
        } else if (u < 0x800) {
            const char b[2] = { char(0xC0 | (u >> 6)), char(0x80 | (u & 0x3F)) };
            out.append(b, 2);
        } else if (u < 0xD800 || u > 0xDFFF) {
            const char b[3] = { char(0xE0 | (u >> 12)), char(0x80 | ((u >> 6) & 0x3F)), char(0x80 | (u & 0x3F)) };
            out.append(b, 3);
        } else if (u < 0xDC00 && src != end && *src >= 0xDC00 && *src <= 0xDFFF) {
            const char32_t c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(*src++) - 0xDC00);
            const char b[4] = { char(0xF0 | (c >> 18)), char(0x80 | ((c >> 12) & 0x3F)), char(0x80 | ((c >> 6) & 0x3F)),
                                char(0x80 | (c & 0x3F)) };
            out.append(b, 4);
        } else {
            // A surrogate without its other half.
            appendUnicodeEscape(out, u);
        }
    }
}

void IndentedJsonWriter::appendEscapedUtf8(QByteArray& out, QByteArrayView text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    // Checked first, so that a text that is not UTF-8 is read whole as Qt reads it.
    for (const unsigned char* q = p; q < end;) {
        if (*q < 0x80) {
            ++q;
            continue;
        }
        const int n = sequenceLength(q, end);
        if (n == 0) {
            appendEscaped(out, QString::fromUtf8(text));
            return;
        }
        q += n;
    }
    const unsigned char* run = p;
    for (; p < end; ++p) {
        const unsigned char c = *p;
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(reinterpret_cast<const char*>(run), p - run);
        appendAscii(out, c);
        run = p + 1;
    }
    out.append(reinterpret_cast<const char*>(run), end - run);
}

void IndentedJsonWriter::indent(int level) { buffer_.append(qsizetype(4 * level), ' '); }

void IndentedJsonWriter::beforeValue()
{
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (counts_.empty()) return;
    if (counts_.back()++ > 0) buffer_.append(",\n", 2);
    indent(int(counts_.size()));
}

void IndentedJsonWriter::key(QLatin1StringView name)
{
    if (counts_.back()++ > 0) buffer_.append(",\n", 2);
    indent(int(counts_.size()));
    buffer_.append('"');
    buffer_.append(name.data(), name.size());
    buffer_.append("\": ", 3);
    afterKey_ = true;
}

void IndentedJsonWriter::open(char bracket)
{
    beforeValue();
    buffer_.append(bracket);
    buffer_.append('\n');
    counts_.push_back(0);
}

void IndentedJsonWriter::close(char bracket)
{
    if (counts_.back() > 0) buffer_.append('\n');
    counts_.pop_back();
    indent(int(counts_.size()));
    buffer_.append(bracket);
    if (counts_.empty()) buffer_.append('\n');
    flushIfFull();
}

void IndentedJsonWriter::string(QStringView text)
{
    beforeValue();
    buffer_.append('"');
    appendEscaped(buffer_, text);
    buffer_.append('"');
    flushIfFull();
}

void IndentedJsonWriter::utf8String(QByteArrayView text)
{
    beforeValue();
    buffer_.append('"');
    appendEscapedUtf8(buffer_, text);
    buffer_.append('"');
    flushIfFull();
}

void IndentedJsonWriter::asciiString(QByteArrayView text)
{
    beforeValue();
    buffer_.append('"');
    buffer_.append(text);
    buffer_.append('"');
    flushIfFull();
}

void IndentedJsonWriter::integer(qint64 value)
{
    beforeValue();
    buffer_.append(QByteArray::number(value));
}

void IndentedJsonWriter::number(double value)
{
    beforeValue();
    if (std::isfinite(value))
        buffer_.append(QByteArray::number(value, 'g', QLocale::FloatingPointShortest));
    else
        buffer_.append("null", 4);
}

void IndentedJsonWriter::boolean(bool value)
{
    beforeValue();
    if (value)
        buffer_.append("true", 4);
    else
        buffer_.append("false", 5);
}

void IndentedJsonWriter::null()
{
    beforeValue();
    buffer_.append("null", 4);
}

void IndentedJsonWriter::flushIfFull()
{
    if (buffer_.size() >= kFlushAt) flush();
}

bool IndentedJsonWriter::flush()
{
    if (!failed_ && !buffer_.isEmpty() && device_.write(buffer_) != buffer_.size()) failed_ = true;
    buffer_.resize(0);
    return !failed_;
}

} // namespace qm
