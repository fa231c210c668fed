// The JSON layer under every sync record: exact output bytes, strict parsing,
// and the date, UUID and base64 forms.
#include "peer/SyncJson.h"
#include "platform/UuidText.h"

#include <QTimeZone>

#include <gtest/gtest.h>
#include <cmath>

using namespace qm;

namespace {

// Writes a value that is expected to have a JSON form. On failure the caller gets empty bytes, so
// its own comparison fails as well instead of an empty optional being read.
QByteArray written(const JSONValue& v)
{
    std::optional<QByteArray> out = SyncJson::write(v);
    EXPECT_TRUE(out.has_value());
    return out.value_or(QByteArray());
}

} // namespace

TEST(SyncJsonTest, WritesCompactSortedKeysAtEveryLevelAndKeepsIntegers)
{
    JSONValue::Object inner;
    inner.emplace("zeta", JSONValue(qint64(3)));
    // Keys are ordered by character code, not alphabetically without regard to case: 'A' is 65 and
    // 'a' is 97, so "Alpha" comes before "alpha".
    inner.emplace("Alpha", JSONValue(2.5));
    // A whole number held as a double is written without a fraction, as 85.
    inner.emplace("alpha", JSONValue(85.0));
    JSONValue::Object outer;
    outer.emplace("b", JSONValue(JSONValue::Array{JSONValue(JSONValue::Object(inner)),
                                                           JSONValue(), JSONValue(false)}));
    outer.emplace("a", JSONValue(QStringLiteral("x")));
    // This is 2^53 + 1, the first whole number a double cannot hold. Passing through a double
    // would turn the final 3 into a 2, so the integer has to be kept as one.
    outer.emplace("big", JSONValue(qint64(9007199254740993LL)));
    EXPECT_EQ(written(JSONValue(outer)),
              QByteArray(R"({"a":"x","b":[{"Alpha":2.5,"alpha":85,"zeta":3},null,false],"big":9007199254740993})"));
}

TEST(SyncJsonTest, EscapesSolidusQuotesAndControlCharactersButNotUnicode)
{
    const QString text = QStringLiteral("a/b\"c\\d\n\t\x01 é😀");
    EXPECT_EQ(written(JSONValue(text)), QByteArray("\"a\\/b\\\"c\\\\d\\n\\t\\u0001 ") +
                                                QStringLiteral("é😀").toUtf8() + "\"");
    // and reads back to the same text
    std::optional<JSONValue> back = SyncJson::parse(written(JSONValue(text)));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->toString(), text);
}

TEST(SyncJsonTest, RefusesToWriteValuesWithoutAJsonForm)
{
    QString error;
    EXPECT_FALSE(SyncJson::write(JSONValue(std::nan("")), &error));
    EXPECT_FALSE(SyncJson::write(JSONValue(INFINITY), &error));
    SyncJsonWriter w;
    // This call gives the test no failure to check. The refusal shows when the finished value is
    // written, and the error must still name the member that held the invalid date.
    w.setDate("when", QDateTime());
    EXPECT_FALSE(SyncJson::write(w.take(), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("when")));
}

TEST(SyncJsonTest, ParsesNumbersKeepingIntegersApart)
{
    struct Case {
        const char* json;
        JSONValue::Type kind;
        double value;
    };
    // The spelling decides the type, not the value: a fraction or an exponent gives Double, even
    // for whole numbers such as 3.0 and 1e2. Plain digits give Int unless they do not fit into 64
    // bits.
    const Case cases[] = {
        {"0", JSONValue::Type::Int, 0},
        {"-12", JSONValue::Type::Int, -12},
        {"3.5", JSONValue::Type::Double, 3.5},
        {"3.0", JSONValue::Type::Double, 3.0},
        {"1e2", JSONValue::Type::Double, 100},
        {"99999999999999999999", JSONValue::Type::Double, 1e20}, // beyond 64 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        std::optional<JSONValue> v = SyncJson::parse(QByteArray(c.json));
        ASSERT_TRUE(v);
        EXPECT_EQ(v->type(), c.kind);
        EXPECT_DOUBLE_EQ(v->toDouble(), c.value);
    }
}

TEST(SyncJsonTest, RejectsMalformedDocuments)
{
    // The brackets balance, so the only thing wrong with this document is that it is one level too
    // deep. The test after the next one accepts exactly maxDepth levels.
    const QByteArray deep = QByteArray(SyncJson::maxDepth + 1, '[') + QByteArray(SyncJson::maxDepth + 1, ']');
    // A single backslash in these literals puts the raw byte into the document, as in the tab and
    // \xff rows; a doubled one leaves a JSON escape for the parser to judge. The row 1e999 has the
    // right form but is too large for a double.
    const QByteArray cases[] = {
        "",
        "{",
        "{\"a\":1,}",
        "[1,]",
        "{\"a\" 1}",
        "{a:1}",
        "01",
        "1.",
        "-",
        "1e",
        "+1",
        "NaN",
        "1e999",
        "tru",
        "nulls",
        "{} {}",
        "\"unterminated",
        "\"tab\there\"",
        "\"\\x\"",
        "\"\\u12\"",
        "\"\\ud800\"",          // lone high surrogate
        "\"\\udc00\"",          // lone low surrogate
        "\"\\ud800\\u0041\"",   // high surrogate without its low half
        "\"\xff\"",             // not UTF-8
        "\"\xc0\xaf\"",         // overlong "/"
        "\"\xed\xa0\x80\"",     // encoded surrogate
        "\"\xf4\x90\x80\x80\"", // above U+10FFFF
        "// comment\n{}",
        deep,
    };
    for (const QByteArray& json : cases) {
        // Cut to 40 bytes so that the deeply nested row does not flood the output.
        SCOPED_TRACE(json.left(40).toStdString());
        QString error;
        EXPECT_FALSE(SyncJson::parse(json, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(SyncJsonTest, AcceptsWhitespaceSurrogatePairsAndLastDuplicateKey)
{
    // The two escapes form one character: 0x10000 + (0x3d << 10) + 0x200 = 0x1f600, the emoji
    // expected below.
    std::optional<JSONValue> v = SyncJson::parse(" \r\n\t{\"k\" : \"\\ud83d\\ude00\\/\", \"d\":1, \"d\":2 }\n");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->member("k")->toString(), QStringLiteral("😀/"));
    // A repeated key is no error when parsing; the later value replaces the earlier one.
    EXPECT_EQ(v->member("d")->toInteger(), 2);
    // The deepest nesting that is still allowed, the other side of the limit tested in
    // RejectsMalformedDocuments.
    const QByteArray nested = QByteArray(SyncJson::maxDepth, '[') + QByteArray(SyncJson::maxDepth, ']');
    EXPECT_TRUE(SyncJson::parse(nested));
}

TEST(SyncJsonTest, DatesAreWholeSecondUtcWithZ)
{
    const QDateTime withMillis = QDateTime(QDate(2025, 3, 1), QTime(9, 30, 0, 789), Qt::UTC);
    EXPECT_EQ(SyncJson::formatDate(withMillis), QStringLiteral("2025-03-01T09:30:00Z"));
    // The zone is one hour ahead of UTC, so 10:30 there is 09:30Z. formatDate has to convert the
    // time, not just append the Z.
    const QDateTime offset = QDateTime(QDate(2025, 3, 1), QTime(10, 30), QTimeZone(3600));
    EXPECT_EQ(SyncJson::formatDate(offset), QStringLiteral("2025-03-01T09:30:00Z"));
    EXPECT_FALSE(SyncJson::formatDate(QDateTime()));

    struct Case {
        const char* text;
        std::optional<qint64> epochSeconds;
    };
    // Both the year as written and the year in UTC must lie in 1 to 9999.
    // 0001-01-01T04:59:59+05:00 falls one second before year 1 in UTC and is refused; 05:00:00
    // with the same offset is exactly the first second and is read. In the other direction,
    // 0000-12-31T23:00:00-01:00 is refused for its written year.
    const Case cases[] = {
        {"2025-03-01T09:30:00Z", 1740821400},
        {"2025-03-01T10:30:00+01:00", 1740821400},
        {"2025-03-01T04:00:00-05:30", 1740821400},
        {"2024-02-29T00:00:00Z", 1709164800},
        {"2025-03-01T09:30:00.500Z", std::nullopt}, // fractional seconds
        {"2025-03-01T09:30:00", std::nullopt},      // no zone
        {"2025-03-01 09:30:00Z", std::nullopt},
        {"2025-03-01T09:30:00z", std::nullopt},
        {"2025-3-01T09:30:00Z", std::nullopt},
        {"2025-02-30T09:30:00Z", std::nullopt},
        {"2025-03-01T24:00:00Z", std::nullopt},
        {"2025-03-01T09:60:00Z", std::nullopt},
        {"2025-03-01T09:30:60Z", std::nullopt},
        {"2025-03-01T09:30:00+0100", std::nullopt},
        {"2025-03-01", std::nullopt},
        {"", std::nullopt},
        // An offset that moves the date out of years 1...9999 in UTC: it
        // could never be written again.
        {"0001-01-01T00:00:00+05:00", std::nullopt},
        {"0001-01-01T04:59:59+05:00", std::nullopt},
        {"0001-01-01T00:00:00+00:01", std::nullopt},
        {"9999-12-31T23:00:00-05:00", std::nullopt},
        {"9999-12-31T19:00:00-05:00", std::nullopt},
        {"9999-12-31T23:59:59-00:01", std::nullopt},
        {"0000-12-31T23:00:00-01:00", std::nullopt}, // no year 0, though the UTC value would do
        // The first and last seconds that can be written, reached either way.
        {"0001-01-01T00:00:00Z", -62135596800},
        {"0001-01-01T05:00:00+05:00", -62135596800},
        {"0001-01-01T00:00:00-05:00", -62135578800},
        {"9999-12-31T23:59:59Z", 253402300799},
        {"9999-12-31T18:59:59-05:00", 253402300799},
        {"9999-12-31T23:59:59+05:00", 253402282799},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<QDateTime> d = SyncJson::parseDate(QByteArray(c.text));
        // Stops the test on a mismatch, so that the expected seconds below are only read when they
        // are there.
        ASSERT_EQ(d.has_value(), c.epochSeconds.has_value());
        if (d) {
            EXPECT_EQ(d->toSecsSinceEpoch(), *c.epochSeconds);
            // An offset in the text is used to find the instant and then dropped; each date that
            // is read comes back in UTC.
            EXPECT_EQ(d->timeSpec(), Qt::UTC);
            EXPECT_TRUE(SyncJson::formatDate(*d)) << "what is read can be written again";
        }
    }
}

// A date that is refused says why: not of the form, a day or time that does
// not exist, or a well-formed date outside the years that can be written;
// the reader's error names the member with the same words.
TEST(SyncJsonTest, ARefusedDateSaysWhy)
{
    const QString notOfTheForm = QStringLiteral("not a date of the form YYYY-MM-DDTHH:MM:SSZ");
    struct Case {
        const char* text;
        QString why;
    };
    // Text that does not have the form gets a general message, while a well-formed date is quoted
    // in its own. The words "in UTC" appear only where the offset moved the date out of range;
    // year 0000 is refused as written and does without them.
    const Case cases[] = {
        {"2025-03-01T09:30:00", notOfTheForm},
        {"2025-03-01T09:30:00.500Z", notOfTheForm},
        {"2025-3-01T09:30:00Z", notOfTheForm},
        {"2025-03-01T09:30:00+0100", notOfTheForm},
        {"", notOfTheForm},
        {"2025-02-30T09:30:00Z", QStringLiteral("2025-02-30T09:30:00Z names a day or time that does not exist")},
        {"2025-03-01T24:00:00Z", QStringLiteral("2025-03-01T24:00:00Z names a day or time that does not exist")},
        {"2025-03-01T09:30:00+24:00", QStringLiteral("2025-03-01T09:30:00+24:00 has no such offset from UTC")},
        {"0000-06-01T00:00:00Z", QStringLiteral("0000-06-01T00:00:00Z is outside the years 1 to 9999")},
        {"0001-01-01T00:00:00+05:00",
         QStringLiteral("0001-01-01T00:00:00+05:00 is outside the years 1 to 9999 in UTC")},
        {"9999-12-31T23:59:59-00:01",
         QStringLiteral("9999-12-31T23:59:59-00:01 is outside the years 1 to 9999 in UTC")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QString why;
        EXPECT_FALSE(SyncJson::parseDate(QByteArray(c.text), &why));
        EXPECT_EQ(why, c.why);
        // The same bad text goes under two names, so that the required and the optional reader
        // each meet it under a name of their own.
        JSONValue::Object members;
        members.emplace("when", JSONValue(QString::fromLatin1(c.text)));
        members.emplace("until", JSONValue(QString::fromLatin1(c.text)));
        const JSONValue record{JSONValue::Object(members)};
        for (const bool required : {true, false}) {
            QString error;
            SyncJsonReader r(record, QStringLiteral("rec"), &error);
            if (required)
                r.date("when");
            else
                r.optionalDate("until");
            EXPECT_FALSE(r.ok());
            // The error is put together from the name given to the reader, the member and the
            // reason from parseDate, for example "rec.when: not a date of the form ...".
            EXPECT_EQ(error, QStringLiteral("rec.%1: ").arg(required ? "when" : "until") + c.why);
        }
    }
}

TEST(SyncJsonTest, UuidsWriteUpperCaseAndReadEitherCase)
{
    const QUuid id = QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00cf4fc964ff"));
    EXPECT_EQ(uuidText(id), QStringLiteral("6F9619FF-8B86-D011-B42D-00CF4FC964FF"));
    EXPECT_EQ(SyncJson::parseUuid("6f9619ff-8b86-d011-b42d-00cf4fc964ff"), id);
    EXPECT_EQ(SyncJson::parseUuid("6F9619FF-8B86-D011-B42D-00CF4FC964FF"), id);
    // Each text is near to the right form: with braces, without dashes, with a G as last digit,
    // and with one dash moved. The moved dash keeps the length at 36, so counting characters is
    // not enough.
    for (const char* bad : {"{6F9619FF-8B86-D011-B42D-00CF4FC964FF}", "6F9619FF8B86D011B42D00CF4FC964FF",
                            "6F9619FF-8B86-D011-B42D-00CF4FC964FG", "6F9619FF-8B86-D011-B42D00-CF4FC964FF", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(SyncJson::parseUuid(QByteArray(bad)));
    }
}

TEST(SyncJsonTest, Base64IsStrictPaddedStandard)
{
    struct Case {
        const char* text;
        std::optional<QByteArray> bytes;
    };
    // Unused bits must be zero, so that each byte string has one text only. In "AB==" the B stands
    // for 000001; its top two bits finish the byte and the remaining 0001 is left over, so the
    // text is refused. Empty text is valid and gives empty bytes, which is not the same as a
    // failure.
    const Case cases[] = {
        {"", QByteArray()},
        {"AA==", QByteArray(1, '\0')},
        {"AAE=", QByteArray("\x00\x01", 2)},
        {"+/+/", QByteArray("\xfb\xff\xbf", 3)},
        {"e30=", QByteArray("{}")},
        {"e30", std::nullopt},       // unpadded
        {"e3 0=", std::nullopt},     // space
        {"e30=\n", std::nullopt},    // line break
        {"-_-_", std::nullopt},      // URL alphabet
        {"A===", std::nullopt},
        {"=AAA", std::nullopt},
        {"AA=A", std::nullopt},
        {"AB==", std::nullopt},      // unused bits set
        {"AAF=", std::nullopt},      // unused bits set
        {"AA==AA==", std::nullopt},  // padding in the middle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SyncJson::fromBase64(QByteArray(c.text)), c.bytes);
    }
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    // The lengths run from 256 down to 252, which covers all three remainders by 3 and so endings
    // with two, one and no padding characters.
    for (int n = 0; n < 5; ++n)
        EXPECT_EQ(SyncJson::fromBase64(SyncJson::toBase64(all.left(all.size() - n))), all.left(all.size() - n));
}

TEST(SyncJsonTest, ReaderNamesTheFailingMemberAndStopsAtTheFirstFailure)
{
    struct Case {
        const char* json;
        const char* errorFragment; // nullptr: reads
    };
    // A whole number may be spelled 3.0, although the parser stores that as a Double; 3.5 is
    // refused, not cut to 3. The member "o" may be missing, but the number 5 in its place is an
    // error.
    const Case cases[] = {
        {R"({"n":3,"s":"x","b":true})", nullptr},
        {R"({"n":3.0,"s":"x","b":true})", nullptr}, // a whole number written with a fraction
        {R"({"n":3.5,"s":"x","b":true})", "n: expected a whole number"},
        {R"({"n":"3","s":"x","b":true})", "n: expected an integer"},
        {R"({"s":"x","b":true})", "n: missing required value"},
        {R"({"n":null,"s":"x","b":true})", "n: required value is null"},
        {R"({"n":3,"s":1,"b":true})", "s: expected a string"},
        {R"({"n":3,"s":"x","b":1})", "b: expected a boolean"},
        {R"({"n":3,"s":"x","b":true,"o":5})", "o: expected a string"}, // optional but of the wrong kind
        {R"([1])", "expected an object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        std::optional<JSONValue> v = SyncJson::parse(QByteArray(c.json));
        ASSERT_TRUE(v);
        QString error;
        SyncJsonReader r(*v, QStringLiteral("rec"), &error);
        // The reads follow one another with no check in between, and r.ok() is asked once at the
        // end. This works because a read after a failure does no harm and the first message is
        // kept.
        r.integer("n");
        r.string("s");
        r.boolean("b");
        r.optionalString("o");
        EXPECT_EQ(r.ok(), c.errorFragment == nullptr) << error.toStdString();
        if (c.errorFragment) {
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.errorFragment))) << error.toStdString();
        }
    }
}

TEST(SyncJsonTest, WrittenValuesReadBackToTheSameBytes)
{
    // inputs found by fuzzing included: negative zero lost its sign on the way
    for (const char* json : {"-0e0", "-0E2", "-0", "[-0.0,0,1.5e300,-2.5e-300]", "{\"a\":\"\\u0000\\u001f\"}",
                             "9223372036854775807", "-9223372036854775808", "9223372036854775808"}) {
        SCOPED_TRACE(json);
        const std::optional<JSONValue> first = SyncJson::parse(QByteArray(json));
        ASSERT_TRUE(first);
        const std::optional<QByteArray> written = SyncJson::write(*first);
        ASSERT_TRUE(written);
        const std::optional<JSONValue> second = SyncJson::parse(*written);
        ASSERT_TRUE(second);
        // Compares the second writing with the first, not with the input: -0e0 may be spelled
        // differently once written, but from then on the bytes must not change.
        EXPECT_EQ(SyncJson::write(*second), written);
    }
}
