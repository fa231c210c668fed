/*
 * Checks how the contacts of an event become the company list. Company::group gathers them under a
 * normalised name, and CompanyListLogic::companies narrows the groups by a search text and sorts
 * them. A Company is a plain value holding a name and contact pointers, and it works out its own
 * mean rating, stars and industry, so some tests build one by hand and skip the grouping.
 * ownerSummary and the small text functions supply the remaining wording of a row.
 */
#include "views/companies/CompanyListLogic.h"

#include "views/companies/PeopleFixture.h"

#include <QLocale>

using namespace qm;
using qmtest::PeopleFixture;
using Sort = CompanyListLogic::SortField;
using Met = Contact::MeetingStatus;

namespace {

QStringList names(const QList<Company>& companies)
{
    QStringList out;
    for (const Company& c : companies) out << c.name;
    return out;
}

TEST(CompanyList, GroupsByTrimmedLowerCasedComposedKey)
{
    PeopleFixture f;
    f.add(QStringLiteral("Ann"), QStringLiteral("  ACME  \n"));
    f.add(QStringLiteral("Bo"), QStringLiteral("Acme"));
    f.add(QStringLiteral("Cy"), QStringLiteral("\tacme"));
    f.add(QStringLiteral("Di"), QStringLiteral("Caf\u00E9 Noir"));
    // Lower-casing gives an e followed by a combining accent, and composing turns that into the
    // same key as the line above.
    f.add(QStringLiteral("Ed"), QStringLiteral("CAFE\u0301 NOIR"));
    // This empty name, and the one of only white space on the next line, trim to nothing and
    // belong to no company. That is why eight contacts give three groups, of 3, 2 and 1.
    f.add(QStringLiteral("Fay"), QStringLiteral(""));
    f.add(QStringLiteral("Gus"), QStringLiteral(" \t "));
    f.add(QStringLiteral("Hal"), QStringLiteral("Acme Inc"));

    const QList<Company> groups = Company::group(f.event->contacts());
    ASSERT_EQ(groups.size(), 3);
    // Named after the first member exactly as stored; members keep their order.
    EXPECT_EQ(groups[0].name, QStringLiteral("  ACME  \n"));
    EXPECT_EQ(groups[0].contacts.size(), 3);
    EXPECT_EQ(groups[0].contacts[2]->firstName(), QStringLiteral("Cy"));
    EXPECT_EQ(groups[1].name, QStringLiteral("Caf\u00E9 Noir"));
    EXPECT_EQ(groups[1].contacts.size(), 2);
    EXPECT_EQ(groups[2].name, QStringLiteral("Acme Inc"));
}

// A null event and a removed one both give an empty list. The check between them shows that the
// contact did count before the removal.
TEST(CompanyList, DeletedOrMissingEventHasNoCompanies)
{
    PeopleFixture f;
    f.add(QStringLiteral("Ann"), QStringLiteral("Acme"));
    EXPECT_EQ(CompanyListLogic::companies(static_cast<Event*>(nullptr), {}, Sort::alphabetical).size(), 0);
    EXPECT_EQ(CompanyListLogic::companies(f.event, {}, Sort::alphabetical).size(), 1);
    f.ctx->remove(f.event);
    EXPECT_EQ(CompanyListLogic::companies(f.event, {}, Sort::alphabetical).size(), 0);
}

TEST(CompanyList, SearchTable)
{
    PeopleFixture f;
    f.add(PeopleFixture::Person{ QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("acme") });
    // Without a last name Bob's full name holds no blank, which is why the search for one blank
    // finds the other two companies but not Globex.
    f.add(PeopleFixture::Person{ QStringLiteral("Bob"), QString(), QStringLiteral("Globex") });
    f.add(PeopleFixture::Person{ QStringLiteral("Cara"), QStringLiteral("Mills"), QStringLiteral("Initech") });
    struct Case {
        const char* search;
        QStringList expected;
    };
    const Case cases[] = {
        { "", { "acme", "Globex", "Initech" } },
        { "ACME", { "acme" } },            // both sides lower-cased
        { "mills", { "Initech" } },        // a member's full name
        { " ", { "acme", "Initech" } },    // one blank: names with a blank
        { " acme", {} },                   // not trimmed
        { "zzz", {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(CompanyListLogic::companies(f.event, QString::fromUtf8(c.search), Sort::alphabetical)),
                  c.expected)
            << c.search;
}

TEST(CompanyList, FourSorts)
{
    // The default locale belongs to the whole process, so the test fixes one for its own run and
    // sets the C locale at the end for the tests after it.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    PeopleFixture f;
    using P = PeopleFixture::Person;
    // beta: 3 members, ratings 4 4 3 (3.67), 1 met
    f.add(P{ QStringLiteral("A"), {}, QStringLiteral("beta"), Met::met, 4 });
    f.add(P{ QStringLiteral("B"), {}, QStringLiteral("beta"), Met::notMet, 4 });
    f.add(P{ QStringLiteral("C"), {}, QStringLiteral("beta"), Met::notMet, 3 });
    // Alpha: 2 members, ratings 4 3 (3.5), 2 met (one by a team mate)
    f.add(P{ QStringLiteral("D"), {}, QStringLiteral("Alpha"), Met::met, 4 });
    // The team mate's meeting counts in this sort, giving Alpha 2 against 1 for beta. The metCount
    // of CompanyDetailData leaves such members out.
    f.add(P{ QStringLiteral("E"), {}, QStringLiteral("Alpha"), Met::notMet, 3, {}, { QStringLiteral("Kim") } });
    // gamma: 1 member, no rating, none met
    f.add(P{ QStringLiteral("F"), {}, QStringLiteral("gamma") });
    // " Zed": a leading blank takes part in the alphabetical order
    f.add(P{ QStringLiteral("G"), {}, QStringLiteral(" Zed"), Met::notMet, 0 });

    struct Case {
        Sort sort;
        QStringList expected;
    };
    // gamma and " Zed" tie in every order but the alphabetical one: one contact each, no rating
    // above 0, nobody met. They must stay in the order they were added, so the sort has to be
    // stable.
    const Case cases[] = {
        { Sort::alphabetical, { " Zed", "Alpha", "beta", "gamma" } },
        { Sort::mostContacts, { "beta", "Alpha", "gamma", " Zed" } },
        { Sort::bestRated, { "beta", "Alpha", "gamma", " Zed" } }, // unrounded mean; 0 last, ties keep order
        { Sort::mostMet, { "Alpha", "beta", "gamma", " Zed" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(CompanyListLogic::companies(f.event, {}, c.sort)), c.expected)
            << qPrintable(CompanyListLogic::toRaw(c.sort));
    EXPECT_EQ(CompanyListLogic::toRaw(Sort::alphabetical), QStringLiteral("A\u2013Z"));
    QLocale::setDefault(QLocale::c());
}

TEST(CompanyList, StarsTable)
{
    PeopleFixture f;
    struct Case {
        // An absent rating and a 0 both mean unrated, so { 5, 0 } averages 5 over one contact, not
        // 2.5 over two.
        std::vector<std::optional<int>> ratings;
        int stars;
        double mean;
    };
    // The 2.5 row pins the rounding: half to even would give 2 where 3 is wanted, while 3.5
    // becomes 4 either way.
    const Case cases[] = {
        { { 3, 4 }, 4, 3.5 },        // halves away from zero
        { { 2, 3 }, 3, 2.5 },
        { { 4, 4, 3 }, 4, 11.0 / 3 },
        { { 0, std::nullopt }, 0, 0 }, // no stars
        { { 5, 0 }, 5, 5 },          // a rating of 0 is left out
        { { 1 }, 1, 1 },
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString company = QStringLiteral("Co%1").arg(++n);
        // Filled with this row's contacts only, so the rows can share one store without mixing.
        Company co{ company, {} };
        for (const auto& r : c.ratings)
            co.contacts.append(f.add(PeopleFixture::Person{ QStringLiteral("X"), {}, company, Met::notMet, r }));
        EXPECT_EQ(co.filledStars(), c.stars) << n;
        EXPECT_DOUBLE_EQ(co.averageRating(), c.mean) << n;
    }
}

TEST(CompanyList, OwnerSummaryTable)
{
    PeopleFixture f;
    using P = PeopleFixture::Person;
    struct Case {
        const char* name;
        std::vector<P> members;
        QString owners;
        int unowned;
    };
    // An owner never set, unlike the empty string of the second member in that row. Both count as
    // unowned once somebody has met the contact; the fourth member was not met, so the total is 2.
    const std::optional<QString> none;
    // Owners stand in plain character order, so Zed comes before the small-lettered maria. The
    // short form keeps the first name as typed and cuts the surname to a capital initial, while a
    // single name such as Cher stays whole.
    const Case cases[] = {
        { "capital first, duplicates once, short forms",
          { P{ "a", {}, "c", Met::notMet, {}, QStringLiteral("maria lopez") },
            P{ "b", {}, "c", Met::notMet, {}, QStringLiteral("Zed Ray") },
            P{ "c", {}, "c", Met::notMet, {}, QStringLiteral("maria lopez") } },
          QStringLiteral("Zed R., maria L."), 0 },
        { "met and team-met members without owner are unowned",
          { P{ "a", {}, "c", Met::met, {}, QStringLiteral("Cher") },
            P{ "b", {}, "c", Met::met, {}, QString() },
            P{ "c", {}, "c", Met::notMet, {}, none, { QStringLiteral("Kim") } },
            P{ "d", {}, "c", Met::notMet } },
          QStringLiteral("Cher"), 2 },
        { "nobody owned, nobody met", { P{ "a", {}, "c" }, P{ "b", {}, "c", Met::declined } }, QString(), 0 },
    };
    for (const Case& c : cases) {
        QList<Contact*> members;
        for (const P& p : c.members) members.append(f.add(p));
        const OwnerSummary s = ownerSummary(members);
        EXPECT_EQ(s.owners, c.owners) << c.name;
        EXPECT_EQ(s.unowned, c.unowned) << c.name;
    }
    // Each text reads its own half of the summary: the owner line does not mention the 2 unowned,
    // and either is empty when its half has nothing to tell.
    EXPECT_EQ(CompanyListLogic::ownersText({ QStringLiteral("Cher"), 2 }), QStringLiteral("Owner: Cher"));
    EXPECT_EQ(CompanyListLogic::unownedText({ QStringLiteral("Cher"), 2 }), QStringLiteral("2 unowned"));
    EXPECT_TRUE(CompanyListLogic::ownersText({ QString(), 1 }).isEmpty());
    EXPECT_TRUE(CompanyListLogic::unownedText({ QStringLiteral("Cher"), 0 }).isEmpty());
}

TEST(CompanyList, IndustryAndCountTexts)
{
    PeopleFixture f;
    Contact* a = f.add(QStringLiteral("Ann"), QStringLiteral("Acme"));
    Company acme{ QStringLiteral("Acme"), { a } };
    a->setIndustry(QStringLiteral("Software"));
    EXPECT_EQ(acme.industry(), QStringLiteral("Software")); // companyIndustry absent
    a->setCompanyIndustry(QString());
    EXPECT_EQ(acme.industry(), QString()); // empty companyIndustry does not fall back
    a->setCompanyIndustry(QStringLiteral("Robotics"));
    // The separator dot is part of the text, so an empty industry leaves no stray dot behind.
    EXPECT_EQ(CompanyListLogic::industryText(acme.industry()), QStringLiteral("\u00B7 Robotics"));
    EXPECT_TRUE(CompanyListLogic::industryText(QString()).isEmpty());

    EXPECT_EQ(CompanyListLogic::countText(0), QStringLiteral("0 companies"));
    EXPECT_EQ(CompanyListLogic::countText(1), QStringLiteral("1 company"));
    // The footer keeps the plural even for one company, unlike countText, so the two cannot be
    // merged without changing a text.
    EXPECT_EQ(CompanyListLogic::footerText(1), QStringLiteral("1 companies"));
    EXPECT_EQ(CompanyListLogic::memberCountText(1), QStringLiteral("1 contact"));
    EXPECT_EQ(CompanyListLogic::memberCountText(2), QStringLiteral("2 contacts"));
}

} // namespace
