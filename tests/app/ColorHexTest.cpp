/*
 * Checks how colorFromHex reads good and bad texts, and that the brand colours hold their values.
 * Each text is one row of a parameterized test that compares all four components. A bad text gives
 * a colour as well, not an error, so its row fixes which one.
 */
#include "views/kit/BrandColor.h"
#include "views/kit/ColorHex.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

struct HexCase {
    // Becomes part of the test's name through the lambda at the end of the table, so it must be
    // unique and made of letters, digits or underscores.
    const char* name;
    QString text;
    int r, g, b, a;
};

class ColorHexCases : public ::testing::TestWithParam<HexCase> {};

TEST_P(ColorHexCases, ReadsComponents)
{
    const HexCase& c = GetParam();
    const QColor color = colorFromHex(c.text);
    EXPECT_EQ(color.red(), c.r);
    EXPECT_EQ(color.green(), c.g);
    EXPECT_EQ(color.blue(), c.b);
    EXPECT_EQ(color.alpha(), c.a);
}

// Three digits are doubled, so "a" becomes AA, 170. Eight put alpha first: "80FF0000" is red with
// alpha 128. Reading stops at the first character that is no digit: "12GGGG" gives 0x12, and that
// 18 lands in blue. "0x1234" counts as six characters but is read as 0x001234, so green is 18 and
// blue 52. With no digits the value is zero, which is opaque black for six characters but fully
// transparent for eight, where alpha is read from the text too.
INSTANTIATE_TEST_SUITE_P(
    Texts, ColorHexCases,
    ::testing::Values(HexCase{ "six", QStringLiteral("2D5F3F"), 45, 95, 63, 255 },
                      HexCase{ "sixWithHash", QStringLiteral("#2D5F3F"), 45, 95, 63, 255 },
                      HexCase{ "threePadded", QStringLiteral("  #abc\n"), 170, 187, 204, 255 },
                      HexCase{ "white3", QStringLiteral("FFF"), 255, 255, 255, 255 },
                      HexCase{ "black3", QStringLiteral("000"), 0, 0, 0, 255 },
                      HexCase{ "alphaFirst", QStringLiteral("80FF0000"), 255, 0, 0, 128 },
                      HexCase{ "transparentWhite", QStringLiteral("00FFFFFF"), 255, 255, 255, 0 },
                      HexCase{ "fiveDigits", QStringLiteral("12345"), 0, 0, 0, 255 },
                      HexCase{ "empty", QString(), 0, 0, 0, 255 },
                      HexCase{ "loneHash", QStringLiteral("#"), 0, 0, 0, 255 },
                      HexCase{ "sixNonDigits", QStringLiteral("GGGGGG"), 0, 0, 0, 255 },
                      HexCase{ "digitsThenLetters", QStringLiteral("12GGGG"), 0, 0, 18, 255 },
                      HexCase{ "eightNonDigits", QStringLiteral("GGGGGGGG"), 0, 0, 0, 0 },
                      HexCase{ "prefixCountsAsCharacters", QStringLiteral("0x1234"), 0, 18, 52, 255 },
                      HexCase{ "innerPunctuationCounts", QStringLiteral("#12-456"), 0, 0, 18, 255 },
                      // A combining mark is alphanumeric and part of the last
                      // character: "abc" plus an accent still counts three.
                      HexCase{ "combiningMark", QStringLiteral("abc\u0301"), 170, 187, 204, 255 }),
    [](const auto& info) { return std::string(info.param.name); });

// The colours are returned by reference, so comparing addresses can tell two tokens of equal value
// from one token used twice.
TEST(BrandColor, TokensHoldTheirValues)
{
    EXPECT_EQ(BrandColor::surface(), QColor(255, 255, 255));
    EXPECT_EQ(BrandColor::accent(), QColor(0x2D, 0x5F, 0x3F));
    EXPECT_EQ(BrandColor::fillMuted(), BrandColor::tileFill());
    EXPECT_NE(&BrandColor::fillMuted(), &BrandColor::tileFill()); // separate tokens
    EXPECT_EQ(&BrandColor::accent(), &BrandColor::accent());       // made once
    EXPECT_EQ(BrandColor::inactive().name(), QStringLiteral("#8b8680"));
}

} // namespace
