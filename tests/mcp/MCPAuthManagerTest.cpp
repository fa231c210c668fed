// Client authorization, the access log and its purge, and how the router
// names and checks the caller of a tool.
#include "McpTestSupport.h"

#include "mcp/MCPAuthManager.h"
#include "mcp/MCPRouter.h"
#include "mcp/MCPToolHandlers.h"
#include "model/MCPAccessLog.h"
#include "model/MCPClientAuthorization.h"

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

MCPClientAuthorization* recordOf(TempStore& store, const QString& name)
{
    for (MCPClientAuthorization* a : store.context()->fetch<MCPClientAuthorization>())
        if (a->clientName() == name) return a;
    return nullptr;
}

} // namespace

TEST(MCPAuthManager, AuthorizeRecordsOnceAndTouches)
{
    TempStore store;
    MCPAuthManager auth(store.container());
    QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00Z"), Qt::ISODate);
    auth.setClock([&] { return now; });

    MCPClientAuthorization* first = auth.authorizeClient(QStringLiteral("Claude"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->permissions(), "readOnly");
    EXPECT_FALSE(first->revokedAt());
    EXPECT_FALSE(store.context()->hasChanges()); // saved

    const QDateTime revoked = now.addDays(-1);
    first->setRevokedAt(revoked);
    now = now.addSecs(60);
    EXPECT_EQ(auth.authorizeClient(QStringLiteral("Claude")), first);
    EXPECT_EQ(first->lastAccessedAt(), now);
    EXPECT_EQ(first->revokedAt(), std::optional<QDateTime>(revoked)); // stays revoked
    EXPECT_FALSE(auth.isClientAuthorized(QStringLiteral("Claude")));
    EXPECT_EQ(store.context()->fetch<MCPClientAuthorization>().size(), 1);
}

TEST(MCPAuthManager, WhoIsAuthorized)
{
    TempStore store;
    MCPAuthManager auth(store.container());
    struct Case {
        const char* name;
        const char* permissions; // nullptr: no record
        bool revoked;
        bool authorized;
    };
    const Case cases[] = {
        { "reader", "readOnly", false, true },  { "denied", "denied", false, false },
        { "odd", "admin", false, true },        { "revoked", "readOnly", true, false },
        { "never", nullptr, false, false },
    };
    for (const Case& c : cases) {
        if (!c.permissions) continue;
        auth.authorizeClient(QString::fromLatin1(c.name))->setPermissions(QString::fromLatin1(c.permissions));
        if (c.revoked) recordOf(store, QString::fromLatin1(c.name))->setRevokedAt(QDateTime::currentDateTimeUtc());
    }
    for (const Case& c : cases) EXPECT_EQ(auth.isClientAuthorized(QString::fromLatin1(c.name)), c.authorized) << c.name;
    EXPECT_FALSE(auth.isClientAuthorized(QStringLiteral("READER"))); // names differ by letter case
}

TEST(MCPAuthManager, AccessLogAndHourlyPurge)
{
    TempStore store;
    MCPAuthManager auth(store.container());
    QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00Z"), Qt::ISODate);
    auth.setClock([&] { return now; });
    const QUuid clientId = auth.authorizeClient(QStringLiteral("Claude"))->id();

    auth.logAccess(QStringLiteral("Nobody"), QStringLiteral("list_events"), 3); // unknown: nothing written
    EXPECT_TRUE(store.context()->fetch<MCPAccessLog>().isEmpty());
    EXPECT_FALSE(auth.lastPurgeAt());

    // Old entries: one exactly at the cutoff of the next purge, one a moment older.
    auto addOld = [&](const QDateTime& at) {
        auto* e = new MCPAccessLog(clientId, QStringLiteral("old"), 1);
        e->setTimestamp(at);
        store.context()->insert(e);
    };
    auto cutoffAt = [](const QDateTime& t) { return t.toLocalTime().addDays(-30).toUTC(); };
    auto count = [&] { return store.context()->fetch<MCPAccessLog>().size(); };

    addOld(cutoffAt(now));
    addOld(cutoffAt(now).addMSecs(-1));
    auth.logAccess(QStringLiteral("Claude"), QStringLiteral("list_events"), std::nullopt); // first call purges
    EXPECT_EQ(auth.lastPurgeAt(), std::optional<QDateTime>(now));
    EXPECT_EQ(count(), 2);
    EXPECT_FALSE(store.context()->hasChanges());

    const QDateTime purgedAt = now;
    now = purgedAt.addSecs(3599);
    addOld(cutoffAt(now).addSecs(-10));
    auth.logAccess(QStringLiteral("Claude"), QStringLiteral("get_event"), 0); // too soon: no purge
    EXPECT_EQ(count(), 4);
    now = purgedAt.addSecs(3600);
    auth.logAccess(QStringLiteral("Claude"), QStringLiteral("get_event"), 1); // an hour on: purges
    EXPECT_EQ(count(), 3); // both old entries fell behind the new cutoff; the new entry came in

    QMap<QString, std::optional<int>> counts;
    for (MCPAccessLog* e : store.context()->fetch<MCPAccessLog>()) {
        EXPECT_EQ(e->clientID(), clientId);
        if (e->method() != QLatin1String("old")) counts.insert(e->method() + QString::number(e->timestamp().toSecsSinceEpoch()), e->resultCount());
    }
    ASSERT_EQ(counts.size(), 3);
    const QList<std::optional<int>> values = counts.values();
    EXPECT_TRUE(values.contains(std::nullopt)); // a tool error has no count
    EXPECT_TRUE(values.contains(std::optional<int>(0)));
}

TEST(MCPRouter, ClientNamesAndRefusals)
{
    TempStore store;
    MCPRouter router(std::make_unique<MCPToolHandlers>(store.container()), std::make_unique<MCPAuthManager>(store.container()));
    auto request = [](const char* json) { return *JSONRPCRequest::fromJSONValue(parseJson(QByteArray(json))); };
    struct Case {
        const char* initialize;
        const char* clientName;
    };
    const Case cases[] = {
        { R"({"jsonrpc":"2.0","id":1,"method":"initialize"})", "Unknown Client" },
        { R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":[1]})", "Unknown Client" },
        { R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":"x"}})", "Unknown Client" },
        { R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":5}}})", "Unknown Client" },
        { R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":""}}})", "" },
        { R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"Zed"}}})", "Zed" },
    };
    for (const Case& c : cases) {
        const QUuid connection = QUuid::createUuid();
        ASSERT_TRUE(router.handleRequest(request(c.initialize), connection)->result);
        EXPECT_EQ(router.clientNameFor(connection).toStdString(), c.clientName);
        router.connectionEnded(connection);
        EXPECT_EQ(router.clientNameFor(connection), MCPRouter::fallbackClientName);
    }
    EXPECT_TRUE(router.initializedClients().isEmpty());

    // Two initializes on one connection: the later name counts.
    const QUuid connection = QUuid::createUuid();
    router.handleRequest(request(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"A"}}})"), connection);
    router.handleRequest(request(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"B"}}})"), connection);
    EXPECT_EQ(router.clientNameFor(connection), "B");

    // A denied client is refused, its tool does not run and nothing is logged.
    recordOf(store, QStringLiteral("B"))->setPermissions(QStringLiteral("denied"));
    auto refused = router.handleRequest(request(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_events"}})"), connection);
    EXPECT_EQ(refused->result->toJson().value(),
              R"({"content":[{"text":"{\"error\":\"Access denied. Client has been revoked.\"}","type":"text"}],"isError":true})");
    EXPECT_TRUE(store.context()->fetch<MCPAccessLog>().isEmpty());

    // An unknown tool is an error result, logged without a count.
    const QUuid other = QUuid::createUuid();
    router.handleRequest(request(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"C"}}})"), other);
    auto unknown = router.handleRequest(request(R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"List_Events","arguments":[]}})"), other);
    EXPECT_EQ(unknown->result->toJson().value(),
              R"({"content":[{"text":"{\"error\":\"Unknown tool: List_Events\"}","type":"text"}],"isError":true})");
    const auto logs = store.context()->fetch<MCPAccessLog>();
    ASSERT_EQ(logs.size(), 1);
    EXPECT_EQ(logs[0]->method(), "List_Events");
    EXPECT_FALSE(logs[0]->resultCount());
}
