// The rules of JSON text, kept in one place for every value type of the
// application: a strict reader (RFC 8259, UTF-8 only, no lone surrogates, a
// nesting cap, integers kept apart from doubles) that builds any value type
// through a small builder, and the writing primitives (string escaping with "/"
// as "\/", integers, doubles) that every writer composes into compact text.
#pragma once

#include <QByteArray>
#include <QStringView>

#include <cstring>
#include <optional>
#include <utility>

namespace qm::JsonText {

// ---------------------------------------------------------------- reading

enum class ParseError {
    None,
    UnexpectedEnd,
    UnexpectedCharacter,
    InvalidLiteral,
    TrailingText,
    TooDeep,
    ExpectedName,
    ExpectedColon,
    ExpectedCommaOrBrace,
    ExpectedCommaOrBracket,
    InvalidNumber,
    NumberOutOfRange,
    UnterminatedString,
    ControlCharacter,
    InvalidEscape,
    TruncatedUnicodeEscape,
    InvalidUnicodeEscape,
    LoneHighSurrogate,
    LoneLowSurrogate,
    InvalidUtf8,
};

// How a number literal becomes a value.
enum class Numbers {
    // A literal without fraction or exponent that fits 64 bits is an integer,
    // except "-0", which stays the double -0.0 so that it writes back the same;
    // every other literal is a double. A literal beyond the double range, or
    // one so small that it underflows, is refused.
    AsWritten,
    // Any literal whose value is whole and within the signed 64-bit range is an
    // integer ("42.0", "4.2e1", "-0"); others are doubles. A literal that
    // underflows reads as zero; one beyond the double range is refused.
    WholeAsInteger,
};

// What the nesting cap counts.
enum class Nesting {
    // Arrays and objects: opening one more than maxDepth deep fails.
    Containers,
    // Values: any value inside more than maxDepth arrays and objects fails.
    Values,
};

struct ParseRules {
    int maxDepth = 128;
    Nesting nesting = Nesting::Containers;
    Numbers numbers = Numbers::AsWritten;
};

struct ParseFailure {
    ParseError error = ParseError::None;
    qsizetype offset = 0; // bytes from the start of the text
};

struct Number {
    bool isInteger = false;
    qint64 integer = 0;
    double real = 0;
};

// The reader's building blocks; each starts at `p`, moves it past what it read and,
// on failure, leaves it where the text went wrong.
inline void skipSpace(const char*& p, const char* end)
{
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
        ++p;
}
// `p` at the opening quote; `out` gets the UTF-8 of the text.
ParseError readString(const char*& p, const char* end, QByteArray& out);
// `p` at '-' or a digit.
ParseError readNumber(const char*& p, const char* end, Numbers rule, Number& out);
// Length of the well-formed UTF-8 sequence at p (lead byte from 0x80), or 0.
int utf8SequenceLength(const unsigned char* p, const unsigned char* end);

// Reads one JSON document (one value, surrounding whitespace only) into
// Builder::Value. A builder provides the types Value, Array and Object and the
// static functions null(), boolean(bool), number(const Number&),
// string(QByteArray&& utf8), array(Array&&), object(Object&&),
// append(Array&, Value&&) and insert(Object&, QByteArray&& utf8Key, Value&&);
// insert() replaces an earlier member of the same key (the last one wins).
template <class Builder>
class Reader {
public:
    using Value = typename Builder::Value;

    Reader(const QByteArray& text, const ParseRules& rules)
        : begin_(text.constData()), p_(begin_), end_(begin_ + text.size()), rules_(rules)
    {
    }

    std::optional<Value> read(ParseFailure* failure = nullptr)
    {
        skipSpace(p_, end_);
        std::optional<Value> v = value(0);
        if (v) {
            skipSpace(p_, end_);
            if (p_ != end_) {
                error_ = ParseError::TrailingText;
                v.reset();
            }
        }
        if (!v && failure)
            *failure = ParseFailure{error_, qsizetype(p_ - begin_)};
        return v;
    }

private:
    std::nullopt_t fail(ParseError error)
    {
        error_ = error;
        return std::nullopt;
    }

    // `depth`: the arrays and objects around this value.
    std::optional<Value> value(int depth)
    {
        if (rules_.nesting == Nesting::Values && depth > rules_.maxDepth)
            return fail(ParseError::TooDeep);
        if (p_ >= end_)
            return fail(ParseError::UnexpectedEnd);
        switch (*p_) {
        case '{': return object(depth + 1);
        case '[': return array(depth + 1);
        case '"': {
            QByteArray s;
            if (ParseError e = readString(p_, end_, s); e != ParseError::None)
                return fail(e);
            return Builder::string(std::move(s));
        }
        case 't':
            if (!literal("true", 4))
                return fail(ParseError::InvalidLiteral);
            return Builder::boolean(true);
        case 'f':
            if (!literal("false", 5))
                return fail(ParseError::InvalidLiteral);
            return Builder::boolean(false);
        case 'n':
            if (!literal("null", 4))
                return fail(ParseError::InvalidLiteral);
            return Builder::null();
        default:
            if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) {
                Number n;
                if (ParseError e = readNumber(p_, end_, rules_.numbers, n); e != ParseError::None)
                    return fail(e);
                return Builder::number(n);
            }
            return fail(ParseError::UnexpectedCharacter);
        }
    }

    bool literal(const char* word, qsizetype n)
    {
        if (end_ - p_ < n || std::memcmp(p_, word, size_t(n)) != 0)
            return false;
        p_ += n;
        return true;
    }

    bool tooDeep(int level) const { return rules_.nesting == Nesting::Containers && level > rules_.maxDepth; }

    // `level`: this object counted with the arrays and objects around it.
    std::optional<Value> object(int level)
    {
        if (tooDeep(level))
            return fail(ParseError::TooDeep);
        ++p_; // '{'
        typename Builder::Object members;
        skipSpace(p_, end_);
        if (p_ < end_ && *p_ == '}') {
            ++p_;
            return Builder::object(std::move(members));
        }
        for (;;) {
            skipSpace(p_, end_);
            if (p_ >= end_ || *p_ != '"')
                return fail(ParseError::ExpectedName);
            QByteArray key;
            if (ParseError e = readString(p_, end_, key); e != ParseError::None)
                return fail(e);
            skipSpace(p_, end_);
            if (p_ >= end_ || *p_ != ':')
                return fail(ParseError::ExpectedColon);
            ++p_;
            skipSpace(p_, end_);
            std::optional<Value> v = value(level);
            if (!v)
                return std::nullopt;
            Builder::insert(members, std::move(key), std::move(*v));
            skipSpace(p_, end_);
            if (p_ < end_ && *p_ == ',') {
                ++p_;
                continue;
            }
            if (p_ < end_ && *p_ == '}') {
                ++p_;
                return Builder::object(std::move(members));
            }
            return fail(ParseError::ExpectedCommaOrBrace);
        }
    }

    std::optional<Value> array(int level)
    {
        if (tooDeep(level))
            return fail(ParseError::TooDeep);
        ++p_; // '['
        typename Builder::Array items;
        skipSpace(p_, end_);
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            return Builder::array(std::move(items));
        }
        for (;;) {
            skipSpace(p_, end_);
            std::optional<Value> v = value(level);
            if (!v)
                return std::nullopt;
            Builder::append(items, std::move(*v));
            skipSpace(p_, end_);
            if (p_ < end_ && *p_ == ',') {
                ++p_;
                continue;
            }
            if (p_ < end_ && *p_ == ']') {
                ++p_;
                return Builder::array(std::move(items));
            }
            return fail(ParseError::ExpectedCommaOrBracket);
        }
    }

    const char* begin_;
    const char* p_;
    const char* end_;
    ParseRules rules_;
    ParseError error_ = ParseError::None;
};

// ---------------------------------------------------------------- writing

// How a double is written.
enum class Doubles {
    // Shortest text that reads back to the same double ("85", "2.5", "1e+15", "-0").
    Shortest,
    // Whole values below 2^53 in magnitude as integers ("5000", "1000000000000000",
    // "0" for -0.0); all others in the shortest form.
    WholeAsInteger,
};

// Where JSON text is written: on its own, or as the content of a string of
// an enclosing JSON text. In a string every character is escaped once more,
// in the same pass: a quote of the inner text is written as \" and the
// escaped slash \/ of a value as \\\/. Once the enclosing string is read,
// the text is byte for byte what it would be on its own.
enum class Placement { OnItsOwn, InString };

// A JSON string literal of UTF-8 text: '"', '\\', '/' and the control
// characters escaped (short forms where JSON has them, "\u00XX" otherwise),
// all other bytes as they are.
void appendString(QByteArray& out, const char* utf8, qsizetype size, Placement placement = Placement::OnItsOwn);
inline void appendString(QByteArray& out, const QByteArray& utf8, Placement placement = Placement::OnItsOwn)
{
    appendString(out, utf8.constData(), utf8.size(), placement);
}
// The same for UTF-16 text, written as UTF-8; a lone surrogate becomes U+FFFD.
void appendString(QByteArray& out, QStringView text, Placement placement = Placement::OnItsOwn);
// Text that is JSON text already (a whole value, on its own), written as the
// content of a JSON string: each byte escaped as a string's character.
void appendAsStringContent(QByteArray& out, const char* utf8, qsizetype size);
// A quote that opens or closes a string of JSON text in that placement.
inline void appendQuote(QByteArray& out, Placement placement)
{
    if (placement == Placement::InString)
        out.append("\\\"", 2);
    else
        out.append('"');
}

void appendInteger(QByteArray& out, qint64 value);
// Fails (writing nothing) for NaN and infinities, which have no JSON form.
bool appendDouble(QByteArray& out, double value, Doubles form);

// The UTF-8 form of one code point.
void appendUtf8(QByteArray& out, char32_t codePoint);

} // namespace qm::JsonText
