// The MCP endpoint over real loopback sockets: the HTTP forms, JSON-RPC
// routing, refusals, sizes, time-outs, sessions across connections and the
// server's lifecycle.
#include "McpTestSupport.h"

#include "mcp/MCPRouter.h"
#include "mcp/MCPServer.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/MCPAccessLog.h"
#include "model/MCPClientAuthorization.h"
#include "platform/UuidText.h"
#include "platform/store/BackgroundInsert.h"
#include "services/SearchIndex.h"
#include "peer/LogRecorder.h"
#include "support/HeldStore.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <arpa/inet.h>
#include <atomic>
#include <QPointer>
#include <QScopeGuard>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace qm;
using namespace qm::test;

namespace {

// Runs a step once, just before the next queued call reaches the target
// object (the call itself is then delivered as usual).
class BeforeNextQueuedCall : public QObject {
public:
    BeforeNextQueuedCall(QObject* target, std::function<void()> step) : target_(target), step_(std::move(step))
    {
        target->installEventFilter(this);
    }
    ~BeforeNextQueuedCall() override
    {
        if (target_) target_->removeEventFilter(this);
    }
    bool ran() const { return !step_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == target_ && event->type() == QEvent::MetaCall && step_) std::exchange(step_, nullptr)();
        return false;
    }

private:
    QPointer<QObject> target_;
    std::function<void()> step_;
};

class MCPServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = std::make_unique<MCPServer>(store.container(), 0);
        server->setRestartDelay(100);
        server->start();
        ASSERT_TRUE(server->isRunning());
        port = server->listeningPort();
        ASSERT_NE(port, 0);
    }

    QByteArray hostLine() const { return "Host: 127.0.0.1:" + QByteArray::number(port); }

    RawResponse post(const QByteArray& body, const QList<QByteArray>& headers = {})
    {
        return exchange(port, { postRequest(port, body, headers) });
    }

    QString initialize(const QString& clientName)
    {
        const RawResponse r = post(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":")"
                                   + clientName.toUtf8() + R"("}}})");
        EXPECT_EQ(r.status(), 200);
        return QString::fromLatin1(r.header("Mcp-Session-Id"));
    }

    // The text of the tool result of a "tools/call" answer.
    static QString toolText(const RawResponse& r)
    {
        const JSONValue v = r.json();
        const JSONValue* result = v.member("result");
        if (!result || !result->member("content")) return QStringLiteral("<no result>");
        return result->member("content")->asArray()->front().member("text")->asString().value_or(QString());
    }

    static QByteArray callBody(const char* tool) { return R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":")" + QByteArray(tool) + R"("}})"; }

    TempStore store;
    std::unique_ptr<MCPServer> server;
    quint16 port = 0;
};

// One request and its whole answer over a blocking socket, for a client on
// a thread of its own while the main thread runs the loop.
QByteArray blockingExchange(quint16 port, const QByteArray& request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QByteArray answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0
        && ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size()) {
        char buf[4096];
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, n);
    }
    ::close(fd);
    return answer;
}

// One request sent by a client on a thread of its own; the thread is joined
// as this goes (whoever holds the answer back lets it go first).
class CallOnThread {
public:
    CallOnThread(quint16 port, QByteArray request)
        : client_([this, port, request = std::move(request)] {
              answer_ = blockingExchange(port, request);
              answered_ = true;
          })
    {
    }
    ~CallOnThread() { client_.join(); }
    CallOnThread(const CallOnThread&) = delete;
    CallOnThread& operator=(const CallOnThread&) = delete;
    bool answered() const { return answered_.load(); }
    // Once answered().
    const QByteArray& answer() const { return answer_; }

private:
    std::atomic<bool> answered_ = false;
    QByteArray answer_;
    std::thread client_;
};

} // namespace

TEST_F(MCPServerTest, AWriteToolWaitsOnItsConnectionWhileRowsAreWrittenApart)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Contact* ada = store.addContact(store.addEvent(QStringLiteral("Expo"), now), QStringLiteral("Ada"),
                                    QStringLiteral("Lovelace"), QStringLiteral("Acme"));
    ASSERT_TRUE(store.context()->save());
    const QString session = initialize(QStringLiteral("Writer"));

    // New rows being written on another connection (held before its write).
    auto* loose = new Event(QUuid::createUuid(), QStringLiteral("Fair"), {}, {}, {}, {}, now, now);
    for (int i = 0; i < 50; ++i)
        new Contact(Contact::Fields{ .id = QUuid::createUuid(), .event = loose, .syncID = QUuid::createUuid(),
                                     .firstName = QStringLiteral("P%1").arg(i) });
    BackgroundInsert writer(store.context(), loose, BackgroundInsert::Start::Held);

    const QByteArray call = R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"create_note","arguments":{"contact_id":")"
        + uuidText(ada->id()).toUtf8() + R"(","text":"Call back"}}})";
    CallOnThread client(port, postRequest(port, call, { "Mcp-Session-Id: " + session.toLatin1() }));
    const auto answered = [&] { return client.answered(); };
    const QByteArray& answer = client.answer();
    // The main thread goes on serving meanwhile; the write's answer waits for its save.
    EXPECT_EQ(post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})").status(), 200);
    spinFor(200);
    EXPECT_FALSE(answered());
    EXPECT_EQ(store.storedRows(QStringLiteral("ContactNote")), 0);
    EXPECT_EQ(writer.outcome(), BackgroundInsert::Outcome::Pending);

    writer.release();
    ASSERT_TRUE(spinUntil(answered, 15000));
    EXPECT_TRUE(answer.contains("noteId")) << answer.toStdString();
    EXPECT_EQ(store.storedRows(QStringLiteral("ContactNote")), 1);
    EXPECT_EQ(store.storedRows(QStringLiteral("Contact")), 51);
    EXPECT_EQ(writer.outcome(), BackgroundInsert::Outcome::Stored);
}

// Another program holds the store: another connection in an exclusive
// transaction. A write that meets its lock is refused at once, in words that
// say so; while the lock is known held, a write waits on its connection,
// the main thread serving others meanwhile, and is stored once the lock is
// let go, or refused when the context's patience runs out first. A write
// refused is never stored later.
class MCPServerLockTest : public MCPServerTest {
protected:
    void SetUp() override
    {
        MCPServerTest::SetUp();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        ada = store.addContact(store.addEvent(QStringLiteral("Expo"), now), QStringLiteral("Ada"),
                               QStringLiteral("Lovelace"), QStringLiteral("Acme"));
        ASSERT_TRUE(store.context()->save());
        session = initialize(QStringLiteral("Writer"));
    }
    void hold() { ASSERT_TRUE(holder.hold(store.path())); }
    void letGo() { holder.letGo(); }
    QByteArray noteRequest(const QByteArray& text) const
    {
        const QByteArray call = R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"create_note","arguments":{"contact_id":")"
            + uuidText(ada->id()).toUtf8() + R"(","text":")" + text + R"("}}})";
        return postRequest(port, call, { "Mcp-Session-Id: " + session.toLatin1() });
    }
    // What the tool answered: the note's id, or the error's words.
    QString note(const QByteArray& text)
    {
        const JSONValue v = parseJson(toolText(exchange(port, { noteRequest(text) })));
        for (const char* member : { "noteId", "error" })
            if (const JSONValue* m = v.member(QLatin1String(member))) return m->asString().value_or(QString());
        return QStringLiteral("<no answer>");
    }
    static QString refused()
    {
        return mcpWriteFailurePrefix(QStringLiteral("create_note"))
            + QStringLiteral("Another program holds the store (database is locked); nothing was saved");
    }

    Contact* ada = nullptr;
    QString session;
    HeldStore holder;
};

TEST_F(MCPServerLockTest, AWriteThatMeetsTheLockOrOutwaitsThePatienceIsRefusedAndNeverStoredLater)
{
    hold();
    EXPECT_EQ(note("First"), refused());
    ASSERT_TRUE(store.context()->isWriteLockHeldElsewhere());
    store.context()->setWriteLockPatience(1);
    EXPECT_EQ(note("Second"), refused());

    letGo();
    ASSERT_TRUE(spinUntil([&] { return !store.context()->isWriteLockHeldElsewhere(); }));
    // The next write is stored alone: nothing of the two refused with it.
    EXPECT_FALSE(QUuid(note("Third")).isNull());
    EXPECT_EQ(store.storedRows(QStringLiteral("ContactNote")), 1);
}

TEST_F(MCPServerLockTest, WhileTheLockIsKnownHeldAWriteWaitsOnItsConnectionAndIsStoredOnceItIsLetGo)
{
    qm::test::LogRecorder log;
    hold();
    ASSERT_EQ(note("First"), refused());
    store.context()->setWriteLockPatience(600'000); // only the lock let go ends the wait
    CallOnThread client(port, noteRequest("Call back"));
    const auto answered = [&] { return client.answered(); };
    const QByteArray& answer = client.answer();
    const auto joined = qScopeGuard([&] {
        letGo();
        spinUntil(answered, 15000);
    });
    ASSERT_TRUE(spinUntil([&] { return log.mentions(QStringLiteral("A write waits on its connection")); }));
    // The main thread goes on serving meanwhile; the write's answer waits for the lock.
    EXPECT_EQ(post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})").status(), 200);
    EXPECT_FALSE(answered());
    EXPECT_EQ(store.storedRows(QStringLiteral("ContactNote")), 0);

    letGo();
    ASSERT_TRUE(spinUntil(answered, 15000));
    EXPECT_TRUE(answer.contains("noteId")) << answer.toStdString();
    EXPECT_EQ(store.storedRows(QStringLiteral("ContactNote")), 1);
}

// A write is answered within the wait stated: it waits for the lock once,
// and its patience runs from its first wait, for rows written apart too
// (whose writer meets the lock only after its own busy time). Each case ends
// with the lock known held again after the rows apart and the patience set
// to more than the test waits: a write that waited for the lock again would
// not be answered.
TEST_F(MCPServerLockTest, AWriteThatWaitedIsNotMadeToWaitForTheLockAgain)
{
    enum class FirstWait { lock, rowsApart };
    for (const FirstWait first : { FirstWait::lock, FirstWait::rowsApart }) {
        SCOPED_TRACE(first == FirstWait::lock ? "the lock, then rows apart" : "rows apart, then the lock");
        qm::test::LogRecorder log;
        hold();
        ASSERT_EQ(note("First"), refused());
        ASSERT_TRUE(store.context()->isWriteLockHeldElsewhere());
        store.context()->setWriteLockPatience(first == FirstWait::lock ? 600'000 : 1);

        auto* loose = new Event(QUuid::createUuid(), QStringLiteral("Fair"), {}, {}, {}, {}, QDateTime::currentDateTimeUtc(),
                                QDateTime::currentDateTimeUtc());
        new Contact(Contact::Fields{ .id = QUuid::createUuid(), .event = loose, .syncID = QUuid::createUuid(),
                                     .firstName = QStringLiteral("Pat") });
        std::optional<BackgroundInsert> writer;
        if (first == FirstWait::rowsApart) writer.emplace(store.context(), loose, BackgroundInsert::Start::Held);

        CallOnThread client(port, noteRequest("Call back"));
        const auto answered = [&] { return client.answered(); };
        const QByteArray& answer = client.answer();
        const auto joined = qScopeGuard([&] {
            letGo();
            if (writer) writer->release();
            spinUntil(answered, 15000);
        });
        if (first == FirstWait::lock) {
            ASSERT_TRUE(spinUntil([&] { return log.mentions(QStringLiteral("for another program to let go")); }));
            // Rows start being written apart; the lock let go ends the wait,
            // and the write waits for them.
            writer.emplace(store.context(), loose, BackgroundInsert::Start::Held);
            letGo();
            ASSERT_TRUE(spinUntil([&] { return !store.context()->isWriteLockHeldElsewhere(); }));
            hold();
        } else {
            ASSERT_TRUE(spinUntil([&] { return log.mentions(QStringLiteral("for the rows written apart")); }));
            store.context()->setWriteLockPatience(600'000);
        }
        EXPECT_FALSE(answered());
        // An edit made meanwhile is saved once the rows are written: that
        // save meets the lock, which is known held again before the write
        // goes on. (The writer meets it too, and fails after its busy time.)
        ada->setEmail(QStringLiteral("ada@acme.test"));
        ASSERT_EQ(store.context()->saveOrPutOff(), ModelContext::SaveOutcome::PutOff);
        writer->release();
        ASSERT_TRUE(spinUntil(answered, 15000)) << log.texts().join('\n').toStdString();
        EXPECT_TRUE(answer.contains("Another program holds the store (database is locked); nothing was saved"))
            << answer.toStdString();
        EXPECT_EQ(writer->outcome(), BackgroundInsert::Outcome::Failed);
        EXPECT_LE(log.texts().filter(QStringLiteral("for another program to let go")).size(), 1);
        EXPECT_EQ(store.storedRows(QStringLiteral("ContactNote")), 0);
        letGo();
        ASSERT_TRUE(spinUntil([&] { return !store.context()->isWriteLockHeldElsewhere(); }));
        ASSERT_TRUE(store.context()->save());
    }
}

// search_contacts while the store's search texts are still read on a worker
// (held after its snapshot): the call waits on its connection while the main
// thread serves others, then answers over the store as it is by then.
TEST(MCPServerSearchTest, SearchContactsWaitsOnItsConnectionForTheSearchTexts)
{
    TempStore store;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Event* expo = store.addEvent(QStringLiteral("Expo"), now);
    Contact* ada = store.addContact(expo, QStringLiteral("Ada"), QStringLiteral("Lovelace"), QStringLiteral("Acme"));
    store.addContact(expo, QStringLiteral("Kenji"), QStringLiteral("Sato"), QStringLiteral("Nippon"));
    ASSERT_TRUE(store.context()->save());
    SearchIndex::buildInBackground(store.context(), SearchIndex::BuildStart::Held);
    ASSERT_TRUE(SearchIndex::isBuilding(store.context()));

    MCPServer server(store.container(), 0);
    server.start();
    ASSERT_TRUE(server.isRunning());
    const quint16 port = server.listeningPort();
    const RawResponse init = exchange(port, { postRequest(port, R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"Finder"}}})") });
    const QByteArray session = "Mcp-Session-Id: " + init.header("Mcp-Session-Id");

    const QByteArray call = R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"search_contacts","arguments":{"query":"sato"}}})";
    CallOnThread client(port, postRequest(port, call, { session }));
    const auto answered = [&] { return client.answered(); };
    const QByteArray& answer = client.answer();
    EXPECT_EQ(exchange(port, { postRequest(port, R"({"jsonrpc":"2.0","id":1,"method":"ping"})") }).status(), 200);
    spinFor(200);
    EXPECT_FALSE(answered());

    // Changed after the worker's snapshot, saved and not.
    ada->setLastName(QStringLiteral("Satomi"));
    ASSERT_TRUE(store.context()->save());
    store.addContact(expo, QStringLiteral("Hana"), QStringLiteral("Sato"), QStringLiteral("Kyoto")); // not saved

    SearchIndex::releaseBuild(store.context());
    ASSERT_TRUE(spinUntil(answered, 30000));
    EXPECT_FALSE(SearchIndex::isBuilding(store.context()));
    EXPECT_TRUE(answer.contains("Ada Satomi")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("Kenji Sato")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("Hana Sato")) << answer.toStdString();
    EXPECT_FALSE(answer.contains("Lovelace")) << answer.toStdString();
}

// The search texts are read on a worker from the event loop's turn after the
// server starts, not while start-up still builds what comes before its first
// answers; a search asked on that turn waits for them and finds every contact.
TEST(MCPServerSearchTest, SearchTextsAreReadFromTheTurnAfterTheServerStarts)
{
    TempStore store;
    Event* expo = store.addEvent(QStringLiteral("Expo"), QDateTime::currentDateTimeUtc());
    store.addContact(expo, QStringLiteral("Kenji"), QStringLiteral("Sato"), QStringLiteral("Nippon"));
    store.addContact(expo, QStringLiteral("Ada"), QStringLiteral("Lovelace"), QStringLiteral("Acme"));
    ASSERT_TRUE(store.context()->save());

    MCPServer server(store.container(), 0);
    server.start();
    ASSERT_TRUE(server.isRunning());
    EXPECT_FALSE(SearchIndex::isBuilding(store.context()));

    const quint16 port = server.listeningPort();
    const RawResponse init = exchange(port, { postRequest(port, R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"Finder"}}})") });
    const QByteArray session = "Mcp-Session-Id: " + init.header("Mcp-Session-Id");
    const QByteArray call = R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"search_contacts","arguments":{"query":"sato"}}})";
    const RawResponse found = exchange(port, { postRequest(port, call, { session }) });
    EXPECT_EQ(found.status(), 200);
    EXPECT_TRUE(found.body.contains("Kenji Sato")) << found.body.toStdString();
    EXPECT_FALSE(found.body.contains("Lovelace")) << found.body.toStdString();
    ASSERT_TRUE(spinUntil([&] { return !SearchIndex::isBuilding(store.context()); }, 30000));
}

TEST_F(MCPServerTest, FixedResponsesAreExact)
{
    const QByteArray host = hostLine();
    struct Case {
        QByteArray request;
        QByteArray response;
    };
    const QByteArray status = R"({"name":"Quillmere MCP","version":"1.0","status":"running"})";
    const QByteArray notFound = R"({"error":"Not found. Use POST /mcp for MCP requests."})";
    auto head = [](const char* line, int length) {
        return QByteArray("HTTP/1.1 ") + line + "\r\nContent-Type: application/json\r\nContent-Length: "
            + QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
    };
    const Case cases[] = {
        { "GET /mcp HTTP/1.1\r\n" + host + "\r\n\r\n", head("200 OK", 59) + status },
        { "GET /mcp?probe=1 HTTP/1.1\r\n" + host + "\r\n\r\n", head("200 OK", 59) + status },
        { "GET /mcp/ HTTP/1.1\r\n" + host + "\r\n\r\n", head("404 Not Found", 54) + notFound },
        { "get /mcp HTTP/1.1\r\n" + host + "\r\n\r\n", head("404 Not Found", 54) + notFound },
        { "DELETE /mcp HTTP/1.1\r\n" + host + "\r\n\r\n", head("404 Not Found", 54) + notFound },
        { "OPTIONS /anything HTTP/1.1\r\n" + host + "\r\n\r\n", head("204 No Content", 0) },
        { "GET /mcp HTTP/1.1\r\nHost: localhost:" + QByteArray::number(port) + "\r\n\r\n", head("200 OK", 59) + status },
    };
    for (const Case& c : cases) {
        const RawResponse r = exchange(port, { c.request });
        EXPECT_EQ(r.raw, c.response) << c.request.toStdString();
        EXPECT_TRUE(r.closedByServer);
    }
}

TEST_F(MCPServerTest, BrowserPagesAreRefused)
{
    const QByteArray host = hostLine();
    const QByteArray ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    struct Case {
        QList<QByteArray> headers;
        int status;
        const char* body;
    };
    const Case cases[] = {
        { { "Origin: https://evil.test" }, 403, R"({"error":"Forbidden: origin not allowed"})" },
        { { "Origin: null" }, 403, R"({"error":"Forbidden: origin not allowed"})" },
        { { "Origin: http://localhost.evil.test" }, 403, R"({"error":"Forbidden: origin not allowed"})" },
    };
    for (const Case& c : cases) {
        const RawResponse r = post(ping, c.headers);
        EXPECT_EQ(r.status(), c.status) << c.headers.front().toStdString();
        EXPECT_EQ(r.body, QByteArray(c.body));
        EXPECT_TRUE(r.header("Access-Control-Allow-Origin").isEmpty());
    }
    // A rebound DNS name, a missing Host and a Host without the port.
    for (const QByteArray& hostHeader : { QByteArray("Host: evil.test:") + QByteArray::number(port), QByteArray(),
                                          QByteArray("Host: 127.0.0.1") }) {
        QByteArray request = "POST /mcp HTTP/1.1\r\n";
        if (!hostHeader.isEmpty()) request += hostHeader + "\r\n";
        request += "Content-Length: " + QByteArray::number(ping.size()) + "\r\n\r\n" + ping;
        const RawResponse r = exchange(port, { request });
        EXPECT_EQ(r.status(), 403) << hostHeader.toStdString();
        EXPECT_EQ(r.body, QByteArray(R"({"error":"Forbidden: invalid Host header"})"));
    }
    // A loopback page is served, with cross-origin headers for its origin only.
    const RawResponse ok = post(ping, { "Origin: http://localhost:5173" });
    EXPECT_EQ(ok.status(), 200);
    EXPECT_EQ(ok.header("Access-Control-Allow-Origin"), "http://localhost:5173");
    EXPECT_EQ(ok.header("Access-Control-Expose-Headers"), "Mcp-Session-Id");
    const RawResponse preflight = exchange(port, { "OPTIONS /mcp HTTP/1.1\r\n" + host + "\r\nOrigin: http://127.0.0.1:8080\r\n\r\n" });
    EXPECT_EQ(preflight.status(), 204);
    EXPECT_EQ(preflight.header("Access-Control-Allow-Methods"), "GET, POST, OPTIONS");
}

TEST_F(MCPServerTest, JSONRPCRouting)
{
    struct Case {
        QByteArray body;
        int status;
        QByteArray expected; // exact body
    };
    const QByteArray parseError = R"({"error":{"code":-32700,"message":"Parse error"},"jsonrpc":"2.0"})";
    const QByteArray invalidParams = R"({"error":{"code":-32602,"message":"Invalid params"},"id":5,"jsonrpc":"2.0"})";
    const Case cases[] = {
        { "", 200, parseError },
        { "not json", 200, parseError },
        { R"({"jsonrpc":"2.0","id":7.5,"method":"ping"})", 200, parseError },
        { R"([{"jsonrpc":"2.0","method":"ping"},{"id":1}])", 200, parseError },
        { "5\r\n{\"a\"}\r\n0\r\n\r\n", 200, parseError }, // chunked coding is not unframed
        { R"({"jsonrpc":"2.0","id":3,"method":"ping"})", 200, R"({"id":3,"jsonrpc":"2.0","result":{}})" },
        { R"({"jsonrpc":"2.0","method":"ping"})", 200, R"({"jsonrpc":"2.0","result":{}})" },
        { R"({"jsonrpc":"2.0","id":"a/b","method":"Ping"})", 200,
          R"({"error":{"code":-32601,"message":"Method not found"},"id":"a\/b","jsonrpc":"2.0"})" },
        { R"({"jsonrpc":"2.0","method":"notifications/initialized"})", 204, "" },
        { R"({"jsonrpc":"2.0","id":9,"method":"notifications/initialized"})", 204, "" },
        { "[]", 204, "" },
        { R"([{"jsonrpc":"2.0","method":"notifications/initialized"},{"jsonrpc":"2.0","method":"notifications/initialized"}])", 204, "" },
        { R"([{"jsonrpc":"2.0","method":"notifications/initialized"},{"jsonrpc":"2.0","id":4,"method":"ping"}])", 200,
          R"([{"id":4,"jsonrpc":"2.0","result":{}}])" },
        { R"({"jsonrpc":"2.0","id":5,"method":"tools/call"})", 200, invalidParams },
        { R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{}})", 200, invalidParams },
        { R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"arguments":{}}})", 200, invalidParams },
        { R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":5}})", 200, invalidParams },
        { R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":[]})", 200, invalidParams },
    };
    for (const Case& c : cases) {
        const RawResponse r = post(c.body);
        EXPECT_EQ(r.status(), c.status) << c.body.toStdString();
        EXPECT_EQ(r.body, c.expected) << c.body.toStdString();
        EXPECT_EQ(r.header("Content-Length"), QByteArray::number(c.expected.size()));
    }
    // A second request pipelined behind the first makes the body unreadable.
    const QByteArray ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    const RawResponse pipelined = exchange(port, { postRequest(port, ping) + postRequest(port, ping) });
    EXPECT_EQ(pipelined.body, parseError);
}

TEST_F(MCPServerTest, InitializeAndToolsList)
{
    const RawResponse init = post(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2099-01-01"}})");
    EXPECT_EQ(init.body, R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{"listChanged":false}},"protocolVersion":"2025-03-26","serverInfo":{"name":"Quillmere MCP","version":"1.0"}}})");
    EXPECT_EQ(init.header("Mcp-Session-Id").size(), 32);

    const RawResponse list = post(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
    const JSONValue answer = list.json();
    const JSONValue::Array& tools = *answer.member("result")->member("tools")->asArray();
    const char* names[] = { "list_events", "get_event", "get_event_stats", "list_contacts", "search_contacts",
                            "get_contact", "list_notes", "get_voice_transcript", "list_opportunities", "list_drafts",
                            "list_captures", "list_reports", "create_note", "update_contact_status",
                            "create_opportunity", "update_opportunity" };
    ASSERT_EQ(tools.size(), 16u);
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(tools[i].member("name")->asString()->toStdString(), names[i]);
        const JSONValue* schema = tools[i].member("inputSchema");
        EXPECT_EQ(schema->asObject()->size(), 3u);
        EXPECT_EQ(*schema->member("type"), JSONValue("object"));
    }
    EXPECT_EQ(tools[0].member("inputSchema")->member("properties")->asObject()->size(), 0u);
    EXPECT_EQ(tools[14].member("inputSchema")->member("required")->toJson().value(), R"(["event_id","title","company_name"])");
}

TEST_F(MCPServerTest, RequestSplitOverManyWritesIsAnswered)
{
    const QByteArray body = QByteArray(R"({"jsonrpc":"2.0","id":"caf)") + "\xc3\xa9" + R"(","method":"ping"})";
    const QByteArray request = postRequest(port, body);
    QList<QByteArray> chunks;
    for (qsizetype i = 0; i < request.size(); i += 5) chunks.append(request.mid(i, 5)); // splits "\r\n\r\n" and "é"
    const RawResponse r = exchange(port, chunks, 10);
    EXPECT_EQ(r.status(), 200);
    EXPECT_EQ(r.body, QByteArray(R"({"id":"caf)") + "\xc3\xa9" + R"(","jsonrpc":"2.0","result":{}})");
}

// A client may shut down its sending side right after its request; it still
// reads the whole answer, whether the answer is the I/O thread's own or waits
// for the main thread.
TEST_F(MCPServerTest, ClientThatHalfClosesAfterItsRequestGetsTheAnswer)
{
    const QString session = initialize(QStringLiteral("half-close"));
    const QByteArray sessionHeader = "Mcp-Session-Id: " + session.toUtf8();
    const QByteArray ping = R"({"jsonrpc":"2.0","id":3,"method":"ping"})";
    struct Case {
        const char* what;
        QList<QByteArray> chunks;
        int status;
    };
    const Case cases[] = {
        { "status page", { "GET /mcp HTTP/1.1\r\n" + hostLine() + "\r\n\r\n" }, 200 },
        { "ping", { postRequest(port, ping) }, 200 },
        { "ping in pieces", { postRequest(port, ping).left(30), postRequest(port, ping).mid(30) }, 200 },
        { "tool call", { postRequest(port, callBody("list_events"), { sessionHeader }) }, 200 },
        { "cut short", { "POST /mcp HTTP/1.1\r\n" + hostLine() + "\r\nContent-Length: 10\r\n\r\n{}" }, 0 },
    };
    for (int round = 0; round < 5; ++round) {
        for (const Case& c : cases) {
            const RawResponse r = exchange(port, c.chunks, 5, 5000, /*closeSending=*/true);
            EXPECT_EQ(r.status(), c.status) << c.what;
            EXPECT_TRUE(r.closedByServer) << c.what;
            if (c.status == 200) {
                EXPECT_EQ(r.header("Content-Length"), QByteArray::number(r.body.size())) << c.what;
            }
        }
    }
    EXPECT_TRUE(spinUntil([&] { return server->connectionCount() == 0; }));
}

TEST_F(MCPServerTest, OversizeBadUtf8AndStalledClients)
{
    server->stop();
    server->setMaxBodyBytes(1024);
    server->setReadTimeout(300);
    server->start();
    port = server->listeningPort();

    // Declared too large: refused at once, before the body is sent.
    RawResponse r = exchange(port, { "POST /mcp HTTP/1.1\r\n" + hostLine() + "\r\nContent-Length: 5000000\r\n\r\n" });
    EXPECT_EQ(r.status(), 413);
    EXPECT_EQ(r.body, R"({"error":"Request body too large"})");
    EXPECT_TRUE(r.closedByServer);

    // Actually too large, without a length, and while the client still sends
    // (the head goes with the first piece: a head read alone is a request
    // without a body, and the server reads on a thread of its own).
    const QByteArray big(64 * 1024, 'x');
    r = exchange(port, { "POST /mcp HTTP/1.1\r\n" + hostLine() + "\r\n\r\n" + big, big, big });
    EXPECT_EQ(r.status(), 413);
    EXPECT_TRUE(r.closedByServer);

    r = post("{\"jsonrpc\":\"2.0\",\"id\":\"\xff\",\"method\":\"ping\"}");
    EXPECT_EQ(r.status(), 400);
    EXPECT_EQ(r.body, R"({"error":"Invalid UTF-8 in body"})");
    EXPECT_EQ(r.statusLine, "HTTP/1.1 400 Bad Request");

    // A client that stops half-way through its head is answered and closed.
    r = exchange(port, { "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1" }, 0, 3000);
    EXPECT_EQ(r.status(), 408);
    EXPECT_TRUE(r.closedByServer);
    EXPECT_TRUE(spinUntil([&] { return server->connectionCount() == 0; })); // told by the I/O thread
}

TEST_F(MCPServerTest, SessionsIdentifyClientsAcrossConnections)
{
    const QString session = initialize(QStringLiteral("Claude Desktop"));
    ASSERT_FALSE(session.isEmpty());
    EXPECT_NE(initialize(QStringLiteral("Claude Desktop")), session); // a fresh id at every initialize

    // With the session: attributed to its client, which is authorized.
    RawResponse r = post(callBody("list_events"), { "Mcp-Session-Id: " + session.toLatin1() });
    EXPECT_EQ(toolText(r), "[]");
    // Without one: "Unknown Client", which never initialized, is refused.
    r = post(callBody("list_events"));
    EXPECT_EQ(toolText(r), MCPRouter::refusedCallText);
    EXPECT_EQ(*r.json().member("result")->member("isError"), JSONValue(true));
    // An id the server never gave out.
    r = post(callBody("list_events"), { "Mcp-Session-Id: 0123456789abcdef0123456789abcdef" });
    EXPECT_EQ(r.status(), 404);

    // The call was logged under the client's own record.
    const auto clients = store.context()->fetch<MCPClientAuthorization>();
    ASSERT_EQ(clients.size(), 1);
    const auto logs = store.context()->fetch<MCPAccessLog>();
    ASSERT_EQ(logs.size(), 1);
    EXPECT_EQ(logs[0]->clientID(), clients[0]->id());
    EXPECT_EQ(logs[0]->method(), "list_events");
    EXPECT_EQ(logs[0]->resultCount(), std::optional<int>(0));

    // Revoking the client refuses its session's calls from the next call on.
    clients[0]->setRevokedAt(QDateTime::currentDateTimeUtc());
    r = post(callBody("list_events"), { "Mcp-Session-Id: " + session.toLatin1() });
    EXPECT_EQ(toolText(r), MCPRouter::refusedCallText);
    EXPECT_EQ(store.context()->fetch<MCPAccessLog>().size(), 1);

    // Within one batch the initialize names the caller, as before.
    r = post(R"([{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"Cursor"}}},)"
             R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_events"}}])");
    const JSONValue batch = r.json();
    ASSERT_TRUE(batch.isArray());
    EXPECT_EQ(*(*batch.asArray())[1].member("result")->member("content")->asArray()->front().member("text"), JSONValue("[]"));
    EXPECT_FALSE(r.header("Mcp-Session-Id").isEmpty());
}

TEST_F(MCPServerTest, StopClosesEverythingInEveryState)
{
    // Running, with an open connection that has sent half a request.
    QTcpSocket client;
    bool closed = false;
    QObject::connect(&client, &QTcpSocket::disconnected, [&] { closed = true; });
    client.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(spinUntil([&] { return server->connectionCount() == 1; }));
    client.write("POST /mcp HTTP/1.1\r\n");
    client.flush();
    spinFor(20);
    const QString oldSession = initialize(QStringLiteral("A"));
    server->stop();
    EXPECT_FALSE(server->isRunning());
    EXPECT_EQ(server->connectionCount(), 0);
    EXPECT_EQ(server->router(), nullptr);
    EXPECT_TRUE(spinUntil([&] { return closed; }));
    EXPECT_TRUE(client.readAll().isEmpty()); // no response on a cancelled connection
    server->stop();                          // stopping again changes nothing

    // Started again: a new router, which knows no session of the old one.
    server->start();
    port = server->listeningPort();

    // A whole request that is waiting for the main thread when the server
    // stops is dropped with its connection: no answer, even after a restart.
    // The server stops and starts again just before the request, read on the
    // I/O thread, has its turn on this one.
    QTcpSocket waiting;
    bool waitingClosed = false;
    QObject::connect(&waiting, &QTcpSocket::disconnected, [&] { waitingClosed = true; });
    waiting.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(waiting.waitForConnected(2000));
    ASSERT_TRUE(spinUntil([&] { return server->connectionCount() == 1; }));
    BeforeNextQueuedCall restart(server.get(), [&] {
        server->stop();
        server->start();
    });
    waiting.write(postRequest(port, R"({"jsonrpc":"2.0","id":1,"method":"ping"})"));
    ASSERT_TRUE(spinUntil([&] { return restart.ran(); }));
    port = server->listeningPort();
    EXPECT_TRUE(spinUntil([&] { return waitingClosed; }));
    EXPECT_TRUE(waiting.readAll().isEmpty());
    EXPECT_EQ(server->connectionCount(), 0);
    EXPECT_EQ(post(callBody("list_events"), { "Mcp-Session-Id: " + oldSession.toLatin1() }).status(), 404);

    // Waiting to restart after a listener failure: stop ends the wait.
    server->simulateListenerFailure(QStringLiteral("test"));
    EXPECT_FALSE(server->isRunning());
    EXPECT_TRUE(server->isRestartPending());
    server->stop();
    EXPECT_FALSE(server->isRestartPending());
    spinFor(300);
    EXPECT_FALSE(server->isRunning());
}

TEST_F(MCPServerTest, RestartsAfterAFailureOnlyWhileWanted)
{
    bool wanted = true;
    server->setRestartPolicy([&] { return wanted; });
    MCPRouter* before = server->router();
    server->simulateListenerFailure(QStringLiteral("test"));
    EXPECT_TRUE(spinUntil([&] { return server->isRunning(); }, 2000));
    EXPECT_NE(server->router(), before);
    port = server->listeningPort();
    EXPECT_EQ(post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})").status(), 200);

    wanted = false;
    server->simulateListenerFailure(QStringLiteral("test"));
    spinFor(400);
    EXPECT_FALSE(server->isRunning());
    EXPECT_FALSE(server->isRestartPending());

    // A server dropped while waiting to restart does nothing afterwards.
    wanted = true;
    server->simulateListenerFailure(QStringLiteral("test"));
    server.reset();
    spinFor(300);
}

TEST_F(MCPServerTest, ListensOnIPv4LoopbackOnlyAndRetriesWhenThePortIsTaken)
{
    QTcpSocket v6;
    v6.connectToHost(QHostAddress::LocalHostIPv6, port);
    spinUntil([&] { return v6.state() == QAbstractSocket::UnconnectedState || v6.state() == QAbstractSocket::ConnectedState; });
    EXPECT_NE(v6.state(), QAbstractSocket::ConnectedState);

    // Another program holds the port: the start fails and retries.
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
    MCPServer second(store.container(), squatter.serverPort());
    second.setRestartDelay(100);
    second.setRestartPolicy([] { return true; });
    second.start();
    EXPECT_FALSE(second.isRunning());
    EXPECT_TRUE(second.isRestartPending());
    squatter.close();
    EXPECT_TRUE(spinUntil([&] { return second.isRunning(); }, 2000));
    second.stop();
}
