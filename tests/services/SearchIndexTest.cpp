// The search index against the matching rule applied to the records
// themselves: for texts that fold in more than one way (case, accents written
// composed or decomposed, letters that lower-case to two code points, line
// breaks, spaces other than U+0020), texts long enough to need several length
// bytes, and a store changed after the index was built (saved or not, records
// added, moved and deleted, notes put and removed, many edits to one
// contact), every contact, company and draft list must equal, in order, what
// the plain rule gives.
#include "ServicesFixture.h"

#include "services/GlobalSearchEngine.h"

#include <QLocale>
#include <algorithm>

using namespace qm;
using namespace qm::testing;
using Cat = SearchResultCategory;

namespace {

struct Row {
    QString primary;
    std::optional<QString> secondary;
    std::optional<QString> eventName;
    double score;

    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Row& r)
{
    return os << "[" << r.primary.toStdString() << " | " << r.secondary.value_or("<none>").toStdString() << " | "
              << r.eventName.value_or("<none>").toStdString() << " | " << r.score << "]";
}

void sortByScore(std::vector<Row>& rows)
{
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.score > b.score; });
}

bool hasText(const std::optional<QString>& s) { return s && !s->isEmpty(); }

// Contacts of an event in the order the searchers read them.
QList<Contact*> contactsOf(Event* e)
{
    QList<Contact*> list = e->contacts();
    std::sort(list.begin(), list.end(), [](Contact* a, Contact* b) { return a->persistentID() < b->persistentID(); });
    return list;
}

std::vector<Row> expectedContacts(const SearchTokens& tokens, const QList<Event*>& events)
{
    std::vector<Row> rows;
    for (Event* e : events) {
        for (Contact* c : contactsOf(e)) {
            QList<SearchField> fields{
                { c->firstName(), 3 }, { c->lastName(), 3 }, { c->company(), 2 }, { c->title(), 2 },
                { c->email(), 1.5 }, { c->phone(), 1.5 }, { c->city(), 1 }, { c->country(), 1 },
                { c->companyIndustry(), 1.5 }, { c->delegation(), 1 }, { c->boothNumber(), 1 }, { c->whyMeet(), 0.5 },
                { c->aiSummary(), 0.5 },
            };
            for (ContactNote* n : c->notes()) fields.append({ n->textContent(), 0.5 });
            const std::optional<double> score = matchScore(tokens, fields);
            if (!score) continue;
            QString secondary;
            if (hasText(c->title()) && !c->company().isEmpty()) secondary = *c->title() + " at " + c->company();
            else if (!c->company().isEmpty()) secondary = c->company();
            else if (hasText(c->title())) secondary = *c->title();
            else secondary = c->email().value_or(QString());
            rows.push_back({ c->fullName(), secondary.isEmpty() ? std::nullopt : std::optional<QString>(secondary),
                             e->name(), *score });
        }
    }
    sortByScore(rows);
    return rows;
}

std::vector<Row> expectedCompanies(const SearchTokens& tokens, const QList<Event*>& events)
{
    std::vector<Row> rows;
    for (Event* e : events) {
        QList<QByteArray> keys;
        QList<QList<Contact*>> groups;
        for (Contact* c : contactsOf(e)) {
            const QByteArray key = FoldedText(c->company().trimmed()).bytes();
            if (key.isEmpty()) continue;
            qsizetype i = keys.indexOf(key);
            if (i < 0) {
                keys.append(key);
                groups.append(QList<Contact*>());
                i = keys.size() - 1;
            }
            groups[i].append(c);
        }
        for (const QList<Contact*>& members : groups) {
            std::optional<QString> industry, summary, website;
            for (Contact* m : members) {
                if (!industry && hasText(m->companyIndustry())) industry = m->companyIndustry();
                if (!summary && hasText(m->companySummary())) summary = m->companySummary();
                if (!website && hasText(m->companyWebsite())) website = m->companyWebsite();
            }
            const QString name = members.first()->company();
            const std::optional<double> score =
                matchScore(tokens, { { name, 3 }, { industry, 2 }, { summary, 0.5 }, { website, 1 } });
            if (!score) continue;
            QString secondary = contactCountText(members.size());
            if (industry) secondary += QString::fromUtf8(" · ") + *industry;
            rows.push_back({ name, secondary, e->name(), *score });
        }
    }
    sortByScore(rows);
    return rows;
}

std::vector<Row> expectedDrafts(const SearchTokens& tokens, const QList<FollowUpDraft*>& drafts)
{
    std::vector<Row> rows;
    for (FollowUpDraft* d : drafts) {
        if (d->isDeleted()) continue;
        Contact* c = d->contact();
        std::optional<QString> name, company;
        if (c) {
            name = c->fullName();
            company = c->company();
        }
        const std::optional<double> score =
            matchScore(tokens, { { d->subject(), 3 }, { name, 2 }, { company, 1.5 }, { d->body(), 0.5 } });
        if (!score) continue;
        const QString secondary = hasText(name) ? QStringLiteral("To: ") + *name : d->subject();
        std::optional<QString> eventName;
        if (c && c->event()) eventName = c->event()->name();
        rows.push_back({ d->subject(), secondary, eventName, *score });
    }
    sortByScore(rows);
    return rows;
}

std::vector<Row> rowsOf(const QList<SearchResult>& results)
{
    std::vector<Row> rows;
    for (const SearchResult& r : results) rows.push_back({ r.primaryText, r.secondaryText, r.eventName, r.score });
    return rows;
}

QString repeated(const QString& word, int times)
{
    QStringList parts;
    for (int i = 0; i < times; ++i) parts.append(word);
    return parts.join(QLatin1Char(' '));
}

class SearchIndexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        expo = store.event("Nordic Expo");
        fair = store.event(QString::fromUtf8("Feria de Málaga"));
        // Names and companies that fold in more than one way.
        asa = store.contact(expo, { .firstName = QString::fromUtf8("\u00A0\tÅSA"), .lastName = "Berg ",
                                    .company = QString::fromUtf8("CAFE\u0301 Nord"), .title = "CTO",
                                    .companyIndustry = "Robotics" });
        mueller = store.contact(expo, { .firstName = "Jonas", .lastName = QString::fromUtf8("Mu\u0308ller"),
                                        .company = QString::fromUtf8("Café nord "), .email = "jonas@cafe.example",
                                        .companyIndustry = "" });
        ipek = store.contact(fair, { .firstName = QString::fromUtf8("İpek"), .lastName = "Yilmaz",
                                     .company = "Acme\r\nLabs", .title = "Buyer" });
        // A field of thirteen bytes, texts long enough for two and three
        // length bytes, and a note after them.
        longTexts = store.contact(fair, { .firstName = "", .lastName = "Solo", .company = "Thirteen Byte",
                                          .whyMeet = repeated("fleet", 40) + " rollout",
                                          .aiSummary = repeated("summary", 2500) + " endmark" });
        store.note(longTexts, QStringLiteral("Met at the stand\r\nwith the pilot team"));
        store.note(longTexts, repeated("note", 100) + " afterlong");
        plain = store.contact(fair, { .firstName = "Anna", .lastName = "Stone", .company = "ACME labs",
                                      .email = "anna@acme.example", .companyIndustry = "Robotics",
                                      .companySummary = "Makes robots", .companyWebsite = "acme.example" });
        noCompany = store.contact(fair, { .firstName = "Bo", .lastName = "Ek", .company = "  ", .title = "Advisor" });
        drafts = { store.draft(asa, "Coffee follow-up", "Hej"), store.draft(plain, "Pricing", "Robots for you"),
                   store.draft(nullptr, "Loose note", QString::fromUtf8("Café talk")) };
        events = { expo, fair };
        QString error;
        ASSERT_TRUE(store.context->save(&error)) << error.toStdString();
    }

    void expectSameAsTheRule(const char* step)
    {
        const QStringList queries{
            QString::fromUtf8("åsa"), "berg", QString::fromUtf8("ÅSA BERG"), QString::fromUtf8("müller"),
            QString::fromUtf8("mu\u0308ller"), "muller", QString::fromUtf8("café"), "cafe", QString::fromUtf8("caf\u00E9 nord"),
            QString::fromUtf8("i\u0307pek"), "ipek", "acme", "labs", "acme labs", "\r\nlabs", "thirteen byte",
            "rollout", "endmark", "afterlong", "pilot team", "robotics", "robots acme", "a o", "ad", "solo",
            "zeta", "coffee", "nord", "jonas cafe", "example", "anna",
        };
        for (const QString& query : queries) {
            const SearchTokens tokens = searchTokens(query.trimmed());
            const SearchResults results = engine.searchNow(query, events, drafts);
            const std::string where = std::string(step) + ", query \"" + query.toStdString() + "\"";
            EXPECT_EQ(rowsOf(results.value(Cat::contacts)), expectedContacts(tokens, events)) << where;
            EXPECT_EQ(rowsOf(results.value(Cat::companies)), expectedCompanies(tokens, events)) << where;
            EXPECT_EQ(rowsOf(results.value(Cat::drafts)), expectedDrafts(tokens, drafts)) << where;
        }
    }

    StoreFixture store;
    Event *expo, *fair;
    Contact *asa, *mueller, *ipek, *longTexts, *plain, *noCompany;
    QList<Event*> events;
    QList<FollowUpDraft*> drafts;
    GlobalSearchEngine engine;
};

} // namespace

TEST_F(SearchIndexTest, ResultsEqualTheRuleBeforeAndAfterChanges)
{
    expectSameAsTheRule("as saved");
    ContactNote* added = nullptr;
    Contact* newcomer = nullptr;
    struct Step {
        const char* name;
        std::function<void()> change;
    };
    const QList<Step> steps{
        { "company written another way", [&] { plain->setCompany(QString::fromUtf8("Acme Labs ")); } },
        { "industry emptied on one member", [&] { plain->setCompanyIndustry(QString()); } },
        { "industry set on the other member", [&] { ipek->setCompany("acme labs"); ipek->setCompanyIndustry("Fintech"); } },
        { "note added", [&] { added = store.note(noCompany, QString::fromUtf8("Talked about Café Nord")); } },
        { "note edited", [&] { added->setTextContent("Talked about zeta"); } },
        { "note removed", [&] { store.context->remove(added); } },
        { "contact added, not saved", [&] {
              newcomer = store.contact(expo, { .firstName = "Zeta", .lastName = "Acme", .company = "Zeta" });
          } },
        { "saved", [&] { ASSERT_TRUE(store.context->save()); } },
        // A contact with a lower key joins an event: it is listed before the
        // later one with an equal score.
        { "contact moved", [&] { asa->setEvent(fair); asa->setCompany("Acme Labs"); } },
        { "contact deleted, not saved", [&] { store.context->remove(mueller); } },
        { "long text shortened", [&] { longTexts->setAiSummary(QStringLiteral("endmark")); } },
        { "many edits to one contact", [&] {
              // A search between edits makes the index read each one.
              for (int i = 0; i < 300; ++i) {
                  newcomer->setWhyMeet(repeated(QStringLiteral("w%1").arg(i), 60));
                  engine.searchNow(QStringLiteral("w%1").arg(i), events, drafts);
              }
              newcomer->setWhyMeet(QStringLiteral("rollout"));
          } },
        { "saved again", [&] { ASSERT_TRUE(store.context->save()); } },
    };
    for (const Step& s : steps) {
        s.change();
        expectSameAsTheRule(s.name);
    }
}

// The store's texts read on a worker while the store is being changed: a
// search asked meanwhile waits for them and then gives what the rule gives
// over the records as they are after the changes, saved or not.
TEST_F(SearchIndexTest, TextsReadOnAWorkerMeetTheChangesMadeMeanwhile)
{
    SearchIndex::buildInBackground(store.context, SearchIndex::BuildStart::Held);
    ASSERT_TRUE(SearchIndex::isBuilding(store.context));

    // The worker's snapshot is taken; these changes are not in it.
    asa->setLastName("Lindqvist");
    store.note(noCompany, QString::fromUtf8("Talked about Café Nord"));
    ASSERT_TRUE(store.context->save());
    store.context->remove(mueller); // not saved
    Contact* newcomer = store.contact(expo, { .firstName = "Zeta", .lastName = "Lindqvist", .company = "Zeta" });
    ASSERT_NE(newcomer, nullptr);

    engine.search("lindqvist", events, drafts);
    spinFor(GlobalSearchEngine::debounceMsec * 3);
    EXPECT_TRUE(engine.isSearching()) << "the search waits for the worker";
    EXPECT_TRUE(engine.hasPendingSearch());
    EXPECT_TRUE(engine.results().isEmpty());

    SearchIndex::releaseBuild(store.context);
    ASSERT_TRUE(waitUntil([&] { return !engine.isSearching(); }, 30000));
    EXPECT_FALSE(SearchIndex::isBuilding(store.context));
    const std::vector<Row> found = rowsOf(engine.results().value(Cat::contacts));
    EXPECT_EQ(found, expectedContacts(searchTokens(u"lindqvist"), events));
    EXPECT_EQ(found.size(), 2u);
    expectSameAsTheRule("read on a worker, changed meanwhile");
}

// The worker reads over a read-only connection of its own, which cannot
// copy the log into the store: closing the store while the worker holds its
// snapshot ends the read and closes that connection first, so that the
// store's own connection, the last, removes the log files (checked by close()).
TEST_F(SearchIndexTest, ClosingTheStoreDuringTheWorkersReadLeavesNoLogFiles)
{
    SearchIndex::buildInBackground(store.context, SearchIndex::BuildStart::Held);
    ASSERT_TRUE(SearchIndex::isBuilding(store.context));
    asa->setLastName("Lindqvist");
    ASSERT_TRUE(store.context->save()); // the log holds a page the worker's snapshot does not
    store.close();
}

// Unsaved records have no notice left to name them once the worker starts:
// with any, the texts are read with them by the first search instead.
TEST_F(SearchIndexTest, UnsavedRecordsAreFoundWhenTheStoreOpensWithThem)
{
    Contact* newcomer = store.contact(fair, { .firstName = "Zeta", .lastName = "Quist", .company = "Zeta" });
    ASSERT_NE(newcomer, nullptr);
    SearchIndex::buildInBackground(store.context);
    EXPECT_FALSE(SearchIndex::isBuilding(store.context));
    const SearchResults results = engine.searchNow("quist", events, drafts);
    ASSERT_EQ(results.value(Cat::contacts).size(), 1);
    EXPECT_EQ(results.value(Cat::contacts).front().primaryText, "Zeta Quist");
    expectSameAsTheRule("unsaved when the store opened");
}
