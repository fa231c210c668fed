// Sessions of the MCP endpoint expire after their idle time and the table is
// bounded, least recently used first out; over HTTP an expired id is as
// unknown as one never issued. A hand-driven clock stands in for time.
#include "McpTestSupport.h"

#include "mcp/MCPRouter.h"
#include "mcp/MCPServer.h"
#include "mcp/MCPSessionTable.h"

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

// The function from fn() reads now through this, so a test that moves now is seen at the table's
// next call without any waiting. The clock has to stay at its address while that function may
// still be called.
struct ManualClock {
    qint64 now = 1'000;
    MCPSessionTable::Clock fn()
    {
        return [this] { return now; };
    }
};

TEST(MCPSessionTable, IdleSessionsExpireAndUseKeepsThemAlive)
{
    ManualClock clock;
    MCPSessionTable table(/*idleMs*/ 1'000, /*capacity*/ 10, clock.fn());
    const QString kept = table.open(QStringLiteral("Kept"));
    const QString idle = table.open(QStringLiteral("Idle"));

    struct Step {
        qint64 advance;
        const char* note;
        bool keptLive, idleLive;
    };
    // Both sessions open at 1'000. At 1'600 Kept is used; at 2'200 Idle is 1'200 old and gone,
    // Kept only 600; at 3'201 Kept is 1'001 old, one past the limit.
    const Step steps[] = {
        { 600, "both within the idle time", true, true },
        { 600, "Kept was used at the step before, Idle never since opening", true, false },
        { 1'001, "Kept idle for longer than the idle time", false, false },
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.note);
        clock.now += s.advance;
        // Had this check renewed Idle at 1'600, it would be only 600 old at 2'200 and the second
        // step would fail.
        EXPECT_EQ(table.contains(idle), s.idleLive); // looking is not using
        EXPECT_EQ(table.use(kept).has_value(), s.keptLive);
    }
    EXPECT_EQ(table.use(idle), std::nullopt);
    EXPECT_EQ(table.size(), 0) << "expired sessions are dropped, not kept";
    EXPECT_EQ(table.use(QStringLiteral("never-issued")), std::nullopt);
}

TEST(MCPSessionTable, BoundDropsTheLeastRecentlyUsed)
{
    ManualClock clock;
    MCPSessionTable table(MCPSessionTable::defaultIdleMs, /*capacity*/ 3, clock.fn());
    const QString a = table.open(QStringLiteral("A"));
    const QString b = table.open(QStringLiteral("B"));
    const QString c = table.open(QStringLiteral("C"));
    // The three opens share one clock reading; the step forward gives A a later time than B and C.
    // Between those two the earlier opened one has to go.
    ++clock.now;
    EXPECT_EQ(table.use(a), QStringLiteral("A")); // A is now the most recent
    const QString d = table.open(QStringLiteral("D"));
    EXPECT_EQ(table.size(), 3);
    EXPECT_FALSE(table.contains(b)) << "B was the least recently used";
    EXPECT_TRUE(table.contains(a));
    EXPECT_TRUE(table.contains(c));
    EXPECT_TRUE(table.contains(d));

    // Many initializes never grow the table past its bound.
    MCPSessionTable big;
    for (int i = 0; i < 5'000; ++i) big.open(QStringLiteral("client"));
    // The equality needs more opens than the default capacity, so the loop count must stay above
    // it if that grows.
    EXPECT_EQ(big.size(), MCPSessionTable::defaultCapacity);
}

TEST(MCPSessionTable, ExpiredSessionOverHttpIsUnknown)
{
    TempStore store;
    MCPServer server(store.container(), 0);
    server.start();
    ASSERT_TRUE(server.isRunning());
    const quint16 port = server.listeningPort();
    ManualClock clock;
    // The clock is swapped before initialize, so the session's opening time and the later pings
    // are measured on the same clock.
    server.router()->sessions().setClock(clock.fn());

    const RawResponse init = exchange(
        port, { postRequest(port, R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"Bridge"}}})") });
    const QByteArray session = init.header("Mcp-Session-Id");
    ASSERT_FALSE(session.isEmpty());
    const QByteArray ping = R"({"jsonrpc":"2.0","id":2,"method":"ping"})";

    // An age equal to the idle time still counts as live. The ping renews the session, so the next
    // step of one millisecond more is measured from here.
    clock.now += MCPSessionTable::defaultIdleMs; // just within
    EXPECT_EQ(exchange(port, { postRequest(port, ping, { "Mcp-Session-Id: " + session }) }).status(), 200);
    clock.now += MCPSessionTable::defaultIdleMs + 1;
    const RawResponse expired = exchange(port, { postRequest(port, ping, { "Mcp-Session-Id: " + session }) });
    EXPECT_EQ(expired.status(), 404);
    EXPECT_EQ(expired.body, QByteArray(R"({"error":"Unknown session. Send initialize to start a new session."})"));
}

} // namespace
