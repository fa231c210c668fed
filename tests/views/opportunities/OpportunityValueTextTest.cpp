#include "views/opportunities/OpportunityValueText.h"

#include <QLocale>
#include <clocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace qm;

namespace {

struct ParseCase {
    const char* text;
    std::optional<double> value;
};

const ParseCase parseCases[] = {
    { "1234.5", 1234.5 },
    { "-5", -5 },
    { "+7", 7 },
    { "0", 0 },
    { "1e3", 1000 },
    { "2.5E-1", 0.25 },
    { ".5", 0.5 },
    { "0x10", 16 },
    { "0x1.8p1", 3 },
    { "", std::nullopt },
    { "1,000", std::nullopt },
    { "1 000", std::nullopt },
    { "1234,5", std::nullopt },   // a decimal comma is never read
    { " 12", std::nullopt },
    { "\t12", std::nullopt },
    { "\n12", std::nullopt },
    { "12 ", std::nullopt },
    { "12abc", std::nullopt },
    { "abc", std::nullopt },
    { "$12", std::nullopt },
    { "inf", std::nullopt },      // infinity and NaN are no amounts
    { "-Infinity", std::nullopt },
    { "nan", std::nullopt },
    { "NAN(123)", std::nullopt },
    { "1e400", std::nullopt },    // beyond a double: read as infinity
    { "\xEF\xBC\x91", std::nullopt }, // a full-width digit
};

void expectParseTable(const char* where)
{
    for (const ParseCase& c : parseCases) {
        const std::optional<double> got = OpportunityValueText::parse(QString::fromUtf8(c.text));
        EXPECT_EQ(got.has_value(), c.value.has_value()) << where << ": " << c.text;
        if (got && c.value) { EXPECT_DOUBLE_EQ(*got, *c.value) << where << ": " << c.text; }
    }
    // A NUL anywhere fails.
    EXPECT_FALSE(OpportunityValueText::parse(QString(QChar(0)) + QStringLiteral("1")));
    EXPECT_FALSE(OpportunityValueText::parse(QStringLiteral("1") + QChar(0) + QStringLiteral("2")));
}

TEST(OpportunityValueText, ParseTableIgnoresTheUserLocale)
{
    expectParseTable("C");
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The C library's locale too, where the system has German installed.
    const bool cGerman = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    expectParseTable(cGerman ? "de_DE (C library and Qt)" : "de_DE (Qt)");
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(saved);
}

TEST(OpportunityValueText, WholeNumberText)
{
    struct Case {
        std::optional<double> value;
        const char* text;
    };
    const Case cases[] = {
        { 1234.56, "1234" },
        { -0.5, "0" },
        { -1234.9, "-1234" },
        { 1e6, "1000000" },
        { 0, "0" },
        { std::nullopt, "" },
        { std::numeric_limits<double>::infinity(), "" },
        { std::nan(""), "" },
        { 1e30, "1000000000000000019884624838656" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(OpportunityValueText::wholeNumberText(c.value), QString::fromLatin1(c.text)) << c.text;
}

TEST(OpportunityValueText, DoneWithoutTouchingKeepsTheStoredValue)
{
    // Edit puts "1234" into the field for 1234.56; Done with that text
    // writes nothing, so the fraction stays.
    const QString filled = OpportunityValueText::wholeNumberText(1234.56);
    EXPECT_FALSE(OpportunityValueText::valueOnDone(filled, filled).has_value());
    // An edit is read as typed.
    const auto edited = OpportunityValueText::valueOnDone(QStringLiteral("1235"), filled);
    ASSERT_TRUE(edited && *edited);
    EXPECT_EQ(**edited, 1235);
    // A text that does not parse makes the value absent.
    const auto bad = OpportunityValueText::valueOnDone(QStringLiteral("12 "), filled);
    ASSERT_TRUE(bad);
    EXPECT_FALSE(bad->has_value());
    // No value: Edit fills nothing and Done leaves it absent.
    EXPECT_FALSE(OpportunityValueText::valueOnDone(QString(), OpportunityValueText::wholeNumberText(std::nullopt)));
}

} // namespace
