// The MCP road with the application running: the real application object,
// its main window open (offscreen) on a store of 50,000 contacts in 20 events
// of 2,500, the contacts list of one of them shown, and "tools/call
// list_contacts" (an authorized client, 100 rows) over loopback, one
// connection per request. Every call writes an access-log entry, as in use.
// Reported: calls per second with four concurrent clients and the 50th/99th
// percentile and longest latencies, the latency of one client's calls made
// one after the other, and a long run of 200,000 calls that reports resident
// memory after 10,000 and after 200,000 calls.
//
// With `--serve` it runs no benchmark: it opens the same application, prints
// one line "port P session S event E" and serves until its standard input
// closes (at most an hour), for outside clients such as
// bench/mcp_sdk_side_by_side.sh.
#include "support/LoopbackMcpServer.h"
#include "McpLoopback.h"
#include "ProcessMemory.h"
#include "app/MainWindow.h"
#include "app/McpServerSupervisor.h"
#include "app/QuillmereMacApp.h"
#include "app/RootSplitView.h"
#include "mcp/MCPServer.h"
#include "mcp/MCPToolHandlers.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/Schema.h"
#include "peer/PairingService.h"
#include "platform/AppSettings.h"
#include "platform/Keychain.h"
#include "platform/UuidText.h"
#include "platform/peerlink/PeerAdvertiser.h"
#include "views/handles/PairingServiceControl.h"
#include "views/main/WindowSelection.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using qm::Event;

namespace {

using qm::bench::post;
using qm::bench::roundTrip;

using BenchMcpServer = qm::test::LoopbackMcpServer;

// The application with its window open on one event of 5,000 contacts.
struct RunningApp {
    QTemporaryDir dir;
    std::unique_ptr<qm::QuillmereMacApp> app;
    QUuid eventID;
    quint16 port = 0;
    std::string session;

    RunningApp()
    {
        qm::setKeychainBackend(qm::makeMemoryKeychainBackend());
        QString error;
        auto container = qm::makeContainer(dir.filePath(QStringLiteral("QuillmereMac.store")), &error);
        auto* ctx = container->mainContext();
        for (int e = 0; e < 20; ++e) {
            auto* event = new Event(QUuid::createUuid(), QStringLiteral("Bench %1").arg(e), std::nullopt, std::nullopt,
                                    std::nullopt, std::nullopt, QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc());
            ctx->insert(event);
            if (e == 0) eventID = event->id();
            qm::bench::addBenchContacts(ctx, event, 2500);
            ctx->save();
        }

        qm::QuillmereMacApp::Parts parts;
        parts.settings = &qm::AppSettings::shared();
        qm::PeerAdvertiser::Options link;
        link.listenAddress = QHostAddress::LocalHost;
        link.announce = false;
        parts.pairing = std::make_unique<qm::PairingServiceControl>(std::make_unique<qm::PairingService>(link));
        parts.container = std::move(container);
        parts.mcpFactory = [this]() -> std::unique_ptr<qm::McpServerHandle> {
            return std::make_unique<BenchMcpServer>(&app->container(), &port);
        };
        qm::AppSettings::shared().setMcpServerEnabled(true);
        app = std::make_unique<qm::QuillmereMacApp>(std::move(parts));
        qm::MainWindow* window = app->showMainWindow();
        window->resize(1400, 900);
        window->root()->selection().setSelectedEvent(eventID);
        window->root()->selection().setListMode(qm::ListMode::Contacts);
        spin([&] { return port != 0; });
        spinFor(300); // the window's first layout and paint

        // One session for the benchmark client, opened like any client's.
        session = qm::bench::openSession(port);
    }
    ~RunningApp()
    {
        app.reset();
        qm::AppSettings::shared().setMcpServerEnabled(false);
    }

    std::string listContactsRequest() const
    {
        const std::string body = R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_contacts","arguments":{"event_id":")"
            + qm::uuidText(eventID).toStdString() + R"(","limit":100}}})";
        return post(port, body, session);
    }

    static void spin(const std::function<bool()>& done)
    {
        while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    static void spinFor(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
};

bool answered(const std::string& r)
{
    return r.rfind("HTTP/1.1 200", 0) == 0 && r.find("\"isError\"") == std::string::npos
        && r.find("First") != std::string::npos;
}

// Made on first use and kept for the whole run; ended in main.
RunningApp* running = nullptr;

RunningApp& runningApp()
{
    if (!running) running = new RunningApp;
    return *running;
}

void BM_WindowOpenListContactsFourClients(benchmark::State& state)
{
    RunningApp& fx = runningApp();
    qm::bench::measureClients(state, fx.port, fx.listContactsRequest(), 4, int(state.range(0)), &answered);
}

void BM_WindowOpenListContactsOneClient(benchmark::State& state)
{
    RunningApp& fx = runningApp();
    qm::bench::measureClients(state, fx.port, fx.listContactsRequest(), 1, int(state.range(0)), &answered);
}

// 200,000 calls from four clients; resident memory after the first 10,000
// and at the end, and the throughput of each stretch.
void BM_WindowOpenLongRun(benchmark::State& state)
{
    RunningApp& fx = runningApp();
    const std::string request = fx.listContactsRequest();
    for (auto _ : state) {
        QElapsedTimer wall;
        wall.start();
        auto stretch = [&](int callsPerClient) {
            std::atomic<int> finished = 0;
            std::atomic<int> failures = 0;
            std::vector<std::thread> threads;
            for (int t = 0; t < 4; ++t)
                threads.emplace_back([&] {
                    for (int i = 0; i < callsPerClient; ++i)
                        if (!answered(qm::bench::roundTrip(fx.port, request))) ++failures;
                    ++finished;
                });
            while (finished.load() < 4) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            for (auto& th : threads) th.join();
            RunningApp::spinFor(400); // the last batch of the access log is saved
            return failures.load();
        };
        int failures = stretch(2500);
        const double after10k = ::bench::residentMB();
        const double firstSeconds = double(wall.nsecsElapsed()) / 1e9;
        failures += stretch(47500);
        const double after200k = ::bench::residentMB();
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        state.counters["rss_MB_after_10k"] = after10k;
        state.counters["rss_MB_after_200k"] = after200k;
        state.counters["calls_per_s_first_10k"] = 10000 / firstSeconds;
        state.counters["calls_per_s_last_190k"] = 190000 / (seconds - firstSeconds);
        state.counters["failures"] = failures;
    }
}

// Serves the application to outside clients until standard input closes.
int serve()
{
    RunningApp& fx = runningApp();
    std::printf("port %u session %s event %s\n", unsigned(fx.port), fx.session.c_str(),
                qPrintable(qm::uuidText(fx.eventID)));
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[256];
        if (::read(STDIN_FILENO, buf, sizeof buf) <= 0) QCoreApplication::quit();
    });
    QTimer::singleShot(std::chrono::hours(1), [] { QCoreApplication::quit(); });
    return QCoreApplication::exec();
}

} // namespace

BENCHMARK(BM_WindowOpenLongRun)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_WindowOpenListContactsFourClients)->Arg(2500)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowOpenListContactsOneClient)->Arg(200)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("QuillmereBench"));
    QCoreApplication::setApplicationName(QStringLiteral("com.quillmere.mac"));
    qputenv("QT_LOGGING_RULES", "com.quillmere.mac.*=false");
    QApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--serve") == 0) {
        const int code = serve();
        delete running;
        return code;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete running;
    return 0;
}
