// "tools/call list_contacts" (100 rows from an event of 5,000 contacts) over
// loopback, one connection per request, four concurrent clients: calls per
// second and the 50th and 99th percentile latencies.
#include "McpLoopback.h"
#include "mcp/MCPServer.h"
#include "mcp/MCPToolHandlers.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/Schema.h"
#include "platform/Keychain.h"
#include "platform/UuidText.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using qm::Event;
using qm::Contact;

namespace {

using qm::bench::post;
using qm::bench::roundTrip;

// A store in a temporary folder with one event of 5,000 contacts.
struct Fixture {
    QTemporaryDir dir;
    // Declared after dir and so destroyed before it: the store is closed while its temporary
    // folder still exists. Keep this order.
    std::unique_ptr<qm::ModelContainer> container;
    // Points at the event inserted into the container's main context; the benchmarks read its id
    // only while the fixture is alive.
    Event* event = nullptr;

    Fixture()
    {
    qm::setKeychainBackend(qm::makeMemoryKeychainBackend());
        QString error;
        container = qm::makeContainer(dir.filePath(QStringLiteral("QuillmereMac.store")), &error);
        container->mainContext()->setAutosaveInterval(0);
        event = new Event(QUuid::createUuid(), QStringLiteral("Bench"), std::nullopt, std::nullopt, std::nullopt,
                                std::nullopt, QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc());
        container->mainContext()->insert(event);
        qm::bench::addBenchContacts(container->mainContext(), event);
        container->mainContext()->save();

    }
};

// Calls the tool handler directly, with no server, socket or session. Set beside the loopback
// benchmark, which asks for the same 100 rows, it shows what the road over HTTP adds. The store
// and the arguments are made before the loop, so neither is timed.
void BM_ListContactsTool(benchmark::State& state)
{
    Fixture fx;
    qm::MCPToolHandlers tools(fx.container.get());
    const qm::JSONValue args(qm::JSONValue::Object{ { QStringLiteral("event_id"), qm::JSONValue(qm::uuidText(fx.event->id())) },
                                                    { QStringLiteral("limit"), qm::JSONValue(100) } });
    for (auto _ : state) {
        auto r = tools.callTool(QStringLiteral("list_contacts"), args);
        benchmark::DoNotOptimize(r);
    }
}

// "search_contacts" over a store of 50,000 contacts in ten events, 2,000 of
// them with "Sato" in the last name: every call looks at every contact.
void BM_SearchContactsFiftyThousand(benchmark::State& state)
{
    qm::setKeychainBackend(qm::makeMemoryKeychainBackend());
    QTemporaryDir dir;
    QString error;
    auto container = qm::makeContainer(dir.filePath(QStringLiteral("QuillmereMac.store")), &error);
    auto* ctx = container->mainContext();
    ctx->setAutosaveInterval(0);
    std::vector<Event*> events;
    for (int e = 0; e < 10; ++e) {
        events.push_back(new Event(QUuid::createUuid(), QStringLiteral("Expo %1").arg(e), std::nullopt, std::nullopt,
                                   std::nullopt, std::nullopt, QDateTime::currentDateTimeUtc(),
                                   QDateTime::currentDateTimeUtc()));
        ctx->insert(events.back());
    }
    for (int i = 0; i < 50000; ++i) {
        Contact::Fields f;
        f.id = QUuid::createUuid();
        f.syncID = QUuid::createUuid();
        // The contacts go round the ten events, 5,000 to each.
        f.event = events[size_t(i % 10)];
        f.firstName = QStringLiteral("First%1").arg(i);
        // Every 25th contact is a "Sato", 50,000 / 25 = 2,000 in all. Multiples of 25 leave 0 or 5
        // when divided by 10, so they all fall in events 0 and 5: i = 25 is "Sato 25" in event 5,
        // while i = 1001 is "Last4" in event 1.
        f.lastName = i % 25 == 0 ? QStringLiteral("Sato %1").arg(i) : QStringLiteral("Last%1").arg(i % 997);
        f.company = QStringLiteral("Company %1").arg(i % 300);
        f.email = QStringLiteral("p%1@example.test").arg(i);
        ctx->insert(new Contact(f));
    }
    ctx->save();
    qm::MCPToolHandlers tools(container.get());
    // Lower case on purpose of the check below: "sato" has to find "Sato". No limit is given.
    const qm::JSONValue args(qm::JSONValue::Object{ { QStringLiteral("query"), qm::JSONValue("sato") } });
    QElapsedTimer first;
    first.start();
    // Made outside the loop and reported as first_call_ms, so the loop times only the calls that
    // come after it.
    tools.callTool(QStringLiteral("search_contacts"), args); // folds every contact's texts once
    state.counters["first_call_ms"] = double(first.nsecsElapsed()) / 1e6;
    for (auto _ : state) {
        auto r = tools.callTool(QStringLiteral("search_contacts"), args);
        // 25 is the number of rows expected back when no limit is asked for, not the number of
        // matches, which is 2,000. It has nothing to do with the i % 25 above.
        if (r.count != 25) state.SkipWithError("expected 25 rows");
        benchmark::DoNotOptimize(r);
    }
}

void BM_ListContactsOverLoopback(benchmark::State& state)
{
    const int clients = 4;
    // The 500 of Arg(500): four clients with 500 calls each make 2,000 calls.
    const int callsPerClient = int(state.range(0));

    Fixture fx;
    auto& container = fx.container;
    Event* event = fx.event;
    qm::MCPServer server(container.get(), 0);
    server.start();
    // The server was given port 0, so the port to connect to is known only after start().
    const quint16 port = server.listeningPort();

    // One session for the benchmark client, opened like any client's.
    const std::string session = qm::bench::openSession(port);

    const std::string body = R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_contacts","arguments":{"event_id":")"
        + qm::uuidText(event->id()).toStdString() + R"(","limit":100}}})";
    // One request text serves every call of every client, with the same session and the same
    // JSON-RPC id.
    const std::string request = post(port, body, session);

    qm::bench::measureClients(state, port, request, clients, callsPerClient, [](const std::string& r) {
        // A failed tool call can still come with status 200, so the body is looked at too. The key
        // alone counts as a failure, whatever its value.
        return r.rfind("HTTP/1.1 200", 0) == 0 && r.find("\"isError\"") == std::string::npos;
    });
    server.stop();
}

} // namespace

BENCHMARK(BM_ListContactsTool)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchContactsFiftyThousand)->Unit(benchmark::kMillisecond);
// With manual time the benchmark reports what is set for each iteration, not the loop's own clock.
BENCHMARK(BM_ListContactsOverLoopback)->Arg(500)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Set before any path is asked for, so that standard locations lead to Qt's test folders and
    // not to the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("QuillmereBench"));
    QCoreApplication::setApplicationName(QStringLiteral("com.quillmere.mac"));
    // Has to come before the application object is made, as Qt reads the logging rules when it
    // starts up.
    qputenv("QT_LOGGING_RULES", "com.quillmere.mac.*=false");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
