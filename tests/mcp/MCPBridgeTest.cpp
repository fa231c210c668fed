// The bridge script and real MCP clients: node runs the bridge against a
// server on a free loopback port, and the official MCP TypeScript SDK talks
// to the server directly and through the bridge.
#include "McpTestSupport.h"

#include "mcp/MCPServer.h"
#include "model/Contact.h"
#include "model/ContactNote.h"
#include "model/Event.h"
#include "model/MCPAccessLog.h"
#include "model/MCPClientAuthorization.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QHostAddress>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

const QString bridgePath = QStringLiteral(QM_SOURCE_DIR "/resources/mcp/quillmere-mcp-bridge.mjs");

// The bridge as an assistant runs it: lines in, lines out.
class Bridge {
public:
    explicit Bridge(quint16 port)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILLMERE_MCP_PORT"), QString::number(port));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(QStringLiteral("node"), { bridgePath });
        started_ = process_.waitForStarted(5000);
    }
    ~Bridge()
    {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(3000)) process_.kill();
    }
    bool started() const { return started_; }

    void send(const QByteArray& line)
    {
        process_.write(line + "\n");
        process_.waitForBytesWritten(1000);
    }
    // The next output line, while the in-process server keeps serving.
    QByteArray readLine(int timeoutMs = 10000)
    {
        spinUntil([&] { return process_.canReadLine(); }, timeoutMs);
        return process_.readLine().trimmed();
    }
    // True when nothing more is printed for a while.
    bool quietFor(int ms)
    {
        spinFor(ms);
        return !process_.canReadLine();
    }
    QByteArray exchange(const QByteArray& line)
    {
        send(line);
        return readLine();
    }

private:
    QProcess process_;
    bool started_ = false;
};

bool haveNode()
{
    return !QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty();
}

QString toolText(const QByteArray& line)
{
    const JSONValue v = parseJson(line);
    const JSONValue* content = v.member("result") ? v.member("result")->member("content") : nullptr;
    if (!content) return QString::fromUtf8(line);
    return content->asArray()->front().member("text")->asString().value_or(QString());
}

class MCPBridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveNode()) GTEST_SKIP() << "node is not installed";
        Event* e = store.addEvent(QStringLiteral("Web Summit"), QDateTime::currentDateTimeUtc());
        Contact* ada = store.addContact(e, QStringLiteral("Ada"), QStringLiteral("Lovelace"), QStringLiteral("Acme Corp"));
        ada->setStatusValue(Contact::MeetingStatus::met);
        store.addContact(e, QStringLiteral("Alan"), QStringLiteral("Turing"), QString());
        ASSERT_TRUE(store.context()->save());
        // A fixed free port, so that a restarted server is found again.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
        probe.close();
        server = std::make_unique<MCPServer>(store.container(), port);
        server->start();
        ASSERT_TRUE(server->isRunning());
    }

    TempStore store;
    std::unique_ptr<MCPServer> server;
    quint16 port = 0;
};

const QByteArray initializeLine = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26","capabilities":{},"clientInfo":{"name":"Bridge Test","version":"1"}}})";
const QByteArray initializedLine = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
const QByteArray listEventsLine = R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"list_events","arguments":{}}})";

} // namespace

TEST_F(MCPBridgeTest, CarriesAConversationAndItsSession)
{
    Bridge bridge(port);
    ASSERT_TRUE(bridge.started());
    const JSONValue init = parseJson(bridge.exchange(initializeLine));
    EXPECT_EQ(*init.member("result")->member("serverInfo")->member("name"), JSONValue("Quillmere MCP"));
    bridge.send(initializedLine);
    EXPECT_TRUE(bridge.quietFor(300)); // a notification gets no answer

    const JSONValue list = parseJson(bridge.exchange(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"));
    EXPECT_EQ(list.member("result")->member("tools")->asArray()->size(), 16u);

    // The call is attributed to the client of the session, which is authorized.
    const QString events = toolText(bridge.exchange(listEventsLine));
    EXPECT_TRUE(events.contains(QStringLiteral("\"name\":\"Web Summit\""))) << events.toStdString();
    const auto logs = store.context()->fetch<MCPAccessLog>();
    ASSERT_EQ(logs.size(), 1);
    const auto clients = store.context()->fetch<MCPClientAuthorization>();
    ASSERT_EQ(clients.size(), 1);
    EXPECT_EQ(clients[0]->clientName(), "Bridge Test");
    EXPECT_EQ(logs[0]->clientID(), clients[0]->id());

    // Batches pass through as batches; bad JSON gets the server's parse error.
    const JSONValue batch = parseJson(bridge.exchange(R"([{"jsonrpc":"2.0","id":4,"method":"ping"},{"jsonrpc":"2.0","id":5,"method":"ping"}])"));
    EXPECT_EQ(batch.asArray()->size(), 2u);
    EXPECT_EQ(bridge.exchange("{oops"), R"({"error":{"code":-32700,"message":"Parse error"},"jsonrpc":"2.0"})");

    // Quillmere restarted: the old session is gone; the bridge opens a new
    // one with the assistant's own initialize, and the call goes through.
    server->stop();
    server->start();
    ASSERT_EQ(server->listeningPort(), port);
    const QString again = toolText(bridge.exchange(listEventsLine));
    EXPECT_TRUE(again.contains(QStringLiteral("Web Summit"))) << again.toStdString();
    EXPECT_EQ(store.context()->fetch<MCPAccessLog>().size(), 2);
}

TEST_F(MCPBridgeTest, SaysSoWhenTheApplicationIsNotRunning)
{
    server->stop();
    Bridge bridge(port);
    ASSERT_TRUE(bridge.started());
    const JSONValue reply = parseJson(bridge.exchange(initializeLine));
    EXPECT_EQ(*reply.member("id"), JSONValue(1));
    EXPECT_EQ(*reply.member("error")->member("code"), JSONValue(-32000));
    EXPECT_TRUE(reply.member("error")->member("message")->asString()->contains(QStringLiteral("Quillmere is not running")));
    bridge.send(initializedLine);
    EXPECT_TRUE(bridge.quietFor(300));
    const JSONValue batch = parseJson(bridge.exchange(R"([{"jsonrpc":"2.0","id":"a","method":"ping"},{"jsonrpc":"2.0","method":"x"}])"));
    ASSERT_TRUE(batch.isArray());
    ASSERT_EQ(batch.asArray()->size(), 1u);
    EXPECT_EQ(*batch.asArray()->front().member("id"), JSONValue("a"));

    // Once the application is up, the same bridge works.
    server->start();
    ASSERT_EQ(server->listeningPort(), port);
    EXPECT_TRUE(parseJson(bridge.exchange(initializeLine)).member("result"));
}

TEST_F(MCPBridgeTest, OfficialSdkClientDirectlyAndThroughTheBridge)
{
    // The SDK client is installed by the test command (scripts/install-test-tools.sh);
    // the test itself fetches nothing.
    const QString folder = qEnvironmentVariableIsSet("QM_MCP_SDK_DIR")
        ? qEnvironmentVariable("QM_MCP_SDK_DIR")
        : QStringLiteral(QM_SOURCE_DIR "/.cache/mcp-sdk-client");
    if (!QFile::exists(folder + QStringLiteral("/node_modules/@modelcontextprotocol/sdk/package.json")))
        GTEST_SKIP() << "the MCP SDK client is not installed in " << folder.toStdString();
    const QString script = folder + QStringLiteral("/sdk-client.mjs");
    QFile::remove(script);
    ASSERT_TRUE(QFile::copy(QStringLiteral(QM_SOURCE_DIR "/tests/mcp/sdk/sdk-client.mjs"), script));

    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLMERE_MCP_PORT"), QString::number(port));
    env.insert(QStringLiteral("QUILLMERE_MCP_BRIDGE"), bridgePath);
    client.setProcessEnvironment(env);
    client.setWorkingDirectory(folder);
    client.start(QStringLiteral("node"), { script });
    ASSERT_TRUE(client.waitForStarted(5000));
    ASSERT_TRUE(spinUntil([&] { return client.state() == QProcess::NotRunning; }, 60000)) << "the SDK client did not finish";
    const QByteArray out = client.readAllStandardOutput();
    EXPECT_EQ(client.exitCode(), 0) << out.toStdString() << client.readAllStandardError().toStdString();

    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2) << out.toStdString();
    EXPECT_EQ(*parseJson(lines[0]).member("label"), JSONValue("http"));
    EXPECT_EQ(*parseJson(lines[1]).member("label"), JSONValue("stdio"));

    // Each client was known by its own name across its requests.
    QStringList names;
    for (MCPClientAuthorization* a : store.context()->fetch<MCPClientAuthorization>()) names << a->clientName();
    names.sort();
    EXPECT_EQ(names, QStringList({ "sdk-test-http", "sdk-test-stdio" }));
    QStringList notes;
    for (ContactNote* n : store.context()->fetch<ContactNote>()) notes << n->textContent().value_or(QString());
    notes.sort();
    EXPECT_EQ(notes, QStringList({ "Written over http", "Written over stdio" }));
}
