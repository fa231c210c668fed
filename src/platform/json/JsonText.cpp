/*
 * Scans and writes the scalar pieces of JSON text, namely strings and numbers, and leaves arrays
 * and objects to its callers. Reading moves a position through the text, decodes escapes, checks
 * UTF-8 and reports problems as a ParseError. Writing appends to a byte array, with tables built
 * at compile time that give the escaped form of each ASCII character. A string can be written on
 * its own or as part of the content of another JSON string, where everything is escaped twice.
 * There is no changing shared state, so the functions depend only on their arguments.
 */
#include "platform/json/JsonText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace qm::JsonText {

namespace {

// ---------------------------------------------------------------- reading

bool hex4(const char*& p, const char* end, char32_t& out, ParseError& error)
{
    // Four characters must remain before any is read. `p` moves only once all four have proved to
    // be hex digits, so on failure it still points at the first of them.
    if (end - p < 4) {
        error = ParseError::TruncatedUnicodeEscape;
        return false;
    }
    out = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = p[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else {
            error = ParseError::InvalidUnicodeEscape;
            return false;
        }
        // Each digit pushes the earlier ones up by four bits: "00e9" ends as 0xE9.
        out = (out << 4) | char32_t(d);
    }
    p += 4;
    return true;
}

// Bytes that end a plain run inside a string: quote, backslash, control
// characters and the lead bytes of multi-byte UTF-8.
constexpr std::array<bool, 256> stopsRun = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[size_t(c)] = c < 0x20 || c >= 0x80 || c == '"' || c == '\\';
    return t;
}();

// ---------------------------------------------------------------- writing

// Output length of each byte inside a JSON string: 1 as it is, 2 for a short
// escape ("\\n", "\\/"), 6 for "\\u00XX".
constexpr std::array<unsigned char, 256> escapedLength = [] {
    std::array<unsigned char, 256> t{};
    t.fill(1);
    // The order matters: all control characters get 6 first, then the ones with a short escape,
    // such as newline, are set back to 2.
    for (int c = 0; c < 0x20; ++c)
        t[size_t(c)] = 6;
    for (unsigned char c : {'"', '\\', '/', '\b', '\f', '\n', '\r', '\t'})
        t[c] = 2;
    return t;
}();

// The escape of an ASCII character whose escaped length is not 1.
inline char* putEscape(char* o, unsigned char c)
{
    static const char hex[] = "0123456789abcdef";
    *o++ = '\\';
    switch (c) {
    case '"': *o++ = '"'; break;
    case '\\': *o++ = '\\'; break;
    case '/': *o++ = '/'; break;
    case '\b': *o++ = 'b'; break;
    case '\f': *o++ = 'f'; break;
    case '\n': *o++ = 'n'; break;
    case '\r': *o++ = 'r'; break;
    case '\t': *o++ = 't'; break;
    default:
        *o++ = 'u';
        *o++ = '0';
        *o++ = '0';
        *o++ = hex[c >> 4];
        *o++ = hex[c & 0xF];
    }
    return o;
}

// The text of one ASCII character inside a JSON string, in each placement.
struct Escape {
    unsigned char length = 0;
    char text[7] = {};
};

// Must give the same text as putEscape for each escaped character, since the UTF-8 and UTF-16
// overloads of appendString take their escapes from different places.
constexpr Escape escapeOnItsOwn(unsigned char c)
{
    constexpr char hex[] = "0123456789abcdef";
    Escape e;
    auto put = [&e](char ch) { e.text[e.length++] = ch; };
    switch (c) {
    case '"': put('\\'); put('"'); break;
    case '\\': put('\\'); put('\\'); break;
    case '/': put('\\'); put('/'); break;
    case '\b': put('\\'); put('b'); break;
    case '\f': put('\\'); put('f'); break;
    case '\n': put('\\'); put('n'); break;
    case '\r': put('\\'); put('r'); break;
    case '\t': put('\\'); put('t'); break;
    default:
        if (c < 0x20) {
            put('\\'); put('u'); put('0'); put('0'); put(hex[c >> 4]); put(hex[c & 0xF]);
        } else {
            put(char(c));
        }
    }
    return e;
}

// Escaped once on its own, then each character of that escaped once more.
constexpr Escape escapeInString(unsigned char c)
{
    // A quote first becomes \" and then \\\", four bytes. A newline becomes \n and then \\n, three
    // bytes, because the letter needs no escape of its own.
    const Escape inner = escapeOnItsOwn(c);
    Escape e;
    for (int i = 0; i < inner.length; ++i) {
        const Escape outer = escapeOnItsOwn(static_cast<unsigned char>(inner.text[i]));
        for (int j = 0; j < outer.length; ++j) e.text[e.length++] = outer.text[j];
    }
    return e;
}

// The escape function is a template argument, so one loop builds both tables in a constant
// expression. Only ASCII is covered; bytes or units from 0x80 up must be handled before a lookup.
template <Escape (*escape)(unsigned char)>
constexpr std::array<Escape, 128> escapeTable()
{
    std::array<Escape, 128> t{};
    for (int c = 0; c < 128; ++c) t[size_t(c)] = escape(static_cast<unsigned char>(c));
    return t;
}

constexpr std::array<Escape, 128> onItsOwnEscapes = escapeTable<escapeOnItsOwn>();
constexpr std::array<Escape, 128> inStringEscapes = escapeTable<escapeInString>();

inline const std::array<Escape, 128>& escapesFor(Placement placement)
{
    return placement == Placement::InString ? inStringEscapes : onItsOwnEscapes;
}

// Writes one byte or, inside another string, two. Callers must have made room and go on from the
// returned position.
inline char* putQuote(char* o, Placement placement)
{
    if (placement == Placement::InString) *o++ = '\\';
    *o++ = '"';
    return o;
}

// Needs room for up to four bytes and a code point no higher than 0x10FFFF; surrogates are not
// filtered here. U+20AC takes the three-byte branch and gives E2 82 AC.
inline char* putUtf8(char* o, char32_t cp)
{
    if (cp < 0x80) {
        *o++ = char(cp);
    } else if (cp < 0x800) {
        *o++ = char(0xC0 | (cp >> 6));
        *o++ = char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *o++ = char(0xE0 | (cp >> 12));
        *o++ = char(0x80 | ((cp >> 6) & 0x3F));
        *o++ = char(0x80 | (cp & 0x3F));
    } else {
        *o++ = char(0xF0 | (cp >> 18));
        *o++ = char(0x80 | ((cp >> 12) & 0x3F));
        *o++ = char(0x80 | ((cp >> 6) & 0x3F));
        *o++ = char(0x80 | (cp & 0x3F));
    }
    return o;
}

} // namespace

// Returns 2, 3 or 4 for a well-formed multi-byte sequence that ends before `end`, and 0 otherwise.
// ASCII also gives 0, so callers must deal with it first, and `p` must be below `end` because the
// first byte is read without a check.
int utf8SequenceLength(const unsigned char* p, const unsigned char* end)
{
    const unsigned char c = p[0];
    // The bound is tested before the byte is read, so a sequence cut off by the end of the text
    // counts as malformed.
    auto cont = [&](int i) { return p + i < end && (p[i] & 0xC0) == 0x80; };
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2))
            return 0;
        if (c == 0xE0 && p[1] < 0xA0)
            return 0; // overlong
        // ED A0 80 would decode to U+D800, the first surrogate.
        if (c == 0xED && p[1] >= 0xA0)
            return 0; // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3))
            return 0;
        if (c == 0xF0 && p[1] < 0x90)
            return 0; // overlong
        if (c == 0xF4 && p[1] >= 0x90)
            return 0; // above U+10FFFF
        return 4;
    }
    return 0;
}

// The readers work on a local copy of the position, kept in a register.
static ParseError readStringAt(const char*& p, const char* end, QByteArray& out)
{
    // The caller must have seen the quote already; it is skipped without a test.
    ++p; // opening quote
    const auto& stop = stopsRun;
    // Where the string ends, to size the result once.
    const char* scan = p;
    for (;;) {
        scan = static_cast<const char*>(std::memchr(scan, '"', size_t(end - scan)));
        if (!scan)
            break;
        const char* b = scan;
        // An odd number of backslashes before the quote means that the last one escapes it. In a\"
        // there is one and the search goes on; in a\\" there are two, which form a pair, and the
        // string ends. The count stops at `p`, so nothing before the string is looked at.
        while (b > p && b[-1] == '\\')
            --b;
        if ((scan - b) % 2 == 0)
            break; // not escaped: the end of the string
        ++scan;
    }
    out.reserve(qsizetype((scan ? scan : end) - p));
    // Start of the bytes that are accepted but not yet copied. They go to `out` in one append when
    // a quote or an escape is met.
    const char* run = p;
    while (p < end) {
        // eight plain bytes at a time: none below 0x20, none from 0x80, no '"', no '\\'
        constexpr quint64 ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
        while (end - p >= 8) {
            quint64 w;
            // memcpy allows a load from an unaligned address. Byte order is of no concern, as only
            // the presence of a special byte is asked for, not its place.
            std::memcpy(&w, p, 8);
            // XOR turns each matching byte into zero, and (x - 1) & ~x then sets the high bit of a
            // zero byte: 0x22 becomes 0x00, and 0x00 - 1 is 0xFF. A borrow may also mark the byte
            // above, but it can only start at a byte that is special itself, so eight plain bytes
            // are never held back.
            const quint64 quote = w ^ (ones * '"'), backslash = w ^ (ones * '\\');
            const quint64 special =
                ((w - ones * 0x20) & ~w) | w | ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash);
            if (special & highs)
                break;
            p += 8;
        }
        // Finds the exact byte that stopped the fast loop, and also covers the last bytes when
        // fewer than eight remain.
        while (p < end && !stop[static_cast<unsigned char>(*p)])
            ++p;
        if (p >= end)
            break;
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"') {
            out.append(run, p - run);
            ++p;
            return ParseError::None;
        }
        if (c < 0x20)
            return ParseError::ControlCharacter;
        if (c >= 0x80) {
            // A valid sequence stays part of the current run and is copied with it. On an invalid
            // one `p` still points at its lead byte.
            const int n = utf8SequenceLength(reinterpret_cast<const unsigned char*>(p),
                                             reinterpret_cast<const unsigned char*>(end));
            if (n == 0)
                return ParseError::InvalidUtf8;
            p += n;
            continue;
        }
        // The run before the backslash has to be copied first, or the decoded character would land
        // ahead of it.
        out.append(run, p - run);
        ++p;
        if (p >= end)
            return ParseError::UnterminatedString;
        const char e = *p++;
        switch (e) {
        case '"': out.append('"'); break;
        case '\\': out.append('\\'); break;
        case '/': out.append('/'); break;
        case 'b': out.append('\b'); break;
        case 'f': out.append('\f'); break;
        case 'n': out.append('\n'); break;
        case 'r': out.append('\r'); break;
        case 't': out.append('\t'); break;
        case 'u': {
            ParseError error = ParseError::None;
            char32_t cp;
            if (!hex4(p, end, cp, error))
                return error;
            // A low surrogate is valid only as the second half of a pair, which is read further
            // down, so one met here has no partner.
            if (cp >= 0xDC00 && cp <= 0xDFFF)
                return ParseError::LoneLowSurrogate;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                char32_t low;
                if (end - p < 2 || p[0] != '\\' || p[1] != 'u')
                    return ParseError::LoneHighSurrogate;
                p += 2;
                if (!hex4(p, end, low, error))
                    return error;
                if (low < 0xDC00 || low > 0xDFFF)
                    return ParseError::LoneHighSurrogate;
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            appendUtf8(out, cp);
            break;
        }
        default: return ParseError::InvalidEscape;
        }
        // The next run starts after the escape, so the escape's raw characters are not copied as
        // well.
        run = p;
    }
    return ParseError::UnterminatedString;
}

static ParseError readNumberAt(const char*& p, const char* end, Numbers rule, Number& out)
{
    const char* start = p;
    if (p < end && *p == '-')
        ++p;
    auto digit = [&] { return p < end && *p >= '0' && *p <= '9'; };
    if (!digit())
        return ParseError::InvalidNumber;
    // A leading zero ends the integer part. For 012 only the 0 is read, and `p` is left at the 1
    // for the caller to judge.
    if (*p == '0') {
        ++p;
    } else {
        while (digit())
            ++p;
    }
    bool integral = true;
    if (p < end && *p == '.') {
        integral = false;
        ++p;
        if (!digit())
            return ParseError::InvalidNumber;
        while (digit())
            ++p;
    }
    bool bigExponent = false; // an exponent without '-': overflow, not underflow
    if (p < end && (*p == 'e' || *p == 'E')) {
        integral = false;
        ++p;
        bigExponent = !(p < end && *p == '-');
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        if (!digit())
            return ParseError::InvalidNumber;
        while (digit())
            ++p;
    }
    if (integral) {
        // Whole numbers are tried as qint64 first to keep all digits: 9007199254740993 has no
        // exact double. A number too large for qint64 falls through to the double conversion.
        qint64 i = 0;
        auto r = std::from_chars(start, p, i);
        // An integer cannot hold the sign of -0, so under AsWritten it goes on to become a double.
        const bool negativeZero = i == 0 && *start == '-';
        if (r.ec == std::errc() && r.ptr == p && !(negativeZero && rule == Numbers::AsWritten)) {
            out = Number{true, i, 0};
            return ParseError::None;
        }
    }
    double d = 0;
    auto r = std::from_chars(start, p, d);
    if (r.ec == std::errc::result_out_of_range && rule == Numbers::WholeAsInteger && !integral && !bigExponent) {
        d = 0.0; // underflow
    } else if (r.ec != std::errc() || r.ptr != p || !std::isfinite(d)) {
        // Back to the first character, so that the reported position is the start of the number,
        // as for 1e400, and not its end.
        p = start;
        return ParseError::NumberOutOfRange;
    }
    // The limits are -2^63, which is included, and 2^63, which is not because it would overflow
    // qint64. They are tested before the cast, which is undefined outside that range. 1e3 becomes
    // 1000 and 2.0 becomes 2, while 0.5 stays a double.
    if (rule == Numbers::WholeAsInteger && d == std::trunc(d) && d >= -9223372036854775808.0 &&
        d < 9223372036854775808.0) {
        out = Number{true, qint64(d), 0};
        return ParseError::None;
    }
    out = Number{false, 0, d};
    return ParseError::None;
}

// `pos` is written back on failure too, which tells the caller where reading stopped. `out` may
// then already hold the part decoded so far.
ParseError readString(const char*& pos, const char* end, QByteArray& out)
{
    const char* p = pos;
    const ParseError e = readStringAt(p, end, out);
    pos = p;
    return e;
}

// Moves `pos` on success and on failure alike; `out` is assigned only on success.
ParseError readNumber(const char*& pos, const char* end, Numbers rule, Number& out)
{
    const char* p = pos;
    const ParseError e = readNumberAt(p, end, rule, out);
    pos = p;
    return e;
}

// ---------------------------------------------------------------- writing

void appendString(QByteArray& out, const char* utf8, qsizetype size, Placement placement)
{
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    const auto* end = p + size;
    // Two passes: the first adds up the exact length, the second writes. Nothing is trimmed
    // afterwards, so the lengths must match what is written. For a/b that is 2 + 1 + 2 + 1 = 6
    // bytes.
    if (placement == Placement::OnItsOwn) {
        const auto& len = escapedLength;
        qsizetype needed = 2;
        for (const unsigned char* q = p; q < end; ++q)
            needed += len[*q];
        const qsizetype start = out.size();
        out.resize(start + needed);
        char* o = out.data() + start;
        *o++ = '"';
        for (; p < end; ++p) {
            const unsigned char c = *p;
            if (len[c] == 1)
                *o++ = char(c);
            else
                o = putEscape(o, c);
        }
        *o++ = '"';
        return;
    }
    const auto& esc = inStringEscapes;
    // Both quotes are written as \" here, which makes four bytes.
    qsizetype needed = 4;
    // Bytes from 0x80 up are copied unchanged and not checked, so the caller has to supply valid
    // UTF-8.
    for (const unsigned char* q = p; q < end; ++q)
        needed += *q < 0x80 ? esc[*q].length : 1;
    const qsizetype start = out.size();
    out.resize(start + needed);
    char* o = putQuote(out.data() + start, placement);
    for (; p < end; ++p) {
        const unsigned char c = *p;
        if (c >= 0x80) {
            *o++ = char(c);
        } else {
            const Escape& e = esc[c];
            if (e.length == 1) *o++ = e.text[0];
            else o = std::copy(e.text, e.text + e.length, o);
        }
    }
    putQuote(o, placement);
}

void appendString(QByteArray& out, QStringView text, Placement placement)
{
    // Written straight from UTF-16 into the output, growing it once: at most
    // six bytes per code unit on its own (a \u escape), seven in a string,
    // plus the quotes.
    const auto& esc = escapesFor(placement);
    const qsizetype start = out.size();
    // An upper bound, not the final size: the 4 covers two escaped quotes. A surrogate pair needs
    // only four bytes for its two units, well within the fourteen set aside.
    out.resize(start + 4 + 7 * text.size());
    char* o = putQuote(out.data() + start, placement);
    const char16_t* u = text.utf16();
    const char16_t* end = u + text.size();
    while (u < end) {
        char32_t c = *u++;
        if (c < 0x80) {
            const Escape& e = esc[c];
            if (e.length == 1) *o++ = e.text[0];
            else o = std::copy(e.text, e.text + e.length, o);
            continue;
        }
        // `u` is already past the first unit, so the bound check must come before looking at the
        // next. For a full pair the second unit is consumed in the following line; otherwise it
        // stays and is treated as a character of its own.
        if (c >= 0xD800 && c <= 0xDBFF && u < end && *u >= 0xDC00 && *u <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (*u++ - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD; // a lone surrogate has no UTF-8 form
        o = putUtf8(o, c);
    }
    o = putQuote(o, placement);
    // Cuts the unused part of the estimate off.
    out.resize(o - out.data());
}

// Adds no quotes, so it suits callers that write a string piece by piece or wrap finished JSON
// text, as appendBase64String does. `utf8` must not point into `out`, because the resize may move
// that buffer.
void appendAsStringContent(QByteArray& out, const char* utf8, qsizetype size)
{
    const auto& esc = onItsOwnEscapes;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    const auto* end = p + size;
    qsizetype needed = 0;
    for (const unsigned char* q = p; q < end; ++q)
        needed += *q < 0x80 ? esc[*q].length : 1;
    const qsizetype start = out.size();
    out.resize(start + needed);
    char* o = out.data() + start;
    for (; p < end; ++p) {
        const unsigned char c = *p;
        if (c >= 0x80) {
            *o++ = char(c);
        } else {
            const Escape& e = esc[c];
            if (e.length == 1) *o++ = e.text[0];
            else o = std::copy(e.text, e.text + e.length, o);
        }
    }
}

void appendInteger(QByteArray& out, qint64 value)
{
    // The longest qint64, -9223372036854775808, has 20 characters, so the conversion cannot run
    // out of room and its error code is not looked at.
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value));
    out.append(buf, r.ptr - buf);
}

bool appendDouble(QByteArray& out, double value, Doubles form)
{
    // JSON has no form for infinity or NaN. `out` is untouched in this case, and the caller has to
    // report the failure.
    if (!std::isfinite(value))
        return false;
    // Below 2^53 every whole number is exact in a double, so the integer text loses nothing.
    // 1000000.0 is written as 1000000 here, while the shortest form below would be 1e+06. Negative
    // zero also comes this way and loses its sign.
    if (form == Doubles::WholeAsInteger && value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
        appendInteger(out, qint64(value));
        return true;
    }
    char buf[64];
    // Without a precision, to_chars gives the shortest text that reads back as the same double, at
    // most 24 characters.
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr - buf);
    return true;
}

void appendUtf8(QByteArray& out, char32_t codePoint)
{
    // Four bytes are the most putUtf8 writes. The code point must be valid, which readStringAt
    // ensures by joining surrogate pairs and rejecting lone halves first.
    char buf[4];
    out.append(buf, putUtf8(buf, codePoint) - buf);
}

} // namespace qm::JsonText
