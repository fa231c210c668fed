#include "platform/json/IndentedJsonWriter.h"

#include <QIODevice>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace qm {

namespace {

// The buffer is handed to the device once it holds this much; it has room
// for the largest piece written at once (a chunk of an escaped text) above it.
constexpr qsizetype kFlushAt = 1 << 20;
constexpr qsizetype kCapacity = 2 * kFlushAt;
// A long text is escaped this many bytes or UTF-16 units at a time; one
// escaped unit takes at most six bytes.
constexpr qsizetype kChunk = 1 << 16;
constexpr qsizetype kMaxEscaped = 6;

char lowerHex(unsigned u) { return char(u < 10 ? '0' + u : 'a' + u - 10); }

char* putUnicodeEscape(char* out, unsigned u)
{
    *out++ = '\\';
    *out++ = 'u';
    *out++ = lowerHex(u >> 12 & 0xf);
    *out++ = lowerHex(u >> 8 & 0xf);
    *out++ = lowerHex(u >> 4 & 0xf);
    *out++ = lowerHex(u & 0xf);
    return out;
}

// Whether Qt writes an ASCII byte inside quotes as an escape.
constexpr bool escaped(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// An ASCII character that needs an escape, as Qt writes it inside quotes.
char* putEscape(char* out, unsigned char c)
{
    char e = 0;
    switch (c) {
    case '"': e = '"'; break;
    case '\\': e = '\\'; break;
    case '\b': e = 'b'; break;
    case '\f': e = 'f'; break;
    case '\n': e = 'n'; break;
    case '\r': e = 'r'; break;
    case '\t': e = 't'; break;
    default: return putUnicodeEscape(out, c);
    }
    *out++ = '\\';
    *out++ = e;
    return out;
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

// Whether text is well-formed UTF-8 throughout.
bool isUtf8(const unsigned char* p, const unsigned char* end)
{
    while (p < end) {
        // Eight ASCII bytes at a time.
        if (end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                p += 8;
                continue;
            }
        }
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const int n = sequenceLength(p, end);
        if (n == 0) return false;
        p += n;
    }
    return true;
}

} // namespace

IndentedJsonWriter::IndentedJsonWriter(QIODevice& device)
    : device_(device), buffer_(new char[size_t(kCapacity)]), capacity_(kCapacity)
{
}

IndentedJsonWriter::~IndentedJsonWriter() = default;

char* IndentedJsonWriter::room(qsizetype n)
{
    if (used_ + n > capacity_) flush();
    return buffer_.get() + used_;
}

void IndentedJsonWriter::put(const char* bytes, qsizetype n)
{
    while (n > 0) {
        if (used_ == capacity_) flush();
        const qsizetype piece = std::min(n, capacity_ - used_);
        std::memcpy(buffer_.get() + used_, bytes, size_t(piece));
        used_ += piece;
        bytes += piece;
        n -= piece;
    }
}

void IndentedJsonWriter::putIndent(int level)
{
    static constexpr char spaces[] = "                                                                ";
    qsizetype n = 4 * qsizetype(level);
    char* out = room(n);
    used_ += n;
    while (n > 0) {
        const qsizetype piece = std::min<qsizetype>(n, sizeof spaces - 1);
        std::memcpy(out, spaces, size_t(piece));
        out += piece;
        n -= piece;
    }
}

void IndentedJsonWriter::escapedUtf16(QStringView text)
{
    const char16_t* src = text.utf16();
    const char16_t* const end = src + text.size();
    while (src != end) {
        const char16_t* stop = src + std::min<qsizetype>(kChunk, end - src);
        // A pair is not cut between two chunks: a chunk that would end inside
        // one takes its low half too. Within a chunk, a high surrogate pairs
        // only with a low one before stop, so that the loop below ends on stop.
        if (stop != end && QChar::isHighSurrogate(stop[-1]) && QChar::isLowSurrogate(*stop)) ++stop;
        char* out = room(kMaxEscaped * (stop - src));
        char* const first = out;
        while (src != stop) {
            const char16_t u = *src++;
            if (u < 0x80) {
                if (escaped(uchar(u)))
                    out = putEscape(out, uchar(u));
                else
                    *out++ = char(u);
            } else if (u < 0x800) {
                *out++ = char(0xC0 | (u >> 6));
                *out++ = char(0x80 | (u & 0x3F));
            } else if (u < 0xD800 || u > 0xDFFF) {
                *out++ = char(0xE0 | (u >> 12));
                *out++ = char(0x80 | ((u >> 6) & 0x3F));
                *out++ = char(0x80 | (u & 0x3F));
            } else if (QChar::isHighSurrogate(u) && src != stop && QChar::isLowSurrogate(*src)) {
                const char32_t c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(*src++) - 0xDC00);
                *out++ = char(0xF0 | (c >> 18));
                *out++ = char(0x80 | ((c >> 12) & 0x3F));
                *out++ = char(0x80 | ((c >> 6) & 0x3F));
                *out++ = char(0x80 | (c & 0x3F));
            } else {
                // A surrogate without its other half.
                out = putUnicodeEscape(out, u);
            }
        }
        used_ += out - first;
    }
}

void IndentedJsonWriter::escapedUtf8(QByteArrayView text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    // Checked first, so that a text that is not UTF-8 is read whole as Qt reads it.
    if (!isUtf8(p, end)) {
        escapedUtf16(QString::fromUtf8(text));
        return;
    }
    while (p != end) {
        const unsigned char* const stop = p + std::min<qsizetype>(kChunk, end - p);
        char* out = room(kMaxEscaped * (stop - p));
        char* const first = out;
        const unsigned char* run = p;
        for (; p != stop; ++p) {
            if (!escaped(*p)) continue;
            std::memcpy(out, run, size_t(p - run));
            out = putEscape(out + (p - run), *p);
            run = p + 1;
        }
        std::memcpy(out, run, size_t(p - run));
        out += p - run;
        used_ += out - first;
    }
}

void IndentedJsonWriter::beforeValue()
{
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (counts_.empty()) return;
    if (counts_.back()++ > 0) put(",\n", 2);
    putIndent(int(counts_.size()));
}

void IndentedJsonWriter::key(QLatin1StringView name)
{
    if (counts_.back()++ > 0) put(",\n", 2);
    putIndent(int(counts_.size()));
    char* out = room(name.size() + 4);
    *out++ = '"';
    std::memcpy(out, name.data(), size_t(name.size()));
    out += name.size();
    std::memcpy(out, "\": ", 3);
    used_ += name.size() + 4;
    afterKey_ = true;
}

void IndentedJsonWriter::open(char bracket)
{
    beforeValue();
    char* out = room(2);
    out[0] = bracket;
    out[1] = '\n';
    used_ += 2;
    counts_.push_back(0);
}

void IndentedJsonWriter::close(char bracket)
{
    if (counts_.back() > 0) put("\n", 1);
    counts_.pop_back();
    putIndent(int(counts_.size()));
    put(&bracket, 1);
    if (counts_.empty()) put("\n", 1);
    flushIfFull();
}

void IndentedJsonWriter::string(QStringView text)
{
    beforeValue();
    put("\"", 1);
    escapedUtf16(text);
    put("\"", 1);
    flushIfFull();
}

void IndentedJsonWriter::utf8String(QByteArrayView text)
{
    beforeValue();
    put("\"", 1);
    escapedUtf8(text);
    put("\"", 1);
    flushIfFull();
}

void IndentedJsonWriter::asciiString(QByteArrayView text)
{
    beforeValue();
    put("\"", 1);
    put(text.data(), text.size());
    put("\"", 1);
    flushIfFull();
}

void IndentedJsonWriter::integer(qint64 value)
{
    beforeValue();
    char* out = room(24);
    used_ += std::to_chars(out, out + 24, value).ptr - out;
}

void IndentedJsonWriter::number(double value)
{
    beforeValue();
    if (std::isfinite(value)) {
        const QByteArray text = QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
        put(text.constData(), text.size());
    } else {
        put("null", 4);
    }
}

void IndentedJsonWriter::boolean(bool value)
{
    beforeValue();
    if (value)
        put("true", 4);
    else
        put("false", 5);
}

void IndentedJsonWriter::null()
{
    beforeValue();
    put("null", 4);
}

void IndentedJsonWriter::flushIfFull()
{
    if (used_ >= kFlushAt) flush();
}

bool IndentedJsonWriter::flush()
{
    if (!failed_ && used_ > 0) {
        if (device_.write(buffer_.get(), used_) != used_) {
            failed_ = true;
        } else {
            handed_ += used_;
            if (afterFlush_) afterFlush_(handed_);
        }
    }
    used_ = 0;
    return !failed_;
}

} // namespace qm
