// The matching rule on its own: tokens against weighted fields.
#include "services/SearchScoring.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

// One row of the table: a query, the fields with their weights, and the score. An absent score
// means that the record is left out, which is not the same as a score of zero.
struct ScoreCase {
    const char* name;
    QString query;
    QList<SearchField> fields;
    std::optional<double> expected;
};

const QString kAcmeLabs = QStringLiteral("Acme Labs");

} // namespace

TEST(MatchScore, TableOfQueriesAndFields)
{
    const std::optional<double> none;
    // The factor is 2 for a whole word, 1.5 for the start of a word and 1 elsewhere, times the
    // weight. So "lab" in "Acme Labs" with weight 2 gives 3, and "cme" gives 2. Words end at
    // spaces only: "back\nmonday" is one word, which "back" begins (0.75) and "monday" merely lies
    // in (0.5).
    const QList<ScoreCase> cases{
        { "field begins with token and a word equals it", "acme", { { kAcmeLabs, 2 } }, 4 },
        { "a later word begins with the token", "lab", { { kAcmeLabs, 2 } }, 3 },
        { "contained only", "cme", { { kAcmeLabs, 2 } }, 2 },
        { "scores add over tokens", "acme anna", { { "Anna", 3 }, { kAcmeLabs, 2 } }, 10 },
        { "one unmatched token excludes the record", "acme zebra", { { "Anna", 3 }, { kAcmeLabs, 2 } }, none },
        { "inside an e-mail domain", "acme", { { "anna@acme.io", 1.5 } }, 1.5 },
        { "best single match per token, not a sum", "acme", { { "Acme", 2 }, { "acme", 2 }, { "acme", 1 } }, 4 },
        { "upper-case field, lower-case token", "labs", { { "ACME LABS", 2 } }, 4 },
        { "upper-case query", "ACME", { { kAcmeLabs, 2 } }, 4 },
        { "repeated token counts twice", "acme acme", { { kAcmeLabs, 2 } }, 8 },
        { "runs of spaces separate two tokens", "acme  labs", { { kAcmeLabs, 2 } }, 8 },
        { "decomposed field equals composed query", QString::fromUtf8("müller"), { { QStringLiteral("Mu\u0308ller"), 3 } }, 6 },
        { "a base letter does not match its accented form", "mu", { { QStringLiteral("Mu\u0308ller"), 3 } }, none },
        { "a match may not end inside a character", "ax", { { QStringLiteral("ax\u0301b"), 1 } }, none },
        { "a whole character with its mark matches", QStringLiteral("ax\u0301"), { { QStringLiteral("ax\u0301b"), 1 } }, 1.5 },
        { "a match may not split CR LF", "a\r", { { QStringLiteral("xa\r\nb"), 1 } }, none },
        { "word after an emoji", "party", { { QString::fromUtf8("🎉 party"), 1 } }, 2 },
        { "full lower-casing of dotted capital I", QString::fromUtf8("İSTANBUL"), { { QString::fromUtf8("İstanbul"), 1 } }, 2 },
        { "line break does not split words: contained", "monday", { { "call back\nmonday please", 0.5 } }, 0.5 },
        { "line break does not split words: word begins", "back", { { "call back\nmonday please", 0.5 } }, 0.75 },
        { "a tab stays inside its token", "alpha\tbeta", { { "alpha\tbeta gamma", 1 } }, 2 },
        { "absent and empty fields never match", "ab", { { std::nullopt, 3 }, { QString(), 3 } }, none },
        { "no fields", "ab", {}, none },
    };
    for (const ScoreCase& c : cases) {
        // Exact comparison is sound here, because each expected score is a multiple of 0.25 and
        // doubles hold such values without rounding.
        const std::optional<double> score = matchScore(searchTokens(c.query), c.fields);
        EXPECT_EQ(score, c.expected) << c.name;
    }
}

TEST(MatchScore, NoTokensIsAMatchOfZero)
{
    // With no tokens, no token can fail to match, so the answer is a present score of zero and not
    // an absent one.
    EXPECT_EQ(matchScore({}, QList<SearchField>{ { QStringLiteral("x"), 1 } }), 0.0);
}

TEST(MatchScore, TokensAreSplitAtPlainSpacesOnly)
{
    // The tab and the no-break space stay inside their tokens, and the two spaces in a row give no
    // empty token between them.
    const SearchTokens tokens = searchTokens(QStringLiteral("A\tb  C\u00A0d e"));
    QStringList texts;
    for (const FoldedText& t : tokens) texts.append(QString::fromUtf8(t.bytes()));
    EXPECT_EQ(texts, (QStringList{ "a\tb", QStringLiteral("c\u00A0d"), "e" }));
}

TEST(MatchScore, CountText)
{
    EXPECT_EQ(contactCountText(0), "0 contacts");
    EXPECT_EQ(contactCountText(1), "1 contact");
    EXPECT_EQ(contactCountText(3), "3 contacts");
    // Counts are written without a thousands separator, unlike the amounts of opportunities.
    EXPECT_EQ(contactCountText(12345), "12345 contacts");
}

// The block scan must agree with a plain search at every offset, including
// matches that straddle the 16-byte blocks and the tail.
TEST(MatchScore, ByteSearchAgreesWithPlainSearch)
{
    std::string hay;
    // Neighbouring letters lie two or three places apart in the cycle a to e, so "ab", "cd" and
    // "dddd" never occur and test the failing search. The pieces cut from the text itself do
    // occur, one of them 17 bytes long and so longer than a block.
    for (int i = 0; i < 300; ++i) hay += char('a' + (i * 7 + i / 13) % 5);
    const std::vector<std::string> needles{ "a", "ab", "cd", "eab", "abcde", "dddd", hay.substr(5, 17),
                                            hay.substr(280, 20), hay.substr(290), "zz", hay + "x" };
    for (const std::string& n : needles) {
        // Seven shares no factor with 16, so the starting offsets fall on every position within a
        // block.
        for (size_t from = 0; from <= hay.size(); from += 7) {
            const size_t expected = hay.find(n, from);
            const qsizetype got = findBytes(QByteArrayView(hay.data(), qsizetype(hay.size())),
                                            QByteArrayView(n.data(), qsizetype(n.size())), qsizetype(from));
            // The plain search reports a miss as npos, findBytes as -1.
            EXPECT_EQ(got, expected == std::string::npos ? -1 : qsizetype(expected)) << n << " from " << from;
        }
    }
}
