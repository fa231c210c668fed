/*
 * Checks how the opportunity list is filtered, sorted, counted and totalled, and which owner is
 * found for an opportunity. The filter and sort tests add opportunities to the fixture's event,
 * pass them with a State through the list logic and compare the resulting titles in order. Order
 * of creation matters, because ties in a sort and the choice of currency follow it. The owner test
 * puts the same cases through the look-up for one opportunity and through the pass over a whole
 * list, so a change to one rule has to be made in both.
 */
#include "views/opportunities/OpportunityCompany.h"
#include "views/opportunities/OpportunityListLogic.h"

#include "views/companies/PeopleFixture.h"
#include "model/PipelineManager.h"

#include <QLocale>
#include <QSettings>

using namespace qm;
using qmtest::PeopleFixture;
using OpportunitySort = OpportunityListLogic::SortField;
using State = OpportunityListLogic::State;

namespace {

// The order of the members matters: the settings need the folder's path and the pipeline needs the
// settings. Destruction runs the other way, so the folder is still there when QSettings writes out
// its file. The temporary file also keeps a user's stored settings out of the stage order.
struct OpportunityList : ::testing::Test {
    PeopleFixture f;
    QTemporaryDir settingsDir;
    QSettings settings{ QDir(settingsDir.path()).filePath(QStringLiteral("s.ini")), QSettings::IniFormat };
    PipelineManager pipeline{ &settings };

    // The default locale belongs to the whole process, so expected texts with digit grouping do
    // not depend on the machine. TearDown sets the C locale, not whatever was the default before.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // The company is always "Co " plus the title, so a search can match the company apart from the
    // title, and every company holds a blank.
    Opportunity* add(const QString& title, std::optional<double> value, const QString& stage,
                     std::optional<OpportunityConfidence> confidence = std::nullopt, const QString& next = {})
    {
        Opportunity* o = f.deal(title, QStringLiteral("Co ") + title, value);
        o->setStage(stage);
        o->setConfidenceValue(confidence);
        o->setNextStep(next);
        return o;
    }

    // The order is part of the result, since filtered() sorts as well as narrows; it needs the
    // pipeline to rank stages.
    QStringList titles(const State& s)
    {
        QStringList out;
        for (Opportunity* o : OpportunityListLogic::filtered(OpportunityListLogic::allOf(f.event), s, pipeline))
            out << o->title();
        return out;
    }
};

TEST_F(OpportunityList, FiltersTable)
{
    using C = OpportunityConfidence;
    add(QStringLiteral("Alpha"), 10, QStringLiteral("Committed"), C::high, QStringLiteral("Call"));
    // A next step of three blanks is still not empty, so Bravo passes the next-steps chip while
    // Charlie deal, with an empty one, does not.
    add(QStringLiteral("Bravo"), 20, QStringLiteral("Exploring"), C::medium, QStringLiteral("   "));
    add(QStringLiteral("Charlie deal"), 30, QStringLiteral("Exploring"), C::high);
    add(QStringLiteral("Delta"), 40, QStringLiteral("Interested"), std::nullopt, QStringLiteral("Mail"));
    struct Case {
        const char* name;
        State state;
        QStringList expected;
    };
    // A default State sorts by value, largest first, hence 40, 30, 20, 10. The two chips must both
    // hold: high confidence leaves Charlie deal and Alpha, and of these only Alpha has a next
    // step.
    const Case cases[] = {
        { "nothing filters", {}, { "Delta", "Charlie deal", "Bravo", "Alpha" } },
        { "high confidence", { .showHighConfidence = true }, { "Charlie deal", "Alpha" } },
        { "next steps; blanks count", { .showHasNextSteps = true }, { "Delta", "Bravo", "Alpha" } },
        { "both chips", { .showHighConfidence = true, .showHasNextSteps = true }, { "Alpha" } },
        { "search in capitals", { .searchText = QStringLiteral("ALP") }, { "Alpha" } },
        { "search finds the stage", { .searchText = QStringLiteral("mmit") }, { "Alpha" } },
        { "search finds the company", { .searchText = QStringLiteral("co bravo") }, { "Bravo" } },
        { "one blank is a search", { .searchText = QStringLiteral(" ") }, { "Delta", "Charlie deal", "Bravo", "Alpha" } },
        { "blank is not trimmed", { .searchText = QStringLiteral(" deal") }, { "Charlie deal" } },
        { "nothing matches", { .searchText = QStringLiteral("zzz") }, {} },
    };
    for (const Case& c : cases) EXPECT_EQ(titles(c.state), c.expected) << c.name;
}

TEST_F(OpportunityList, ThreeSortsBothWays)
{
    // Two pairs tie on value: bravo and Echo at 100, Alpha and Delta at 0. Within each pair the
    // one added first stays first in both directions, so the reverse sort is not the list turned
    // round.
    add(QStringLiteral("bravo"), 100, QStringLiteral("Closed-Won"));
    add(QStringLiteral("Alpha"), std::nullopt, QStringLiteral("Lost"));
    add(QStringLiteral("charlie"), -5, QStringLiteral("exploring"));
    add(QStringLiteral("Delta"), 0, QStringLiteral("Committed"));
    add(QStringLiteral("Echo"), 100, QStringLiteral("Interested"));
    struct Case {
        OpportunitySort sort;
        bool ascending;
        QStringList expected;
    };
    // For value, false means largest first; for name and stage, false means A to Z and first stage
    // first. Names are compared without regard to case, so bravo comes before Delta.
    const Case cases[] = {
        // No value counts as 0; equal keys keep their order both ways.
        { OpportunitySort::value, false, { "bravo", "Echo", "Alpha", "Delta", "charlie" } },
        { OpportunitySort::value, true, { "charlie", "Alpha", "Delta", "bravo", "Echo" } },
        { OpportunitySort::name, false, { "Alpha", "bravo", "charlie", "Delta", "Echo" } },
        { OpportunitySort::name, true, { "Echo", "Delta", "charlie", "bravo", "Alpha" } },
        // Pipeline order, case-insensitive; a stage outside it last (first when reversed).
        { OpportunitySort::stage, false, { "charlie", "Echo", "Delta", "bravo", "Alpha" } },
        { OpportunitySort::stage, true, { "Alpha", "bravo", "Delta", "Echo", "charlie" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(titles({ .sortField = c.sort, .sortAscending = c.ascending }), c.expected)
            << qPrintable(OpportunityListLogic::toRaw(c.sort)) << (c.ascending ? " up" : " down");
    // Raw names must match in case, unlike the stages of the opportunities, where "exploring"
    // ranks as a pipeline stage.
    EXPECT_EQ(OpportunityListLogic::fromRaw(QStringLiteral("Stage")), OpportunitySort::stage);
    EXPECT_FALSE(OpportunityListLogic::fromRaw(QStringLiteral("stage")));
}

TEST_F(OpportunityList, CountAndTotalTexts)
{
    EXPECT_EQ(OpportunityListLogic::countText(0, 0, false), QStringLiteral("0"));
    EXPECT_EQ(OpportunityListLogic::countText(2, 12, true), QStringLiteral("2 of 12"));
    EXPECT_EQ(OpportunityListLogic::countText(12, 12, false), QStringLiteral("12"));
    EXPECT_EQ(OpportunityListLogic::countText(1234, 1234, false), QStringLiteral("1,234"));
    // The footer has no singular form.
    EXPECT_EQ(OpportunityListLogic::footerText(1), QStringLiteral("1 opportunities"));
    EXPECT_TRUE(OpportunityListLogic::pipelineText({}).isEmpty());

    // The currency comes from the first valued opportunity of the event,
    // whatever the sort or the search shows first.
    Opportunity* noValue = f.deal(QStringLiteral("Zero"), QStringLiteral("A"), std::nullopt, QStringLiteral("GBP"));
    // The GBP opportunity comes first but has no value, so it is passed over and the euro one sets
    // the currency. Amounts are added without conversion: 1000 EUR + 2000 USD reads as 3,000
    // euros.
    f.deal(QStringLiteral("Euro"), QStringLiteral("B"), 1000, QStringLiteral("EUR"));
    f.deal(QStringLiteral("Dollar"), QStringLiteral("C"), 2000, QStringLiteral("USD"));
    const QList<Opportunity*> all = OpportunityListLogic::allOf(f.event);
    EXPECT_EQ(OpportunityListLogic::pipelineText(all), QStringLiteral("\u00B7 \u20AC3,000 pipeline"));
    State searchDollar{ .searchText = QStringLiteral("dollar") };
    ASSERT_EQ(OpportunityListLogic::filtered(all, searchDollar, pipeline).first()->currency(), QStringLiteral("USD"));
    EXPECT_EQ(OpportunityListLogic::pipelineText(all), QStringLiteral("\u00B7 \u20AC3,000 pipeline"));

    // A total of 0 or less shows no pipeline text.
    noValue->setValue(-3000.0);
    // The list holds pointers, so it sees the new value: -3000 + 1000 + 2000 = 0.
    EXPECT_TRUE(OpportunityListLogic::pipelineText(all).isEmpty());
}

TEST_F(OpportunityList, OwnerLookupTable)
{
    using P = PeopleFixture::Person;
    // This contact's company differs from the deal's in the first case, so an owned origin wins
    // without any company match.
    Contact* origin = f.add(P{ QStringLiteral("Or"), QStringLiteral("Igin"), QStringLiteral("Globex"), {}, {},
                               QStringLiteral("Alex van Berg") });
    Contact* unownedOrigin = f.add(P{ QStringLiteral("No"), QStringLiteral("Owner"), QStringLiteral("Acme") });
    // Matches Acme once trimmed and compared without case, but has an empty owner, so the search
    // must go on to Sam.
    f.add(P{ QStringLiteral("Skip"), QStringLiteral("Me"), QStringLiteral(" ACME\n"), {}, {}, QString() });
    f.add(P{ QStringLiteral("Has"), QStringLiteral("Owner"), QStringLiteral("acme"), {}, {}, QStringLiteral("Sam") });
    // Company names must match as a whole; a prefix match could bring in this owner.
    f.add(P{ QStringLiteral("Other"), QStringLiteral("Inc"), QStringLiteral("Acme Inc"), {}, {},
             QStringLiteral("Wrong") });
    struct Case {
        const char* name;
        QString company;
        std::optional<QUuid> origin;
        std::optional<QString> owner;
    };
    const Case cases[] = {
        { "origin with owner wins", QStringLiteral("Acme"), origin->id(), QStringLiteral("Alex van Berg") },
        { "origin without owner falls back to the company", QStringLiteral(" Acme "), unownedOrigin->id(),
          QStringLiteral("Sam") },
        { "origin not among the contacts", QStringLiteral("acme"), QUuid::createUuid(), QStringLiteral("Sam") },
        { "no company, origin without owner", QString(), unownedOrigin->id(), std::nullopt },
        { "blank company", QStringLiteral("  "), std::nullopt, std::nullopt },
        { "no owned contact", QStringLiteral("Initech"), std::nullopt, std::nullopt },
    };
    QList<Opportunity*> deals;
    for (const Case& c : cases) {
        Opportunity* o = f.deal(QStringLiteral("Deal"), c.company);
        o->setOriginContactID(c.origin);
        // Appended in case order, so deals[i] belongs to cases[i] in the loop below.
        deals.append(o);
        EXPECT_EQ(OpportunityCompany::ownerName(o, OpportunityCompany::eventContacts(o)), c.owner) << c.name;
    }
    // The list's one pass over the contacts names the same owners.
    const QHash<const Opportunity*, QString> owners = OpportunityCompany::ownerNames(deals, f.event->contacts());
    for (qsizetype i = 0; i < deals.size(); ++i) {
        const auto it = owners.constFind(deals[i]);
        // An opportunity without an owner has no entry in the hash, which stands for the nullopt
        // of the single look-up.
        EXPECT_EQ(it == owners.constEnd() ? std::nullopt : std::optional<QString>(*it), cases[i].owner) << cases[i].name;
    }
    Opportunity* acme = f.deal(QStringLiteral("Deal"), QStringLiteral("ACME"));
    // The three are "Acme", " ACME\n" and "acme", counted whether or not they have an owner;
    // Globex and Acme Inc stay out.
    EXPECT_EQ(OpportunityCompany::contactsOf(acme, f.event->contacts()).size(), 3);
}

} // namespace
