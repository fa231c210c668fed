// The global search over a small real store: categories, order, scores and
// texts of the results, scoping, the debounce, cancellation, and results that
// follow edits made after earlier searches.
#include "ServicesFixture.h"

#include "services/GlobalSearchEngine.h"

#include <QLocale>
#include <QPointer>

using namespace qm;
using namespace qm::testing;
using Cat = SearchResultCategory;

namespace {

// One expected result row. The query table fills it in and expectHits compares it field by field
// with a SearchResult. An empty optional states that the engine must give no text at all, which
// differs from an empty string.
struct Hit {
    QString primary;
    double score;
    std::optional<QString> secondary;
    std::optional<QString> eventName;
};

std::string describe(const QList<SearchResult>& list)
{
    std::string s;
    for (const SearchResult& r : list)
        s += "[" + r.primaryText.toStdString() + " " + std::to_string(r.score) + " | "
            + r.secondaryText.value_or("<none>").toStdString() + " | " + r.eventName.value_or("<none>").toStdString()
            + "] ";
    return s;
}

// Checks one category in full: that it is present, its length, its order and each text and score.
// The ASSERT macros return only from this helper, so a failed category does not stop the caller
// from checking the next one.
void expectHits(const SearchResults& results, Cat category, const QList<Hit>& expected, const char* what)
{
    ASSERT_TRUE(results.contains(category)) << what << ": no " << toRaw(category).toStdString();
    const QList<SearchResult>& got = results.value(category);
    // The sizes must agree before the loop starts, because the loop uses one index for both lists.
    // A shorter expected list would otherwise be read past its end.
    ASSERT_EQ(got.size(), expected.size()) << what << " " << toRaw(category).toStdString() << ": " << describe(got);
    for (qsizetype i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].category, category) << what;
        EXPECT_EQ(got[i].primaryText, expected[i].primary) << what << " #" << i << ": " << describe(got);
        // Scores are sums and products of doubles, so they are compared within a few units in the
        // last place rather than bit for bit.
        EXPECT_DOUBLE_EQ(got[i].score, expected[i].score) << what << " " << expected[i].primary.toStdString();
        EXPECT_EQ(got[i].secondaryText, expected[i].secondary) << what << " " << expected[i].primary.toStdString();
        EXPECT_EQ(got[i].eventName, expected[i].eventName) << what << " " << expected[i].primary.toStdString();
    }
}

// Two events: a summit in Lisbon with four contacts whose companies are
// written three ways, and a conference with one more contact.
class SearchFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The default locale is shared by the whole process and decides how amounts are written.
        // The expected text "$25,000" needs US English grouping, so it is set before any search
        // runs.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        summit = store.event("Web Summit", QStringLiteral("Lisbon"));
        saastr = store.event("SaaStr Annual", QStringLiteral("San Mateo"));
        anna = store.contact(summit, { .firstName = "Anna", .lastName = "Berg", .company = "Acme Labs",
                                       .title = "CTO", .email = "anna@acme.io", .companyIndustry = "Robotics" });
        // The line break matters to the scores. Words are split at spaces, so "booth\nacme" is one
        // word: "booth" begins it and scores 0.5 * 1.5 = 0.75, while "acme" is merely contained in
        // it.
        store.note(anna, "Met at booth\nacme demo");
        bob = store.contact(summit, { .firstName = "Bob", .lastName = "Stone", .company = "ACME",
                                      .email = "bob@stone.dev" });
        // The trailing blank is deliberate. Grouping ignores it, so Carla joins Bob's "ACME", but
        // her own secondary text still shows the company exactly as stored, "Buyer at acme " with
        // the blank.
        carla = store.contact(summit, { .firstName = "Carla", .lastName = "Diaz", .company = "acme ",
                                        .title = "Buyer", .city = "Lisbon" });
        dan = store.contact(summit, { .firstName = "Dan", .lastName = "Ek", .company = "", .title = "Advisor",
                                      .email = "dan@ek.se" });
        frida = store.contact(saastr, { .firstName = "Frida", .lastName = "Stone", .company = "Stone Partners",
                                        .companyIndustry = "Finance" });
        // Gus has no title, company or e-mail, so none of the fallbacks for the secondary text
        // applies and the result must carry none. His blank company must not produce a company
        // result either.
        gus = store.contact(saastr, { .firstName = "Gus", .lastName = "Nil", .company = "" });
        rollout = store.opportunity(summit, "Acme rollout", "Acme Labs", "Proposal", 25000);
        // No amount is given here, so the secondary text of this opportunity is its stage alone,
        // "Exploring", where the other one shows stage and amount.
        pilot = store.opportunity(saastr, "Partner pilot", "Stone Partners", "Exploring");
        meeting = store.draft(anna, "Great meeting at Web Summit", "Hi Anna,\nFollowing up on the Acme pilot.");
        // A draft without a contact has no recipient and no event. Its secondary text falls back
        // to its own subject, its event name stays absent, and a search scoped to an event leaves
        // it out.
        pricing = store.draft(nullptr, "Acme pricing", "Numbers attached.");
        nextSteps = store.draft(frida, "Next steps", "Hello Frida");
        events = { summit, saastr };
        drafts = { meeting, pricing, nextSteps };
    }

    // Members are destroyed in reverse order, so the engine declared last goes before the store
    // whose records it was given. Keep the store above the engine when adding members.
    StoreFixture store;
    Event *summit, *saastr;
    Contact *anna, *bob, *carla, *dan, *frida, *gus;
    Opportunity *rollout, *pilot;
    FollowUpDraft *meeting, *pricing, *nextSteps;
    QList<Event*> events;
    QList<FollowUpDraft*> drafts;
    GlobalSearchEngine engine;
};

const QString WS = QStringLiteral("Web Summit");
const QString SA = QStringLiteral("SaaStr Annual");
// Stands for "no secondary text" or "no event name" in the expected rows.
const std::optional<QString> none;

} // namespace

TEST_F(SearchFixture, QueriesGiveCategoriesOrderScoresAndTexts)
{
    struct QueryCase {
        const char* name;
        QString query;
        Event* scope;
        QList<Event*> events;
        // An entry with an empty list is a different claim from a missing entry: the category must
        // be present and hold nothing. Unscoped searches give all five keys, scoped ones leave out
        // the events key.
        QMap<Cat, QList<Hit>> expected; // a category missing here must be missing from the results
    };
    // Each token takes its best field, and the tokens are added. A whole word counts twice the
    // field's weight, the start of a word one and a half times, any other place once. For "Anna
    // ACME", Anna Berg gets 3 * 2 for her first name and 2 * 2 for her company, 10 in all. For "g
    // n", Gus Nil gets 4.5 + 4.5 = 9 from two word starts, while Anna Berg gets 3 + 3 = 6 from
    // letters inside her names.
    const QList<QueryCase> cases{
        { "one word across all events", "acme", nullptr, events,
          { { Cat::contacts, { { "Anna Berg", 4, "CTO at Acme Labs", WS },
                               { "Bob Stone", 4, "ACME", WS },
                               { "Carla Diaz", 4, "Buyer at acme ", WS } } },
            // "ACME", "acme " form one company named as its first contact writes it.
            { Cat::companies, { { "Acme Labs", 6, QString::fromUtf8("1 contact · Robotics"), WS },
                                { "ACME", 6, "2 contacts", WS } } },
            { Cat::opportunities, { { "Acme rollout", 6, QString::fromUtf8("Proposal · $25,000"), WS } } },
            { Cat::drafts, { { "Acme pricing", 6, "Acme pricing", none },
                             { "Great meeting at Web Summit", 3, "To: Anna Berg", WS } } },
            { Cat::events, {} } } },
        { "two words must both match", "Anna ACME", nullptr, events,
          { { Cat::contacts, { { "Anna Berg", 10, "CTO at Acme Labs", WS } } },
            { Cat::companies, {} },
            { Cat::opportunities, {} },
            { Cat::drafts, { { "Great meeting at Web Summit", 7, "To: Anna Berg", WS } } },
            { Cat::events, {} } } },
        { "equal scores keep the order of the events", "stone", nullptr, events,
          { { Cat::contacts, { { "Bob Stone", 6, "ACME", WS }, { "Frida Stone", 6, "Stone Partners", SA } } },
            { Cat::companies, { { "Stone Partners", 6, QString::fromUtf8("1 contact · Finance"), SA } } },
            { Cat::opportunities, { { "Partner pilot", 4, "Exploring", SA } } },
            { Cat::drafts, { { "Next steps", 4, "To: Frida Stone", SA } } },
            { Cat::events, {} } } },
        { "equal scores follow the events in reverse too", "stone", nullptr, { saastr, summit },
          { { Cat::contacts, { { "Frida Stone", 6, "Stone Partners", SA }, { "Bob Stone", 6, "ACME", WS } } },
            { Cat::companies, { { "Stone Partners", 6, QString::fromUtf8("1 contact · Finance"), SA } } },
            { Cat::opportunities, { { "Partner pilot", 4, "Exploring", SA } } },
            { Cat::drafts, { { "Next steps", 4, "To: Frida Stone", SA } } },
            { Cat::events, {} } } },
        { "events by location; a contact by city", "lisbon", nullptr, events,
          { { Cat::contacts, { { "Carla Diaz", 2, "Buyer at acme ", WS } } },
            { Cat::companies, {} },
            { Cat::opportunities, {} },
            { Cat::drafts, {} },
            { Cat::events, { { "Web Summit", 4, QString::fromUtf8("Lisbon · 4 contacts"), none } } } } },
        { "secondary text falls back to title, e-mail, nothing", "advisor", nullptr, events,
          { { Cat::contacts, { { "Dan Ek", 4, "Advisor", WS } } },
            { Cat::companies, {} }, { Cat::opportunities, {} }, { Cat::drafts, {} }, { Cat::events, {} } } },
        { "no title, company or e-mail: no secondary text", "gus", nullptr, events,
          { { Cat::contacts, { { "Gus Nil", 6, none, SA } } },
            { Cat::companies, {} }, { Cat::opportunities, {} }, { Cat::drafts, {} }, { Cat::events, {} } } },
        { "a token found only in a note", "booth", nullptr, events,
          { { Cat::contacts, { { "Anna Berg", 0.75, "CTO at Acme Labs", WS } } },
            { Cat::companies, {} }, { Cat::opportunities, {} }, { Cat::drafts, {} }, { Cat::events, {} } } },
        { "scoped: one event, its drafts only, no events list, no event names", "stone", summit, events,
          { { Cat::contacts, { { "Bob Stone", 6, "ACME", none } } },
            { Cat::companies, {} },
            { Cat::opportunities, {} },
            { Cat::drafts, {} } } },
        { "scoped drafts are those of the event's contacts", "acme", summit, events,
          { { Cat::contacts, { { "Anna Berg", 4, "CTO at Acme Labs", none },
                               { "Bob Stone", 4, "ACME", none },
                               { "Carla Diaz", 4, "Buyer at acme ", none } } },
            { Cat::companies, { { "Acme Labs", 6, QString::fromUtf8("1 contact · Robotics"), none },
                                { "ACME", 6, "2 contacts", none } } },
            { Cat::opportunities, { { "Acme rollout", 6, QString::fromUtf8("Proposal · $25,000"), none } } },
            { Cat::drafts, { { "Great meeting at Web Summit", 3, "To: Anna Berg", none } } } } },
        { "two one-letter tokens, each scored by its best field", "  g n  ", nullptr, events,
          { { Cat::contacts, { { "Gus Nil", 9, none, SA }, { "Anna Berg", 6, "CTO at Acme Labs", WS } } },
            { Cat::companies, {} },
            { Cat::opportunities, { { "Partner pilot", 5, "Exploring", SA } } },
            { Cat::drafts, { { "Great meeting at Web Summit", 7.5, "To: Anna Berg", WS },
                             { "Acme pricing", 6, "Acme pricing", none } } },
            { Cat::events, {} } } },
    };
    for (const QueryCase& c : cases) {
        // The full lists of events and drafts are passed even when a scope is set, so the scoped
        // cases show that the scope alone narrows the search: Frida Stone and her draft disappear
        // from "stone" although both are in the lists.
        const SearchResults results = engine.searchNow(c.query, c.events, drafts, c.scope);
        // Comparing the keys catches a category that should not be there, which the loop below
        // would miss because it visits only the expected ones.
        EXPECT_EQ(results.keys(), c.expected.keys()) << c.name;
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it) expectHits(results, it.key(), it.value(), c.name);
    }
}

TEST_F(SearchFixture, ResultsLeadToTheirRecords)
{
    const SearchResults results = engine.searchNow("acme", events, drafts);
    const SearchResult contact = results.value(Cat::contacts).first();
    EXPECT_EQ(contact.id, anna->id());
    EXPECT_EQ(contact.navigationIntent.kind(), NavigationIntent::Kind::contact);
    EXPECT_EQ(contact.navigationIntent.eventID(), summit->id());
    EXPECT_EQ(contact.navigationIntent.contactID(), anna->id());

    // Both companies score 6, so they keep the order of their first contacts: "Acme Labs" from
    // Anna at 0 and "ACME" from Bob at 1. The intent carries the name as Bob writes it, together
    // with the event, since a company has no record of its own to point to.
    const SearchResult company = results.value(Cat::companies).at(1);
    EXPECT_EQ(company.navigationIntent.kind(), NavigationIntent::Kind::company);
    EXPECT_EQ(company.navigationIntent.eventID(), summit->id());
    EXPECT_EQ(company.navigationIntent.companyName(), "ACME");

    const SearchResult opportunity = results.value(Cat::opportunities).first();
    EXPECT_EQ(opportunity.id, rollout->id());
    EXPECT_EQ(opportunity.navigationIntent.kind(), NavigationIntent::Kind::opportunity);
    EXPECT_EQ(opportunity.navigationIntent.opportunityID(), rollout->id());
    EXPECT_EQ(opportunity.navigationIntent.eventID(), summit->id());

    // The pricing draft comes first because its subject matches, 3 * 2 = 6, while the meeting
    // draft matches best through its contact's company, 1.5 * 2 = 3.
    const SearchResult draft = results.value(Cat::drafts).first();
    EXPECT_EQ(draft.id, pricing->id());
    EXPECT_EQ(draft.navigationIntent.kind(), NavigationIntent::Kind::draft);
    EXPECT_EQ(draft.navigationIntent.draftID(), pricing->id());

    // This needs another query, because no event name or location matches "acme" and the events
    // list of the first search is empty.
    const SearchResult event = engine.searchNow("summit", events, drafts).value(Cat::events).first();
    EXPECT_EQ(event.id, summit->id());
    EXPECT_EQ(event.navigationIntent.kind(), NavigationIntent::Kind::event);
    EXPECT_EQ(event.navigationIntent.eventID(), summit->id());

    // A company is no record: each search gives it a new identifier.
    const SearchResults again = engine.searchNow("acme", events, drafts);
    EXPECT_NE(again.value(Cat::companies).at(1).id, company.id);
}

// Edits made after a search show in the next one, saved or not.
TEST_F(SearchFixture, LaterEditsShowInTheNextSearch)
{
    // Runs a fresh search and writes each row as "name=score@event", with "-" where there is no
    // event name. One string comparison then covers text, score, event and order together.
    auto primaries = [&](const QString& query, Cat category) {
        QStringList out;
        for (const SearchResult& r : engine.searchNow(query, events, drafts).value(category))
            out.append(r.primaryText + QLatin1Char('=') + QString::number(r.score) + QLatin1Char('@')
                       + r.eventName.value_or("-"));
        return out;
    };
    // This first search comes before any edit, so that whatever the engine keeps from a search is
    // already in place when the records change. Without it the first step would test only a first
    // read.
    ASSERT_EQ(primaries("acme", Cat::contacts),
              (QStringList{ "Anna Berg=4@Web Summit", "Bob Stone=4@Web Summit", "Carla Diaz=4@Web Summit" }));
    // Set by the "note added" step and used by the next one. The lambdas capture it by reference,
    // so it has to be declared before the table and outlive the loop.
    ContactNote* danNote = nullptr;

    struct Step {
        const char* name;
        std::function<void()> edit;
        QString query;
        Cat category;
        QStringList expected;
    };
    // The steps build on each other, so their order is part of the test. Once Bob's company is
    // "Zeta", Carla is the only contact left in her group and the company takes her spelling,
    // "acme " with the blank. Dan's new note adds him with 0.5 * 2 = 1, and editing that note
    // takes him out again. No step saves the store.
    const QList<Step> steps{
        { "company changed", [&] { bob->setCompany("Zeta"); }, "acme", Cat::contacts,
          { "Anna Berg=4@Web Summit", "Carla Diaz=4@Web Summit" } },
        { "companies regrouped", [] {}, "acme", Cat::companies, { "Acme Labs=6@Web Summit", "acme =6@Web Summit" } },
        { "note added", [&] { danNote = store.note(dan, "acme follow-up"); }, "acme", Cat::contacts,
          { "Anna Berg=4@Web Summit", "Carla Diaz=4@Web Summit", "Dan Ek=1@Web Summit" } },
        { "note edited", [&] { danNote->setTextContent(QStringLiteral("nothing")); }, "acme", Cat::contacts,
          { "Anna Berg=4@Web Summit", "Carla Diaz=4@Web Summit" } },
        { "contact added", [&] { store.contact(saastr, { .firstName = "Acme", .lastName = "Fan" }); }, "acme",
          Cat::contacts, { "Acme Fan=6@SaaStr Annual", "Anna Berg=4@Web Summit", "Carla Diaz=4@Web Summit" } },
        { "contact deleted", [&] { store.context->remove(anna); }, "acme", Cat::contacts,
          { "Acme Fan=6@SaaStr Annual", "Carla Diaz=4@Web Summit" } },
        // The draft lost its contact: only its body matches now.
        { "draft of a deleted contact", [] {}, "acme", Cat::drafts,
          { "Acme pricing=6@-", "Great meeting at Web Summit=1@-" } },
        { "contact moved", [&] { carla->setEvent(saastr); }, "acme", Cat::contacts,
          { "Acme Fan=6@SaaStr Annual", "Carla Diaz=4@SaaStr Annual" } },
        { "event renamed", [&] { saastr->setName("Acme Expo"); }, "acme", Cat::events, { "Acme Expo=6@-" } },
        { "opportunity retitled", [&] { rollout->setTitle("Rollout"); }, "acme", Cat::opportunities,
          { "Rollout=4@Web Summit" } },
        { "draft retitled", [&] { pricing->setSubject("Pricing"); }, "acme", Cat::drafts,
          { "Great meeting at Web Summit=1@-" } },
        { "contact renamed shows in its drafts", [&] { frida->setLastName("Acme"); }, "acme", Cat::drafts,
          { "Next steps=4@Acme Expo", "Great meeting at Web Summit=1@-" } },
    };
    for (const Step& s : steps) {
        // The edit runs immediately before the search, with no event loop turn between them, so a
        // change must be visible without waiting for a queued notification. Steps with an empty
        // edit look at the previous change through another category.
        s.edit();
        EXPECT_EQ(primaries(s.query, s.category), s.expected) << s.name;
    }
}

TEST_F(SearchFixture, ShortOrBlankQueriesEmptyTheResultsAtOnce)
{
    // Length is counted after trimming and in characters as a reader sees them, not in code units.
    // The accented e is two code points, and the thumb with its skin tone and the flag are two
    // each, yet all of them count as one character and are too short.
    const QList<QString> queries{ "", "   ", " a ", "\n\t", QStringLiteral("e\u0301"), QString::fromUtf8("👍🏽"),
                                  QString::fromUtf8("🇫🇷") };
    for (const QString& q : queries) {
        // Every round first publishes real results, so that the short query has something to
        // empty. Starting from an empty engine, the checks below would pass without showing
        // anything.
        engine.search("acme", events, drafts);
        ASSERT_TRUE(waitUntil([&] { return !engine.isSearching(); }, 2000));
        ASSERT_FALSE(engine.results().isEmpty());
        int changes = 0;
        // Connected only after the "acme" results have arrived, so the count covers the short
        // query alone. Exactly one change is expected, and it must come during the call, since no
        // event loop runs before the checks.
        auto conn = QObject::connect(&engine, &GlobalSearchEngine::resultsChanged, [&] { ++changes; });
        engine.search(q, events, drafts);
        EXPECT_TRUE(engine.results().isEmpty()) << q.toStdString();
        EXPECT_FALSE(engine.isSearching()) << q.toStdString();
        EXPECT_FALSE(engine.hasPendingSearch()) << q.toStdString();
        EXPECT_EQ(changes, 1) << q.toStdString();
        // The lambda refers to a counter that lives for one round only. Left connected, it would
        // write to a dead variable when the next round publishes.
        QObject::disconnect(conn);
    }
}

TEST_F(SearchFixture, AQueryIsPublishedAfterThePauseWithAllFiveLists)
{
    // Two characters are enough to start a search, the shortest query this test lets through.
    engine.search("ac", events, drafts);
    EXPECT_TRUE(engine.isSearching());
    EXPECT_TRUE(engine.hasPendingSearch());
    EXPECT_TRUE(engine.results().isEmpty()); // nothing before the pause
    ASSERT_TRUE(waitUntil([&] { return !engine.isSearching(); }, 2000));
    // The published map has a key for each category, in the fixed display order, even where a list
    // is empty.
    EXPECT_EQ(engine.results().keys(), allSearchResultCategories());
}

TEST_F(SearchFixture, ABurstOfKeystrokesPublishesOnlyTheLastQuery)
{
    // Records each change of the searching state. A burst must look like one search from outside:
    // true at the first keystroke and false after the last query, with no flicker between.
    QList<bool> searchingChanges;
    int publications = 0;
    QObject::connect(&engine, &GlobalSearchEngine::isSearchingChanged, [&](bool s) { searchingChanges.append(s); });
    QObject::connect(&engine, &GlobalSearchEngine::resultsChanged, [&] { ++publications; });
    engine.search("an", events, drafts);
    engine.search("ann", events, drafts);
    engine.search("anna", events, drafts);
    EXPECT_TRUE(engine.isSearching());
    ASSERT_TRUE(waitUntil([&] { return !engine.isSearching(); }, 2000));
    // The loop keeps running after the search has ended, so a timer or result left over from "an"
    // or "ann" would still be delivered and raise the publication count.
    spinFor(250); // nothing of the superseded queries arrives later
    EXPECT_EQ(publications, 1);
    EXPECT_EQ(searchingChanges, (QList<bool>{ true, false }));
    const QList<SearchResult> contacts = engine.results().value(Cat::contacts);
    ASSERT_EQ(contacts.size(), 1);
    EXPECT_EQ(contacts.first().primaryText, "Anna Berg");
    // The whole first name matches "anna", 3 * 2 = 6. A result for "ann", merely the start of the
    // word, would have scored 4.5, so the score also proves which query was published.
    EXPECT_DOUBLE_EQ(contacts.first().score, 6);
}

TEST_F(SearchFixture, ClearDuringThePauseCancelsTheSearch)
{
    engine.search("acme", events, drafts);
    engine.clear();
    EXPECT_FALSE(engine.isSearching());
    EXPECT_FALSE(engine.hasPendingSearch());
    int publications = 0;
    // Connected after clear(), so only a publication that arrives later is counted.
    QObject::connect(&engine, &GlobalSearchEngine::resultsChanged, [&] { ++publications; });
    spinFor(250);
    EXPECT_EQ(publications, 0);
    EXPECT_TRUE(engine.results().isEmpty());
    EXPECT_FALSE(engine.isSearching());
}

TEST_F(SearchFixture, AnEngineReleasedDuringThePausePublishesNothing)
{
    // Allocated by hand instead of using the fixture's engine, because the test has to destroy it
    // while its search is still waiting.
    auto* other = new GlobalSearchEngine;
    int publications = 0;
    QObject::connect(other, &GlobalSearchEngine::resultsChanged, [&] { ++publications; });
    other->search("acme", events, drafts);
    delete other;
    spinFor(250);
    EXPECT_EQ(publications, 0);
}

// A store closed while a search waits leaves the engine idle rather than
// reading records that no longer exist.
TEST(GlobalSearchEngine, AStoreClosedDuringThePauseEndsTheSearch)
{
    // Declared outside the inner block so that it outlives the store. The block ends while the
    // search is pending, and the engine is then left holding a request for records that are gone.
    GlobalSearchEngine engine;
    {
        StoreFixture store;
        Event* e = store.event("Closing Soon");
        store.contact(e, { .firstName = "Ida", .lastName = "Close" });
        engine.search("ida", { e }, {});
        EXPECT_TRUE(engine.isSearching());
    }
    spinFor(250);
    EXPECT_FALSE(engine.isSearching());
    EXPECT_TRUE(engine.results().isEmpty());
}

TEST(SearchResultCategory, RawValuesNamesAndOrder)
{
    const QStringList raws{ "contacts", "companies", "opportunities", "drafts", "events" };
    const QStringList names{ "Contacts", "Companies", "Opportunities", "Drafts", "Events" };
    for (qsizetype i = 0; i < raws.size(); ++i) {
        // The position in the list is checked along with the names, because this order is also the
        // one expected of the published categories.
        const SearchResultCategory c = allSearchResultCategories().at(i);
        EXPECT_EQ(toRaw(c), raws[i]);
        EXPECT_EQ(displayName(c), names[i]);
        EXPECT_EQ(searchResultCategoryFromRaw(raws[i]), c);
    }
    // Raw values are matched with regard to case, so the display name "Contacts" is not accepted
    // in place of "contacts".
    EXPECT_EQ(searchResultCategoryFromRaw("Contacts"), std::nullopt);
    EXPECT_EQ(searchResultCategoryFromRaw(""), std::nullopt);
}

// Records that belong to no store are searched as they are at each search;
// nothing of them is kept between searches.
TEST(GlobalSearchEngine, RecordsOutsideAnyStoreAreReadAfresh)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto event = std::make_unique<Event>(QUuid::createUuid(), "Loose Expo", std::nullopt, std::nullopt, std::nullopt,
                                         std::nullopt, now, now);
    Contact::Fields fields;
    fields.id = QUuid::createUuid();
    fields.event = event.get();
    fields.firstName = "Ola";
    fields.lastName = "Nordmann";
    fields.company = "Fjord AS";
    // The contact and the draft refer to their parents by plain pointer. The declaration order
    // event, contact, draft makes them go in the reverse order, so no parent is destroyed before
    // what refers to it.
    auto contact = std::make_unique<Contact>(fields);
    auto draft = std::make_unique<FollowUpDraft>("Fjord follow-up", "", FollowUpDraft::Tone::warm, "en", std::nullopt,
                                                 contact.get());
    ASSERT_EQ(contact->modelContext(), nullptr);
    // Setting the event in the fields is enough to list the contact under that event. The searches
    // below reach the contact only through the event, so this is checked first.
    ASSERT_EQ(event->contacts().size(), 1);

    GlobalSearchEngine engine;
    auto names = [&](const QString& query, Cat category) {
        QStringList out;
        for (const SearchResult& r : engine.searchNow(query, { event.get() }, { draft.get() }).value(category))
            out.append(r.primaryText + QLatin1Char('=') + QString::number(r.score));
        return out;
    };
    EXPECT_EQ(names("fjord", Cat::contacts), QStringList{ "Ola Nordmann=4" });
    EXPECT_EQ(names("fjord", Cat::companies), QStringList{ "Fjord AS=6" });
    EXPECT_EQ(names("fjord", Cat::drafts), QStringList{ "Fjord follow-up=6" });
    // Nothing but the setter announces this change, as there is no store. The contact and company
    // must stop matching "fjord", and the draft must match "vik" through its contact's company,
    // 1.5 * 2 = 3.
    contact->setCompany("Vik AS");
    EXPECT_EQ(names("fjord", Cat::contacts), QStringList{});
    EXPECT_EQ(names("fjord", Cat::companies), QStringList{});
    EXPECT_EQ(names("vik", Cat::drafts), QStringList{ "Fjord follow-up=3" });
    event->setName("Fjord Expo");
    EXPECT_EQ(names("fjord", Cat::events), QStringList{ "Fjord Expo=6" });
}

// Company names that differ only in how an accent is encoded, or in case and
// surrounding blanks, form one company; blank company names form none.
TEST_F(SearchFixture, CompanyGroupsFollowCanonicalEquivalence)
{
    Event* fair = store.event("Nordic Fair");
    // The first contact gives the group its name but has an empty industry, so the industry comes
    // from the next member that has one. The expected text is therefore "2 contacts · Food" under
    // the spelling of the first.
    store.contact(fair, { .firstName = "A", .company = QStringLiteral("Caf\u00E9 Nord"), .companyIndustry = "" });
    store.contact(fair, { .firstName = "B", .company = QStringLiteral("CAFE\u0301 NORD\n"), .companyIndustry = "Food" });
    store.contact(fair, { .firstName = "C", .company = "  ", .companyIndustry = "Food" });
    const SearchResults results = engine.searchNow(QString::fromUtf8("café"), { fair }, {}, fair);
    expectHits(results, Cat::companies, { { QStringLiteral("Caf\u00E9 Nord"), 6, QString::fromUtf8("2 contacts · Food"), none } },
               "accents");
    // The third contact also has the industry "Food" but a blank company name. Had blanks formed a
    // group, this search would find two companies instead of one.
    EXPECT_TRUE(engine.searchNow("food", { fair }, {}, fair).value(Cat::companies).size() == 1);
}
