/*
 * Checks the rules that choose what the list pane and the detail pane show, calling them as plain
 * functions without a window. The list rules turn the mode, the selected event and the number of
 * events into a content kind, and also supply the count bar's numbers and text. The detail rules
 * take the mode and a set of selection flags and give either a content kind or a placeholder with
 * symbol and text.
 */
#include "views/main/DetailPaneRules.h"
#include "views/main/ListPaneRules.h"

#include "FakeWindowData.h"

#include <gtest/gtest.h>

using namespace qm;
using qmtest::uid;

namespace {

TEST(ListPaneRules, ContentAndCountBar)
{
    using C = ListPaneRules::Content;
    // With no event selected the number of events decides: 0 gives NoEvents, 1 gives the
    // portfolio. With one selected the number no longer matters, so 0 still gives EventDashboard
    // below.
    EXPECT_EQ(ListPaneRules::content(false, ListMode::Contacts, 0), C::NoEvents);
    EXPECT_EQ(ListPaneRules::content(false, ListMode::Dashboard, 1), C::PortfolioDashboard);
    EXPECT_EQ(ListPaneRules::content(true, ListMode::Dashboard, 0), C::EventDashboard);
    EXPECT_EQ(ListPaneRules::content(true, ListMode::Drafts, 3), C::Drafts);
    // A selected event that is gone has no dashboard; its lists stay (empty).
    EXPECT_EQ(ListPaneRules::content(true, ListMode::Dashboard, 2, false), C::PortfolioDashboard);
    // The dashboard of a vanished event falls back as if nothing were selected: 2 events gave the
    // portfolio above, 0 gives NoEvents here.
    EXPECT_EQ(ListPaneRules::content(true, ListMode::Dashboard, 0, false), C::NoEvents);
    EXPECT_EQ(ListPaneRules::content(true, ListMode::Contacts, 2, false), C::Contacts);
    // The bar needs both a selected event and a mode that lists something; each of the first two
    // checks lacks one of these.
    EXPECT_FALSE(ListPaneRules::showsCountBar(true, ListMode::Dashboard));
    EXPECT_FALSE(ListPaneRules::showsCountBar(false, ListMode::Contacts));
    EXPECT_TRUE(ListPaneRules::showsCountBar(true, ListMode::Opportunities));
}

// The company key ignores outer white space, letter case and whether an accent is composed. The
// ten names below therefore give 3: five spellings of Acme, one Beta and two of Café, with the
// null and the blank name left out.
TEST(ListPaneRules, Counts)
{
    // Counted by the company list's key, so the bar and the list agree.
    EXPECT_EQ(ListPaneRules::companyCount({ QStringLiteral("Acme"), QStringLiteral("acme"), QStringLiteral("Acme "),
                                            QString(), QStringLiteral("Acme"), QStringLiteral("\tACME\n"),
                                            QStringLiteral(" "), QStringLiteral("Beta"),
                                            QStringLiteral("Caf\u00E9"), QStringLiteral("CAFE\u0301") }),
              3);
    // Each draft below states whether it has a contact, whether that contact is deleted, and the
    // contact's event. Only the first two of the six pass all three conditions.
    const QUuid event = uid(1);
    const QVector<ListPaneRules::DraftOwner> drafts{
        { true, false, event },        // counted
        { true, false, event },        // counted (any status)
        { true, false, uid(2) },       // another event
        { false, false, std::nullopt }, // no contact
        { true, false, std::nullopt }, // contact without event
        { true, true, event },         // contact deleted
    };
    EXPECT_EQ(ListPaneRules::draftCount(drafts, event), 2);
}

TEST(ListPaneRules, CountTextsKeepThePluralKey)
{
    EXPECT_EQ(ListPaneRules::countText(ListMode::Contacts, 12), QStringLiteral("12 contacts"));
    // One keeps the plural here, unlike the sidebar's contactCountText, which gives "1 contact".
    EXPECT_EQ(ListPaneRules::countText(ListMode::Contacts, 1), QStringLiteral("1 contacts"));
    EXPECT_EQ(ListPaneRules::countText(ListMode::Companies, 3), QStringLiteral("3 companies"));
    EXPECT_EQ(ListPaneRules::countText(ListMode::Opportunities, 0), QStringLiteral("0 opportunities"));
    EXPECT_EQ(ListPaneRules::countText(ListMode::Drafts, 2), QStringLiteral("2 drafts"));
    EXPECT_TRUE(ListPaneRules::countText(ListMode::Dashboard, 2).isEmpty());
    // A true third argument empties the text even in a mode that otherwise has one.
    EXPECT_TRUE(ListPaneRules::countText(ListMode::Contacts, 2, true).isEmpty());
}

TEST(DetailPaneRules, SelectionCountsOnlyInItsOwnMode)
{
    using C = DetailPaneRules::Content;
    // The flags after the first stand for contact, company, opportunity and draft, in that order.
    // Companies and opportunities also need the first flag; contacts and drafts do without it. A
    // flag of another mode is ignored, so one left set cannot bring up the wrong content.
    struct Case { ListMode mode; DetailPaneRules::Selection sel; C content; const char* symbol; };
    const Case cases[] = {
        { ListMode::Dashboard, { true, true, true, true, true }, C::Placeholder, "chart.bar.fill" },
        { ListMode::Contacts, { false, true, false, false, false }, C::Contact, "" },
        { ListMode::Contacts, { true, false, true, true, true }, C::Placeholder, "person.fill" },
        { ListMode::Companies, { false, false, true, false, false }, C::Placeholder, "building.2.fill" },
        { ListMode::Companies, { true, false, true, false, false }, C::Company, "" },
        { ListMode::Opportunities, { false, false, false, true, false }, C::Placeholder, "target" },
        { ListMode::Opportunities, { true, false, false, true, false }, C::Opportunity, "" },
        { ListMode::Drafts, { false, false, false, false, true }, C::Draft, "" },
        { ListMode::Drafts, { true, true, false, false, false }, C::Placeholder, "envelope.fill" },
    };
    for (const Case& c : cases) {
        const auto r = DetailPaneRules::resolve(c.mode, c.sel);
        EXPECT_EQ(r.content, c.content) << qPrintable(toRaw(c.mode));
        EXPECT_EQ(symbolName(r.symbol), QString::fromLatin1(c.symbol));
    }
    // With nothing selected the placeholder's text still depends on the mode.
    EXPECT_EQ(DetailPaneRules::resolve(ListMode::Drafts, {}).text, QStringLiteral("Select a draft to edit"));
    EXPECT_EQ(DetailPaneRules::resolve(ListMode::Dashboard, {}).text, QStringLiteral("Select a tab to see details"));
}

} // namespace
