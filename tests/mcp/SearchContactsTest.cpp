// search_contacts over a store of more than 5,000 contacts: hits anywhere in
// the store are found, ordered by last name and cut at the limit, and edits
// made after an earlier search are seen by the next one.
#include "McpTestSupport.h"

#include "mcp/MCPToolHandlers.h"
#include "model/Contact.h"
#include "model/Event.h"

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

class SearchContactsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QDateTime t = QDateTime::fromSecsSinceEpoch(1'767'000'000, Qt::UTC);
        Event* a = store.addEvent(QStringLiteral("Expo A"), t);
        Event* b = store.addEvent(QStringLiteral("Expo B"), t);
        // 5,500 contacts whose last names sort before every hit, then the
        // hits, spread over both events and in no particular order.
        for (int i = 0; i < 5'500; ++i)
            store.addContact(i % 2 ? a : b, QStringLiteral("Ann"), QStringLiteral("Abbott %1").arg(i, 4, 10, QLatin1Char('0')),
                             QStringLiteral("Acme"));
        const char* hits[][3] = {
            { "Kenji", "Sato", "Nippon Ltd" },         // by name
            { "Mia", "Adler", "Satori Labs" },          // by company
            { "Li", "Zhang", "Plain" },                 // by e-mail, below
            { "Hana", "sato", "Kyoto" },                // the same last name, lower case
            { "Yui", "Tanaka", "SATO Holdings" },       // upper-case company
        };
        for (int i = 0; i < 5; ++i) {
            Contact* c = store.addContact(i % 2 ? a : b, QString::fromLatin1(hits[i][0]), QString::fromLatin1(hits[i][1]),
                                          QString::fromLatin1(hits[i][2]));
            if (i == 2) c->setEmail(QStringLiteral("li@sato.example"));
        }
        QString error;
        ASSERT_TRUE(store.context()->save(&error)) << error.toStdString();
    }

    QStringList names(const QString& arguments)
    {
        const MCPToolCallResult r = tools.callTool(QStringLiteral("search_contacts"), parseJson(arguments));
        EXPECT_FALSE(r.isError) << r.text.toStdString();
        QStringList out;
        const JSONValue rows = parseJson(r.text);
        if (!rows.asArray()) return { QStringLiteral("<not a list>") };
        for (const JSONValue& row : *rows.asArray()) out.append(row.member(QStringLiteral("name"))->asString().value_or(QString()));
        EXPECT_EQ(r.count, out.size());
        return out;
    }

    TempStore store;
    MCPToolHandlers tools{ store.container() };
};

TEST_F(SearchContactsTest, FindsHitsBeyondTheFirstFiveThousandInLastNameOrder)
{
    struct Case {
        const char* arguments;
        QStringList expected;
    };
    const Case cases[] = {
        { R"({"query":"sato"})",
          { "Mia Adler", "Kenji Sato", "Hana sato", "Yui Tanaka", "Li Zhang" } },
        { R"({"query":"SATO","limit":2})", { "Mia Adler", "Kenji Sato" } },
        { R"({"query":"kenji sato"})", { "Kenji Sato" } }, // across first and last name
        { R"({"query":"sato","limit":0})", {} },
        { R"({"query":"nobody"})", {} },
    };
    for (const Case& c : cases) EXPECT_EQ(names(QString::fromLatin1(c.arguments)), c.expected) << c.arguments;

    // The limit still caps a broad query at 100 rows.
    EXPECT_EQ(names(QStringLiteral(R"({"query":"ann","limit":1000})")).size(), 100);
}

TEST_F(SearchContactsTest, EditsAfterASearchAreSeen)
{
    ASSERT_EQ(names(QStringLiteral(R"({"query":"sato"})")).size(), 5);
    Contact* renamed = nullptr;
    for (Contact* c : store.context()->fetch<Contact>())
        if (c->lastName() == QLatin1String("Sato")) renamed = c;
    ASSERT_TRUE(renamed);
    renamed->setLastName(QStringLiteral("Suzuki"));
    Contact* added = store.addContact(nullptr, QStringLiteral("Ren"), QStringLiteral("Satomi"), QString());
    EXPECT_EQ(names(QStringLiteral(R"({"query":"sato"})")),
              (QStringList{ "Mia Adler", "Hana sato", "Ren Satomi", "Yui Tanaka", "Li Zhang" }));
    (void)added;
}

} // namespace

namespace {

QStringList searchNames(MCPToolHandlers& tools, const QString& query)
{
    const JSONValue args(JSONValue::Object{ { QStringLiteral("query"), JSONValue(query) } });
    const MCPToolCallResult r = tools.callTool(QStringLiteral("search_contacts"), args);
    EXPECT_FALSE(r.isError) << r.text.toStdString();
    QStringList out;
    const JSONValue rows = parseJson(r.text);
    if (!rows.asArray()) return { QStringLiteral("<not a list>") };
    for (const JSONValue& row : *rows.asArray()) out.append(row.member(QStringLiteral("name"))->asString().value_or(QString()));
    return out;
}

} // namespace

// Names, companies and addresses that fold in more than one way, and an
// address behind a company long enough to need two length bytes, are found
// as the lower-cased texts contain the query; the title is not looked at.
TEST(SearchContactsFolding, FindsWhatTheLowerCasedTextsContain)
{
    TempStore store;
    Event* e = store.addEvent(QStringLiteral("Expo"), QDateTime::fromSecsSinceEpoch(1'767'000'000, Qt::UTC));
    store.addContact(e, QString::fromUtf8("ÖZLEM"), QStringLiteral("Kaya"), QStringLiteral("Kaya Tekstil"));
    store.addContact(e, QStringLiteral("Jonas"), QString::fromUtf8("Mu\u0308ller"), QString());
    Contact* longCompany = store.addContact(e, QStringLiteral("Lee"), QStringLiteral("Park"), QString(200, QLatin1Char('x')));
    longCompany->setEmail(QStringLiteral("lee@Park-Works.example"));
    longCompany->setTitle(QStringLiteral("Head of Sato"));
    store.addContact(nullptr, QString::fromUtf8("\u00A0Ana"), QString::fromUtf8("Gómez\t"), QStringLiteral("Sol"));
    MCPToolHandlers tools{ store.container() };

    struct Case {
        QString query;
        QStringList expected;
    };
    const Case cases[] = {
        { QString::fromUtf8("özlem kaya"), { QString::fromUtf8("ÖZLEM Kaya") } },
        { QStringLiteral("TEKSTIL"), { QString::fromUtf8("ÖZLEM Kaya") } },
        { QString::fromUtf8("müller"), { QString::fromUtf8("Jonas Mu\u0308ller") } },
        { QStringLiteral("park-works"), { QStringLiteral("Lee Park") } },
        { QStringLiteral("xxx"), { QStringLiteral("Lee Park") } },
        { QStringLiteral("sato"), {} },
        { QString::fromUtf8("ana gómez"), { QString::fromUtf8("Ana Gómez") } },
    };
    for (const Case& c : cases) EXPECT_EQ(searchNames(tools, c.query), c.expected) << c.query.toStdString();
}
