// The two trim sets, the matching key and canonical equality.
#include "sync/TextMatching.h"

#include <gtest/gtest.h>

namespace {

// Each literal is read up to its terminating null, so the escapes give exact UTF-16 units:
// \U0001D400 arrives as a surrogate pair, which a trim must not split.
QString u(const char16_t* s) { return QString::fromUtf16(s); }

struct TrimCase {
    // Shown through SCOPED_TRACE, so a failed expectation names its row.
    const char* name;
    QString input;
    QString spacesAndTabs;
    QString spacesAndNewlines;
};

// Each trim works inward from both ends and stops at the first character outside its set. "Acme\n
// " shows the difference: the first set drops the space and stops at the line feed, leaving
// "Acme\n", while the second removes both.
TEST(TextMatchingTest, TrimSetsDifferOnLineBreaksAndKeepInnerRuns)
{
    // QString compares null and empty as equal, so rows that expect QString() check only that no
    // text is left, not that the result is null.
    const TrimCase cases[] = {
        { "plain", u(u"Acme"), u(u"Acme"), u(u"Acme") },
        { "space and tab", u(u" \tAcme\t "), u(u"Acme"), u(u"Acme") },
        { "no-break and ideographic space", u(u"\u00A0Acme\u3000"), u(u"Acme"), u(u"Acme") },
        { "en quad and narrow no-break space", u(u"\u2000Acme\u202F"), u(u"Acme"), u(u"Acme") },
        { "line feed stays for the first set", u(u"Acme\n"), u(u"Acme\n"), u(u"Acme") },
        { "carriage return and next line", u(u"\r\u0085Acme"), u(u"\r\u0085Acme"), u(u"Acme") },
        { "line and paragraph separators", u(u"\u2028Acme\u2029"), u(u"\u2028Acme\u2029"), u(u"Acme") },
        { "vertical tab and form feed", u(u"\u000BAcme\u000C"), u(u"\u000BAcme\u000C"), u(u"Acme") },
        { "space behind a line feed", u(u"Acme\n "), u(u"Acme\n"), u(u"Acme") },
        { "other controls are no white space", u(u"\u0001Acme\u001F"), u(u"\u0001Acme\u001F"), u(u"\u0001Acme\u001F") },
        { "zero-width space is no separator", u(u"\u200BAcme"), u(u"\u200BAcme"), u(u"\u200BAcme") },
        { "inner runs stay", u(u" Acme \t Corp "), u(u"Acme \t Corp"), u(u"Acme \t Corp") },
        { "only white space", u(u" \t\u00A0"), QString(), QString() },
        { "empty", QString(), QString(), QString() },
        { "astral letters kept whole", u(u" \U0001D400x\U0001D400 "), u(u"\U0001D400x\U0001D400"), u(u"\U0001D400x\U0001D400") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qm::trimSpacesAndTabs(c.input), c.spacesAndTabs);
        EXPECT_EQ(qm::trimSpacesAndNewlines(c.input), c.spacesAndNewlines);
    }
}

struct KeyCase {
    const char* name;
    QString a;
    QString b;
    // Whether the keys of a and b must be equal; the spelling of a key is not checked itself.
    bool match;
};

TEST(TextMatchingTest, MatchKeyLowerCasesTrimsAndComposes)
{
    const KeyCase cases[] = {
        { "case and leading space", u(u" Anna@Example.COM"), u(u"anna@example.com"), true },
        { "trailing tab", u(u"anna@example.com\t"), u(u"anna@example.com"), true },
        { "line feed only matches a line feed", u(u"anna@example.com\n"), u(u"anna@example.com"), false },
        { "line feed on both sides", u(u"ANNA@example.com\n"), u(u"anna@example.com\n"), true },
        { "decomposed accent", u(u"Jose\u0301"), u(u"jos\u00E9"), true },
        { "accent is not folded", u(u"jose"), u(u"jos\u00E9"), false },
        { "inner spaces count", u(u"anna  smith"), u(u"anna smith"), false },
        { "full lower-case mapping", u(u"\u0130stanbul"), u(u"i\u0307stanbul"), true },
        { "sharp s capital", u(u"STRA\u1E9EE"), u(u"stra\u00DFe"), true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qm::matchKey(c.a) == qm::matchKey(c.b), c.match);
    }
}

TEST(TextMatchingTest, CompanyKeyAlsoTrimsLineBreaks)
{
    // Unlike matchKey, which keeps a trailing line feed, this key drops the carriage return and
    // line feed too, leaving "acme" on both sides.
    EXPECT_EQ(qm::companyKey(u(u" ACME\r\n")), qm::companyKey(u(u"acme")));
    // A legal suffix is part of the name, so these stay two companies.
    EXPECT_NE(qm::companyKey(u(u"Acme Inc.")), qm::companyKey(u(u"Acme")));
    EXPECT_EQ(qm::companyKey(u(u"Soci\u00E9t\u00E9")), qm::companyKey(u(u"SOCIE\u0301TE\u0301")));
}

TEST(TextMatchingTest, CanonicalEqualityIsCaseSensitiveAndKeepsAbsentApartFromEmpty)
{
    EXPECT_TRUE(qm::canonicallyEqual(u(u"Caf\u00E9"), u(u"Cafe\u0301")));
    EXPECT_FALSE(qm::canonicallyEqual(u(u"Caf\u00E9"), u(u"caf\u00E9")));
    // No trimming here: a trailing space makes the texts differ.
    EXPECT_FALSE(qm::canonicallyEqual(u(u"x "), u(u"x")));
    using O = std::optional<QString>;
    EXPECT_TRUE(qm::canonicallyEqual(O(), O()));
    // The left side holds a value, though a null string; the right holds none.
    EXPECT_FALSE(qm::canonicallyEqual(O(QString()), O()));
    // Both hold a value, and a null string counts as the same text as an empty one.
    EXPECT_TRUE(qm::canonicallyEqual(O(QString()), O(QString(""))));
}

} // namespace
