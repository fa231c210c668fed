// The overlay's plain rules: the flat order across categories (five each),
// stepping the highlight, the body forms and the key table.
#include "views/search/SearchOverlayRules.h"

#include <gtest/gtest.h>

using namespace qm;
namespace OverlayRules = SearchOverlayRules;

namespace {

// Only the category and the text vary between calls. The id is a fresh random UUID each time, so
// two results with the same text still differ, and a position can be looked up by id.
SearchResult hit(SearchResultCategory c, const QString& text)
{
    return SearchResult{ QUuid::createUuid(), c, text, std::nullopt, std::nullopt, 1.0,
                         NavigationIntent::event(QUuid::createUuid()) };
}

// Texts count from zero: hits(c, "c", 7) gives c0 to c6, and an n of zero gives an empty list.
QList<SearchResult> hits(SearchResultCategory c, const QString& prefix, int n)
{
    QList<SearchResult> out;
    for (int i = 0; i < n; ++i) out.append(hit(c, prefix + QString::number(i)));
    return out;
}

// The ids are random, so order is compared through the texts, which a test can write out as
// literals.
QStringList texts(const QList<SearchResult>& list)
{
    QStringList out;
    for (const SearchResult& r : list) out.append(r.primaryText);
    return out;
}

TEST(SearchOverlayRules, FlatOrderTakesFivePerCategoryInTheFixedOrder)
{
    SearchResults results;
    // Inserted out of order; an empty list and a missing category add nothing.
    results.insert(SearchResultCategory::events, hits(SearchResultCategory::events, "e", 1));
    results.insert(SearchResultCategory::drafts, hits(SearchResultCategory::drafts, "d", 2));
    results.insert(SearchResultCategory::contacts, hits(SearchResultCategory::contacts, "c", 7));
    results.insert(SearchResultCategory::companies, {});
    // Seven contacts are cut to c0 to c4, then come both drafts and the one event: eight entries.
    // The empty companies list and the opportunities, which were not inserted, leave no gap.
    EXPECT_EQ(texts(OverlayRules::flatResults(results)), (QStringList{ "c0", "c1", "c2", "c3", "c4", "d0", "d1", "e0" }));
    EXPECT_TRUE(OverlayRules::flatResults({}).isEmpty());

    const QList<SearchResult> flat = OverlayRules::flatResults(results);
    // flat[5] is d0, the first entry after the five contacts, so a position counts across
    // categories and does not restart in each.
    EXPECT_EQ(OverlayRules::flatPosition(flat, flat[5].id), 5);
    EXPECT_EQ(OverlayRules::flatPosition(flat, results[SearchResultCategory::contacts][6].id), std::nullopt); // the sixth is not shown
}

TEST(SearchOverlayRules, SteppingStaysWithinTheResults)
{
    // Each expected value is current plus step, held between 0 and count - 1: with three results,
    // 9 - 1 = 8 becomes 2. A count of zero has no such range, so the index comes back unchanged.
    struct Case {
        int current, step, count, expected;
    };
    const Case cases[] = {
        { 0, -1, 7, 0 },  // up at the first stays
        { 0, +1, 7, 1 },
        { 4, +1, 7, 5 },  // from the last contact to the first draft
        { 6, +1, 7, 6 },  // down at the last stays
        { 3, +1, 0, 3 },  // no results: unchanged
        { 9, -1, 3, 2 },  // a highlight left outside after the results shrank
        { 9, +1, 3, 2 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(OverlayRules::steppedIndex(c.current, c.step, c.count), c.expected)
            << c.current << " " << c.step << " " << c.count;
}

TEST(SearchOverlayRules, BodyForms)
{
    SearchResults some;
    some.insert(SearchResultCategory::contacts, hits(SearchResultCategory::contacts, "c", 1));
    // A category that is present with an empty list must read the same as no category at all, so
    // the rule has to look at the lists and not only at the keys.
    SearchResults emptyLists;
    emptyLists.insert(SearchResultCategory::contacts, {});
    struct Case {
        const char* text;
        const SearchResults* results;
        bool searching;
        OverlayRules::Body body;
    };
    const SearchResults none;
    const Case cases[] = {
        { "", &some, false, OverlayRules::Body::hint },
        { "a", &some, false, OverlayRules::Body::hint },        // results still held: the hint wins
        { "  a ", &some, false, OverlayRules::Body::hint },
        { "e\u0301", &some, false, OverlayRules::Body::hint },  // one perceived character
        { "ac", &some, false, OverlayRules::Body::results },
        { "ac", &none, false, OverlayRules::Body::noResults },
        { "ac", &emptyLists, false, OverlayRules::Body::noResults },
        { "ac", &none, true, OverlayRules::Body::results },     // searching: an empty list, no notice yet
    };
    // The accented case is two code units but one character to a reader, so a check on
    // QString::length() would wrongly take it for a long enough query.
    for (const Case& c : cases)
        EXPECT_EQ(OverlayRules::body(QString::fromUtf8(c.text), *c.results, c.searching), c.body) << c.text;
    // The query is trimmed before it is quoted, so the surrounding blanks do not show inside the
    // curly quotes.
    EXPECT_EQ(OverlayRules::noResultsText(QStringLiteral("  zq ")), QStringLiteral("No results for \u201Czq\u201D"));
}

TEST(SearchOverlayRules, ScopeTexts)
{
    EXPECT_EQ(OverlayRules::placeholder(std::nullopt), QStringLiteral("Search all events\u2026"));
    EXPECT_EQ(OverlayRules::placeholder(QStringLiteral("CES")), QStringLiteral("Search CES\u2026"));
    EXPECT_EQ(OverlayRules::scopeBadge(true), QStringLiteral("This Event"));
    EXPECT_EQ(OverlayRules::scopeBadge(false), QStringLiteral("All Events"));
    EXPECT_FALSE(OverlayRules::visibleCategories(true).contains(SearchResultCategory::events));
    EXPECT_EQ(OverlayRules::visibleCategories(false).size(), 5);
}

TEST(SearchOverlayRules, KeyTable)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        OverlayRules::KeyAction action;
    };
    // The modifiers decide for K, which toggles only with Control, while Enter must still open
    // although the keypad adds a modifier of its own.
    const Case cases[] = {
        { Qt::Key_Up, Qt::NoModifier, OverlayRules::KeyAction::up },
        { Qt::Key_Down, Qt::NoModifier, OverlayRules::KeyAction::down },
        { Qt::Key_Return, Qt::NoModifier, OverlayRules::KeyAction::open },
        { Qt::Key_Enter, Qt::KeypadModifier, OverlayRules::KeyAction::open },
        { Qt::Key_Escape, Qt::NoModifier, OverlayRules::KeyAction::close },
        { Qt::Key_K, Qt::ControlModifier, OverlayRules::KeyAction::toggle },
        { Qt::Key_K, Qt::NoModifier, OverlayRules::KeyAction::none }, // typing "k"
        { Qt::Key_A, Qt::NoModifier, OverlayRules::KeyAction::none },
        { Qt::Key_Left, Qt::NoModifier, OverlayRules::KeyAction::none },
    };
    for (const Case& c : cases) EXPECT_EQ(OverlayRules::keyAction(c.key, c.mods), c.action) << c.key;
}

} // namespace
