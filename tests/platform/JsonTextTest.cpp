// The shared JSON text rules: the reader's two number and nesting rules, where
// and why it stops on bad text, and the writing primitives both value types use.
#include "platform/json/JsonText.h"

#include <QByteArrayList>
#include <QList>
#include <QString>

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace qm;
using namespace qm::JsonText;

namespace {

// Builds a short description of what was read: i42 / d0.5 for numbers, the
// UTF-8 of strings in quotes, containers as written.
struct DescribingBuilder {
    using Value = QByteArray;
    using Array = QByteArrayList;
    using Object = QList<std::pair<QByteArray, QByteArray>>;
    static Value null() { return "null"; }
    static Value boolean(bool b) { return b ? "true" : "false"; }
    static Value number(const Number& n)
    {
        // The "i" and "d" prefixes keep 42 and 42.0 apart, since both would otherwise print as the
        // same digits.
        if (n.isInteger)
            return "i" + QByteArray::number(n.integer);
        // The sign comes from signbit and the digits from the absolute value, so negative zero
        // shows as "d-0". Seventeen significant digits are enough to tell any two doubles apart.
        return (std::signbit(n.real) ? "d-" : "d") + QByteArray::number(std::fabs(n.real), 'g', 17);
    }
    // The decoded bytes go in unescaped, so an expected text shows exactly what the reader made of
    // the escapes.
    static Value string(QByteArray&& utf8) { return '"' + utf8 + '"'; }
    static Value array(Array&& a) { return '[' + a.join(',') + ']'; }
    static Value object(Object&& o)
    {
        QByteArrayList parts;
        for (const auto& [k, v] : o)
            parts.append(k + ':' + v);
        return '{' + parts.join(',') + '}';
    }
    static void append(Array& a, Value&& v) { a.append(std::move(v)); }
    static void insert(Object& o, QByteArray&& key, Value&& v)
    {
        // A repeated key takes the later value but keeps its first position: k2 read as 1 and then
        // as 2 leaves a single k2:i2.
        for (auto& member : o)
            if (member.first == key) {
                member.second = std::move(v);
                return;
            }
        o.append({std::move(key), std::move(v)});
    }
};

// Gives nullopt where the reader refuses the text. A test that needs the reason and offset passes
// a failure to fill in.
std::optional<QByteArray> read(const QByteArray& text, ParseRules rules, ParseFailure* failure = nullptr)
{
    return Reader<DescribingBuilder>(text, rules).read(failure);
}

// Names the null entries in the tables below, so that a refusal can't be mistaken for an expected
// empty text.
const char* refused = nullptr;

} // namespace

TEST(JsonTextReading, NumberRulesKeepIntegersApartEachInItsOwnWay)
{
    struct Case {
        const char* json;
        const char* asWritten;      // refused: nullptr
        const char* wholeAsInteger; // refused: nullptr
    };
    // Rounding explains the uneven pair near the 64-bit limits. -9223372036854775809 rounds to the
    // double -2^63, which still fits a signed 64-bit integer, so WholeAsInteger gives an integer.
    // 9223372036854775808 is 2^63, one past the largest, and stays a double under both rules. A
    // number too small for a double is refused as written but becomes 0 as a whole number, while
    // one too large is refused by both.
    const Case cases[] = {
        {"42", "i42", "i42"},
        {"-0", "d-0", "i0"},
        {"3.0", "d3", "i3"},
        {"4.2e1", "d42", "i42"},
        {"3.5", "d3.5", "d3.5"},
        {"9223372036854775807", "i9223372036854775807", "i9223372036854775807"},
        {"9223372036854775808", "d9.2233720368547758e+18", "d9.2233720368547758e+18"},
        {"-9223372036854775809", "d-9.2233720368547758e+18", "i-9223372036854775808"},
        {"1e-400", refused, "i0"},
        {"-1e-400", refused, "i0"},
        {"1e400", refused, refused},
        {"-1E+400", refused, refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const std::optional<QByteArray> a = read(c.json, {128, Nesting::Containers, Numbers::AsWritten});
        const std::optional<QByteArray> w = read(c.json, {128, Nesting::Containers, Numbers::WholeAsInteger});
        // The null pointer has to be turned into nullopt by hand: a QByteArray made from it would
        // be an engaged optional holding an empty array, and would never equal a refusal.
        EXPECT_EQ(a, c.asWritten ? std::optional<QByteArray>(c.asWritten) : std::nullopt);
        EXPECT_EQ(w, c.wholeAsInteger ? std::optional<QByteArray>(c.wholeAsInteger) : std::nullopt);
    }
}

TEST(JsonTextReading, NestingCapCountsContainersOrValues)
{
    // A cap of 2: containers two deep, and with Values also the values inside them.
    struct Case {
        const char* json;
        bool containers;
        bool values;
    };
    // In "[[[" the third bracket already breaks the container rule. Under Values that bracket is
    // allowed and the value due after it is too deep, so TooDeep is expected there too, ahead of
    // the error for a text that ends early.
    const Case cases[] = {
        {"[[]]", true, true},
        {"[[1]]", true, true},
        {"[[[]]]", false, true}, // the innermost array is itself a value inside two
        {"[[[1]]]", false, false},
        {"{\"a\":{\"b\":{}}}", false, true},
        {"[[[", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        ParseFailure failure;
        EXPECT_EQ(read(c.json, {2, Nesting::Containers, Numbers::AsWritten}, &failure).has_value(), c.containers);
        // The failure is looked at only after a refusal, because both reads share the one
        // variable.
        if (!c.containers) {
            EXPECT_EQ(failure.error, ParseError::TooDeep);
        }
        EXPECT_EQ(read(c.json, {2, Nesting::Values, Numbers::AsWritten}, &failure).has_value(), c.values);
        if (!c.values) {
            EXPECT_EQ(failure.error, ParseError::TooDeep);
        }
    }
}

TEST(JsonTextReading, StopsWhereTheTextGoesWrongAndSaysWhy)
{
    struct Case {
        QByteArray json;
        ParseError error;
        qsizetype offset;
    };
    const Case cases[] = {
        {"", ParseError::UnexpectedEnd, 0},
        {"  [1,", ParseError::UnexpectedEnd, 5},
        {"[1 2]", ParseError::ExpectedCommaOrBracket, 3},
        {"{\"a\" 1}", ParseError::ExpectedColon, 5},
        {"{\"a\":1,}", ParseError::ExpectedName, 7},
        {"{\"a\":1]", ParseError::ExpectedCommaOrBrace, 6},
        {"[tru]", ParseError::InvalidLiteral, 1},
        {"+1", ParseError::UnexpectedCharacter, 0},
        {"{} x", ParseError::TrailingText, 3},
        {"01", ParseError::TrailingText, 1},
        {"[1.]", ParseError::InvalidNumber, 3},
        {"[-]", ParseError::InvalidNumber, 2},
        {"[1, 1e999]", ParseError::NumberOutOfRange, 4}, // at the start of the number
        {"\"abc", ParseError::UnterminatedString, 4},
        {"\"a\\", ParseError::UnterminatedString, 3},
        {"\"a\tb\"", ParseError::ControlCharacter, 2},
        {"\"\\x\"", ParseError::InvalidEscape, 3},
        {"\"\\u12zz\"", ParseError::InvalidUnicodeEscape, 3},
        {"\"\\u12\"", ParseError::TruncatedUnicodeEscape, 3},
        {"\"\\udc00\"", ParseError::LoneLowSurrogate, 7},
        {"\"\\ud800x\"", ParseError::LoneHighSurrogate, 7},
        {"\"\\ud800\\u0041\"", ParseError::LoneHighSurrogate, 13},
        {"\"ok \xc3\"", ParseError::InvalidUtf8, 4},
        {"\"\xed\xa0\x80\"", ParseError::InvalidUtf8, 1},     // an encoded surrogate
        {"\"\xf4\x90\x80\x80\"", ParseError::InvalidUtf8, 1}, // above U+10FFFF
        {"\"\xe0\x80\xaf\"", ParseError::InvalidUtf8, 1},     // overlong
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json.toStdString());
        ParseFailure failure;
        EXPECT_FALSE(read(c.json, {}, &failure));
        EXPECT_EQ(failure.error, c.error);
        EXPECT_EQ(failure.offset, c.offset);
    }
}

TEST(JsonTextReading, StringsEscapesAndDuplicateKeys)
{
    // Long plain runs, every short escape, a surrogate pair, raw multi-byte
    // UTF-8 and an escaped quote just before the end.
    const QByteArray plain(40, 'x');
    const QByteArray json = "{\"k\":\"" + plain + "\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\xc3\xa9\\\"\",\"k2\":1,\"k2\":2}";
    EXPECT_EQ(read(json, {}), "{k:\"" + plain + "\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80\xc3\xa9\"\",k2:i2}");
}

TEST(JsonTextWriting, BothStringFormsEscapeAlike)
{
    struct Case {
        QString text;
        const char* expected;
    };
    const Case cases[] = {
        {QStringLiteral(""), "\"\""},
        {QStringLiteral("a/b\"c\\d"), "\"a\\/b\\\"c\\\\d\""},
        {QString::fromUtf8("\b\f\n\r\t\x01\x1f\x7f"), "\"\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\""},
        {QString::fromUtf8("\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80"), "\"\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        QByteArray fromUtf16 = "x", fromUtf8 = "x"; // appended, not replaced
        appendString(fromUtf16, QStringView(c.text));
        appendString(fromUtf8, c.text.toUtf8());
        EXPECT_EQ(fromUtf16, QByteArray("x") + c.expected);
        EXPECT_EQ(fromUtf8, QByteArray("x") + c.expected);
    }
    // A lone surrogate has no UTF-8 form.
    QByteArray out;
    appendString(out, QStringView(QString(QChar(0xD800)) + QLatin1Char('a')));
    // The lone surrogate is replaced by U+FFFD, the bytes ef bf bd. The literal is split before
    // the a because a is a hex digit and would otherwise be read as part of the last escape.
    EXPECT_EQ(out, "\"\xef\xbf\xbd" "a\"");
}

TEST(JsonTextWriting, DoubleForms)
{
    struct Case {
        double value;
        const char* shortest;
        const char* wholeAsInteger;
    };
    // WholeAsInteger drops the sign of -0.0 and writes 1e15 in full, but 1e300 keeps its exponent
    // although it is whole, being far beyond any 64-bit integer.
    const Case cases[] = {
        {85.0, "85", "85"},
        {2.5, "2.5", "2.5"},
        {-0.0, "-0", "0"},
        {1e15, "1e+15", "1000000000000000"},
        {9007199254740992.0, "9007199254740992", "9007199254740992"},
        {1e300, "1e+300", "1e+300"},
        {0.30000000000000004, "0.30000000000000004", "0.30000000000000004"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shortest);
        QByteArray a, w;
        EXPECT_TRUE(appendDouble(a, c.value, Doubles::Shortest));
        EXPECT_TRUE(appendDouble(w, c.value, Doubles::WholeAsInteger));
        EXPECT_EQ(a, c.shortest);
        EXPECT_EQ(w, c.wholeAsInteger);
    }
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()}) {
        // The bracket stands for text already written: a refused double must leave the buffer as
        // it was.
        QByteArray out = "[";
        EXPECT_FALSE(appendDouble(out, bad, Doubles::Shortest));
        EXPECT_FALSE(appendDouble(out, bad, Doubles::WholeAsInteger));
        EXPECT_EQ(out, "[");
    }
}
