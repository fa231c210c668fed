// An event imported from the phone while the application's window is open:
// the real application object (its pairing service, store and sync service)
// with its main window showing the contact list of an event of 5,000
// contacts, and the scripted test peer, on a thread of its own like a phone
// on its own device, answering the snapshot request with a signed snapshot of
// 10,000 or 50,000 contacts (a note each, every fifth with an opportunity)
// over the loopback TLS link. An assistant is connected meanwhile: a client
// thread calls the MCP read tool list_contacts (100 rows of the shown event)
// every 0.25 s, and every call writes its access-log entry, as in use. A
// timer on the main thread ticks every 5 ms; the benchmark reports the
// longest gap between two ticks from the request to the imported event in
// the store (how long the window could not answer), the slowest MCP call in
// that time, and the whole time of the import.
//
// BM_AskedAgainWithSheet: the phone sends again 2,500 events of three
// contacts each (a snapshot of each, as when they are asked again after a
// run that could not store them), new to the store, with the Import Events
// sheet open listing all 2,500, or closed. Reported: the events stored a
// second (all of them, and the first and last quarter; the events in the
// store counted every 100 ms), the longest gap of the main thread's timer
// and the slowest MCP call meanwhile. The count
// (QM_BENCH_ASKED, 2,500) and a cap on the time (QM_BENCH_ASKED_SECONDS, 600:
// the rate is then of the events stored by the cap) can be set. Case 2: the
// sheet closed and no event selected, the portfolio's dashboard over every
// event showing.
//
// BM_PhoneStreamWithAssistant: the store holds 50,000 contacts (the shown
// event's 5,000 and 150 events of 300), the window is open, and the user asks
// for a new event: the phone answers with its snapshot of 12,000 contacts and
// streams 60 more snapshots behind it (new events and stored ones asked
// again, 300 contacts each) and 20 moves (a contact change naming another
// event than the one that stores the contact). Meanwhile an assistant on a
// thread of its own calls ping and create_note (a note on a contact of the
// shown event) over and over. Reported: the longest gap of the main thread's
// 5 ms timer, the slowest ping and create_note, and the whole time until all
// of it is stored; the rows are then counted in SQL on a connection of the
// benchmark's own (every contact, title, move and note the assistant was
// told saved); the counts run on a thread of their own.
#include "support/LoopbackMcpServer.h"
#include "SampleSnapshot.h"
#include "app/MainWindow.h"
#include "app/QuillmereMacApp.h"
#include "app/RootSplitView.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/Schema.h"
#include "peer/PairingBond.h"
#include "peer/PairingService.h"
#include "platform/AppSettings.h"
#include "platform/Keychain.h"
#include "platform/UuidText.h"
#include "platform/peerlink/PeerAdvertiser.h"
#include "support/LoopWait.h"
#include "support/LoopbackAvahi.h"
#include "support/TestPeer.h"
#include "sync/SyncService.h"
#include "views/handles/PairingServiceControl.h"
#include "views/handles/SyncServiceControl.h"
#include "views/main/WindowSelection.h"
#include "McpLoopback.h"
#include "PhoneIntake.h"
#include "peer/EventListResponsePayload.h"
#include "views/importing/EventImportSheet.h"
#include "views/main/EventSidebar.h"
#include "views/main/PairingFooter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <sqlite3.h>
#include <cstdio>
#include <chrono>
#include <functional>
#include <map>
#include <thread>
#include <benchmark/benchmark.h>

using namespace qm;

namespace {

const QByteArray bondKey(32, '\x33');
const QString phoneName = QStringLiteral("BENCH-PHONE");

// The phone: the test peer living on its own thread, answering every
// snapshot request with the answer it was given.
class PhoneThread {
public:
    PhoneThread()
    {
        anchor_.moveToThread(&thread_);
        thread_.start();
        QMetaObject::invokeMethod(
            &anchor_, [this] { peer_ = new test::TestPeer(phoneName); peer_->setBondKey(bondKey); },
            Qt::BlockingQueuedConnection);
    }
    ~PhoneThread()
    {
        QMetaObject::invokeMethod(&anchor_, [this] { delete peer_; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    void connectTo(quint16 port)
    {
        QMetaObject::invokeMethod(&anchor_, [this, port] { peer_->connectToHost(QHostAddress::LocalHost, port); });
    }
    // Every request of that type is answered with answer (one answer a type).
    void answerWith(const QByteArray& answer, SyncMessageType request = SyncMessageType::eventSnapshotRequest)
    {
        answerWith(QList<QByteArray>{ answer }, request);
    }
    // The same with messages sent one after the other.
    void answerWith(const QList<QByteArray>& answer, SyncMessageType request)
    {
        QMetaObject::invokeMethod(&anchor_, [this, answer, request] {
            QObject::disconnect(answering_[request]);
            answering_[request] = QObject::connect(peer_, &test::TestPeer::messageReceived, peer_,
                                                   [this, answer, request](const QByteArray& bytes) {
                const std::optional<SyncEnvelope> env = SyncEnvelope::decode(bytes);
                if (env && env->type == request)
                    for (const QByteArray& m : answer) peer_->send(m);
                peer_->takeMessages();
            });
        }, Qt::BlockingQueuedConnection);
    }
    // Sends the messages one after the other, unasked.
    void sendAll(const QList<QByteArray>& messages)
    {
        QMetaObject::invokeMethod(&anchor_, [this, messages] {
            for (const QByteArray& m : messages) peer_->send(m);
        });
    }

private:
    QThread thread_;
    QObject anchor_; // lives on the phone's thread: calls queued to it run there
    test::TestPeer* peer_ = nullptr;
    std::map<SyncMessageType, QMetaObject::Connection> answering_;
};

struct RunningApp {
    QTemporaryDir dir;
    std::unique_ptr<QuillmereMacApp> app;
    std::unique_ptr<PhoneThread> phone;
    QUuid shownEvent;
    quint16 mcpPort = 0;
    std::string mcpSession;

    // The store holds the shown event of 5,000 contacts and stored (none unless given).
    explicit RunningApp(const QList<EventSnapshotPayload>& stored = {})
    {
        test::LoopbackAvahi::useProcessSystemBus();
        setKeychainBackend(makeMemoryKeychainBackend());
        PairingBond{ phoneName, QStringLiteral("Bench iPhone"), QString::fromLatin1(bondKey.toBase64()),
                     QDateTime::currentDateTimeUtc() }
            .save();
        QString error;
        auto container = makeContainer(dir.filePath(QStringLiteral("QuillmereMac.store")), &error);
        auto* ctx = container->mainContext();
        auto* event = new Event(QUuid::createUuid(), QStringLiteral("Shown"), std::nullopt, std::nullopt, std::nullopt,
                                std::nullopt, QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc());
        ctx->insert(event);
        shownEvent = event->id();
        bench::addBenchContacts(ctx, event);
        if (!ctx->save(&error) || !bench::storeIntakeEvents(stored, ctx, &error))
            qFatal("the store could not be made: %s", qPrintable(error));

        QuillmereMacApp::Parts parts;
        parts.settings = &AppSettings::shared();
        PeerAdvertiser::Options link;
        link.listenAddress = QHostAddress::LocalHost;
        link.announce = false;
        auto pairing = std::make_unique<PairingService>(link);
        PairingService* service = pairing.get();
        parts.pairing = std::make_unique<PairingServiceControl>(std::move(pairing));
        parts.container = std::move(container);
        // The real sync service, as the application makes it, keeping what
        // it keeps on disk in this run's folder (not one another run of the
        // benchmark may have left, or may be using).
        parts.makeSync = [this](PairingControl& pairing, ModelContainer& container) -> std::unique_ptr<SyncControl> {
            auto& service = static_cast<PairingServiceControl&>(pairing).service();
            return std::make_unique<SyncServiceControl>(std::make_unique<SyncService>(service, container, nullptr, dir.path()));
        };
        parts.mcpFactory = [this]() -> std::unique_ptr<McpServerHandle> {
            return std::make_unique<test::LoopbackMcpServer>(&app->container(), &mcpPort);
        };
        AppSettings::shared().setMcpServerEnabled(true);
        app = std::make_unique<QuillmereMacApp>(std::move(parts));
        MainWindow* window = app->showMainWindow();
        window->resize(1400, 900);
        window->root()->selection().setSelectedEvent(shownEvent);
        window->root()->selection().setListMode(ListMode::Contacts);
        test::spinFor(300);
        if (!test::waitUntil([&] { return mcpPort != 0; }, 20000)) qFatal("the MCP server did not start");
        // The assistant's session, opened as any client opens it.
        mcpSession = bench::openSession(mcpPort);

        service->reconnect();
        phone = std::make_unique<PhoneThread>();
        phone->connectTo(service->advertiser()->serverPort());
        if (!test::waitUntil([&] { return service->state() == PairingState::paired; }, 20000))
            qFatal("the phone could not connect");
    }
    ~RunningApp()
    {
        phone.reset();
        app.reset();
        AppSettings::shared().setMcpServerEnabled(false);
        setKeychainBackend(nullptr);
    }

    std::string readToolRequest() const
    {
        const std::string body = R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_contacts","arguments":{"event_id":")"
            + uuidText(shownEvent).toStdString() + R"(","limit":100}}})";
        return bench::post(mcpPort, body, mcpSession);
    }
};

// Keeps the larger of seen and ms.
void keepSlowest(std::atomic<double>& seen, double ms)
{
    double was = seen.load();
    while (ms > was && !seen.compare_exchange_weak(was, ms)) {}
}

// Milliseconds of one round trip, and whether it was answered without error.
std::pair<double, bool> timedCall(quint16 port, const std::string& request)
{
    const auto start = std::chrono::steady_clock::now();
    const std::string r = bench::roundTrip(port, request);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return { ms, r.rfind("HTTP/1.1 200", 0) == 0 && r.find("\"isError\"") == std::string::npos };
}

// The longest gap between two ticks of a 5 ms timer on the main thread,
// from construction to stop().
class GapWatch {
public:
    GapWatch()
    {
        ticker_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker_, &QTimer::timeout, [this] { longest_ = std::max(longest_, sinceTick_.restart()); });
        sinceTick_.start();
        ticker_.start(5);
    }
    qint64 stop()
    {
        longest_ = std::max(longest_, sinceTick_.elapsed());
        ticker_.stop();
        return longest_;
    }

private:
    QTimer ticker_;
    QElapsedTimer sinceTick_;
    qint64 longest_ = 0;
};

// Stops the assistant from another thread while this one's loop answers its
// last call, which may be under way.
template <class Assistant> void stopServing(Assistant& assistant)
{
    std::atomic<bool> stopped = false;
    std::thread stopper([&] { assistant.stop(); stopped = true; });
    test::waitUntil([&] { return stopped.load(); }, 20000);
    stopper.join();
}

// Runs once() every period on a thread of its own until stopped (a call
// under way when it is stopped ends first).
class AssistantLoop {
public:
    AssistantLoop(std::chrono::milliseconds period, std::function<void()> once)
        : thread_([this, period, once = std::move(once)] {
              while (!stop_) {
                  const auto start = std::chrono::steady_clock::now();
                  once();
                  std::this_thread::sleep_until(start + period);
              }
          })
    {
    }
    ~AssistantLoop() { stop(); }
    void stop()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

// The assistant: calls the read tool every 0.25 s on a thread of its own
// until stopped, keeping the slowest answer and the calls not answered.
class ReadingAssistant {
public:
    ReadingAssistant(quint16 port, std::string request)
        : loop_(std::chrono::milliseconds(250), [this, port, request = std::move(request)] {
              const auto [ms, answered] = timedCall(port, request);
              if (!answered) ++failures_;
              ++calls_;
              keepSlowest(slowest_, ms);
          })
    {
    }
    void stop() { loop_.stop(); }
    double slowestMs() const { return slowest_; }
    int calls() const { return calls_; }
    int failures() const { return failures_; }

private:
    std::atomic<double> slowest_ = 0;
    std::atomic<int> calls_ = 0;
    std::atomic<int> failures_ = 0;
    AssistantLoop loop_; // last: it stops before the counts go
};

RunningApp* running = nullptr;

void BM_ImportWithWindowOpen(benchmark::State& state)
{
    if (!running) running = new RunningApp;
    RunningApp& fx = *running;
    const int contacts = int(state.range(0));
    auto& sync = static_cast<SyncServiceControl&>(fx.app->ensureSyncService()).service();

    for (auto _ : state) {
        const EventSnapshotPayload snapshot = bench::makeSnapshot(contacts);
        const QByteArray answer =
            *SyncEnvelope::make(SyncMessageType::eventSnapshot, snapshot)->signedCopy(bondKey).encode();
        state.counters["snapshot_MB"] = double(answer.size()) / 1e6;
        fx.phone->answerWith(answer);

        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        int gapsOver100 = 0;
        const bool traceGaps = qEnvironmentVariableIsSet("QM_BENCH_GAPS");
        QElapsedTimer sinceStart;
        sinceStart.start();
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 gap = sinceTick.restart();
            longestGap = std::max(longestGap, gap);
            if (gap > 100) {
                ++gapsOver100;
                // With QM_BENCH_GAPS set: when each long gap ended, to match against a profile.
                if (traceGaps) std::fprintf(stderr, "gap %lld ms ending at %lld ms\n", gap, sinceStart.elapsed());
            }
        });
        QElapsedTimer whole;
        whole.start();
        sinceTick.start();
        ticker.start(5);
        ReadingAssistant assistant(fx.mcpPort, fx.readToolRequest());
        sync.importEvents({ snapshot.event.id });
        const bool done = test::waitUntil([&] { return sync.pendingImportCount() == 0; }, 600000);
        longestGap = std::max(longestGap, sinceTick.elapsed());
        ticker.stop();
        state.SetIterationTime(double(whole.nsecsElapsed()) / 1e9);
        // The assistant's last call may be under way: the loop answers it.
        stopServing(assistant);
        state.counters["longest_gap_ms"] = double(longestGap);
        state.counters["gaps_over_100ms"] = gapsOver100;
        state.counters["mcp_slowest_ms"] = assistant.slowestMs();
        state.counters["mcp_calls"] = assistant.calls();
        state.counters["mcp_failures"] = assistant.failures();
        Event* imported = fx.app->container().mainContext()->find<Event>(snapshot.event.id);
        if (!done || sync.importedEventNames().size() != 1 || !imported || imported->contacts().size() != contacts) {
            state.SkipWithError("the import did not complete");
            break;
        }
        // The next iteration imports a new event; this one goes.
        fx.app->container().mainContext()->remove(imported);
        fx.app->container().mainContext()->save();
        test::spinFor(200);
    }
}

void BM_AskedAgainWithSheet(benchmark::State& state)
{
    if (!running) running = new RunningApp;
    RunningApp& fx = *running;
    const bool sheetOpen = state.range(0) == 1;
    const bool portfolio = state.range(0) == 2;
    state.SetLabel(sheetOpen ? "sheet open" : portfolio ? "portfolio shown" : "sheet closed");
    const int count = qEnvironmentVariableIsSet("QM_BENCH_ASKED") ? qEnvironmentVariableIntValue("QM_BENCH_ASKED") : 2500;
    const int capSeconds =
        qEnvironmentVariableIsSet("QM_BENCH_ASKED_SECONDS") ? qEnvironmentVariableIntValue("QM_BENCH_ASKED_SECONDS") : 600;
    ModelContext* context = fx.app->container().mainContext();

    for (auto _ : state) {
        const QList<EventSnapshotPayload> events = bench::intakeEvents(count);
        const QList<QByteArray> messages = bench::intakeMessages(bench::IntakeKind::fresh, events, bondKey);
        EventListResponsePayload list;
        for (const EventSnapshotPayload& e : events)
            list.items.append(EventListItem{ e.event.id, e.event.name, std::nullopt, std::nullopt, e.event.location,
                                             qint64(e.contacts.size()) });
        fx.phone->answerWith(*SyncEnvelope::make(SyncMessageType::eventListResponse, list)->signedCopy(bondKey).encode(),
                             SyncMessageType::eventListRequest);
        MainWindow* window = fx.app->mainWindow();
        if (portfolio) {
            // No event selected: the portfolio's dashboard over every event shows.
            window->root()->selection().setSelectedEvent(std::nullopt);
            test::spinFor(300);
        }
        QPointer<EventImportSheet> sheet;
        if (sheetOpen) {
            window->root()->sidebar()->footer()->actionButton()->click();
            const bool listed = test::waitUntil([&] {
                sheet = window->findChild<EventImportSheet*>();
                return sheet && sheet->phase() == EventImportFlow::Phase::picking && sheet->eventRows().size() == count;
            }, 120000);
            if (!listed) {
                state.SkipWithError("the sheet did not list the events");
                break;
            }
            test::spinFor(300);
        }

        // The events stored, counted every 100 ms (a count in SQL, the same
        // in both cases), each count with when it was made.
        const int before = context->fetchCount<Event>();
        QList<std::pair<qint64, int>> counts;
        QElapsedTimer clock;
        QTimer counter;
        QObject::connect(&counter, &QTimer::timeout, [&] {
            counts.append({ clock.nsecsElapsed(), context->fetchCount<Event>() - before });
        });
        const auto stored = [&] { return counts.isEmpty() ? 0 : counts.last().second; };
        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        // With QM_BENCH_GAPS set: when each gap over 100 ms ended, to match against a profile.
        const bool traceGaps = qEnvironmentVariableIsSet("QM_BENCH_GAPS");
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 gap = sinceTick.restart();
            longestGap = std::max(longestGap, gap);
            if (traceGaps && gap > 100)
                std::fprintf(stderr, "gap %lld ms ending at %lld ms\n", gap, clock.nsecsElapsed() / 1000000);
        });
        clock.start();
        counter.start(100);
        sinceTick.start();
        ticker.start(5);
        ReadingAssistant assistant(fx.mcpPort, fx.readToolRequest());
        fx.phone->sendAll(messages);
        test::waitUntil([&] { return stored() >= count; }, capSeconds * 1000);
        counter.stop();
        ticker.stop();
        const int done = stored();
        // Timed to the count that saw the last event stored (or to the cap).
        qint64 end = counts.isEmpty() ? clock.nsecsElapsed() : counts.last().first;
        for (const auto& [at, n] : counts)
            if (n >= done) {
                end = at;
                break;
            }
        const double seconds = double(end) / 1e9;
        state.SetIterationTime(seconds);
        stopServing(assistant);
        // When the count first reached n.
        const auto reached = [&](int n) {
            for (const auto& [at, c] : counts)
                if (c >= n) return at;
            return end;
        };
        const int q = done / 4;
        const auto rate = [&](int a, int b) {
            const qint64 span = reached(b) - (a > 0 ? reached(a) : 0);
            return b > a && span > 0 ? double(b - a) * 1e9 / double(span) : 0.0;
        };
        state.counters["stored"] = done;
        state.counters["events_per_s"] = seconds > 0 ? double(done) / seconds : 0.0;
        state.counters["first_q_per_s"] = rate(0, q);
        state.counters["last_q_per_s"] = rate(done - q, done);
        state.counters["longest_gap_ms"] = double(longestGap);
        state.counters["mcp_slowest_ms"] = assistant.slowestMs();
        if (sheet) sheet->reject();
        // What is left in hand is stored before the next case.
        test::waitUntil([&] { return context->fetchCount<Event>() - before >= count; }, 1800000);
        test::spinFor(1000);
    }
}

// The assistant of BM_PhoneStreamWithAssistant: on a thread of its own, a
// ping, then a note made on the contact, every 50 ms until stopped; keeps
// the slowest of each and the notes it was told saved.
class NotingAssistant {
public:
    static constexpr const char* noteText = "Asked about the pilot's timeline (assistant)";

    NotingAssistant(quint16 port, const std::string& session, const QUuid& contact)
        : ping_(bench::post(port, R"({"jsonrpc":"2.0","id":3,"method":"ping"})", session)),
          note_(bench::post(port,
                            R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"create_note","arguments":{"contact_id":")"
                                + uuidText(contact).toStdString() + R"(","text":")" + noteText + R"("}}})",
                            session)),
          loop_(std::chrono::milliseconds(50), [this, port] {
              const auto [pingMs, pinged] = timedCall(port, ping_);
              keepSlowest(slowestPing_, pingMs);
              const auto [noteMs, noted] = timedCall(port, note_);
              keepSlowest(slowestNote_, noteMs);
              if (!pinged) ++failures_;
              if (noted) ++notes_;
              else ++failures_;
          })
    {
    }
    void stop() { loop_.stop(); }
    double slowestPingMs() const { return slowestPing_; }
    double slowestNoteMs() const { return slowestNote_; }
    int notes() const { return notes_; }
    int failures() const { return failures_; }

private:
    const std::string ping_;
    const std::string note_;
    std::atomic<double> slowestPing_ = 0;
    std::atomic<double> slowestNote_ = 0;
    std::atomic<int> notes_ = 0;
    std::atomic<int> failures_ = 0;
    AssistantLoop loop_; // last: it stops before the requests and counts go
};

// A count read from the store file on a read-only connection of its own;
// -1 when it could not be read.
qint64 countInStore(const QString& path, const char* sql, const QStringList& binds = {})
{
    sqlite3* db = nullptr;
    qint64 n = -1;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK) {
            for (int i = 0; i < binds.size(); ++i)
                sqlite3_bind_text(st, i + 1, binds[i].toUtf8().constData(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(st) == SQLITE_ROW) n = sqlite3_column_int64(st, 0);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

void BM_PhoneStreamWithAssistant(benchmark::State& state)
{
    constexpr int storedEvents = 150, perEvent = 300, askedAgain = 30, newEvents = 30, moves = 20, imported = 12000;
    // An application of its own, with its own store.
    delete running;
    running = nullptr;
    for (auto _ : state) {
        const QList<EventSnapshotPayload> stored = bench::intakeEvents(storedEvents, perEvent);
        RunningApp fx(stored);
        auto& sync = static_cast<SyncServiceControl&>(fx.app->ensureSyncService()).service();
        ModelContext* context = fx.app->container().mainContext();
        const QString path = context->storePath();
        const QString sender = QStringLiteral("Bench iPhone");
        auto encoded = [&](SyncMessageType type, const auto& payload) {
            return *SyncEnvelope::make(type, payload)->signedCopy(bondKey).encode();
        };

        // The new event asked for, then the stream behind it: stored events
        // asked again (every contact given a title) and new ones in turn,
        // and after every third of them a contact moved from one stored
        // event to the next (given the title too).
        EventSnapshotPayload big = bench::makeSnapshot(imported);
        QList<QByteArray> messages{ encoded(SyncMessageType::eventSnapshot, big) };
        const QList<EventSnapshotPayload> fresh = bench::intakeEvents(newEvents, perEvent);
        QList<std::pair<QUuid, QUuid>> moved; // contact, the event it moves to
        for (int i = 0; i < askedAgain + newEvents; ++i) {
            if (i % 2 == 0) {
                EventSnapshotPayload again = stored[i / 2];
                for (ContactSyncModel& c : again.contacts) c.title = bench::intakeTitle();
                messages << encoded(SyncMessageType::eventSnapshot, again);
            } else {
                messages << encoded(SyncMessageType::eventSnapshot, fresh[i / 2]);
            }
            if (i % 3 == 2 && moved.size() < moves) {
                const int from = askedAgain + 2 * int(moved.size());
                ContactSyncModel c = stored[from].contacts.first();
                c.title = bench::intakeTitle();
                const QUuid to = stored[from + 1].event.id;
                moved.append({ c.id, to });
                messages << encoded(SyncMessageType::deltaContact, DeltaContactPayload{ to, c, sender, QString() });
            }
        }
        fx.phone->answerWith(messages, SyncMessageType::eventSnapshotRequest);
        const QUuid noted = context->find<Event>(fx.shownEvent)->contacts().first()->id();

        const qint64 contacts = 5000 + storedEvents * perEvent + imported + newEvents * perEvent;
        const qint64 titled = imported + askedAgain * perEvent + moves;
        auto movedCount = [&] {
            qint64 n = 0;
            for (const auto& [contact, event] : moved)
                n += countInStore(path, "SELECT count(*) FROM Contact c JOIN Event e ON c.event = e.Z_PK "
                                        "WHERE c.id = ? AND e.id = ?", { uuidText(contact), uuidText(event) });
            return n;
        };
        auto allStored = [&] {
            return countInStore(path, "SELECT count(*) FROM Contact") == contacts
                   && countInStore(path, "SELECT count(*) FROM Contact WHERE title = ?", { bench::intakeTitle() }) == titled
                   && movedCount() == moves;
        };

        // Counted every 250 ms on a thread (and a connection) of its own: the
        // counts take nothing of the main thread's turns.
        QElapsedTimer whole;
        std::atomic<qint64> storedAt = -1;
        std::atomic<bool> counting = true;
        whole.start();
        std::thread counter([&] {
            while (counting && storedAt < 0) {
                if (allStored()) storedAt = whole.nsecsElapsed();
                else std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
        });
        GapWatch gaps;
        NotingAssistant assistant(fx.mcpPort, fx.mcpSession, noted);
        sync.importEvents({ big.event.id });
        const bool done = test::waitUntil(
            [&] { return storedAt >= 0 && sync.changesInHand() == 0 && sync.pendingImportCount() == 0; }, 300000);
        const qint64 longestGap = gaps.stop();
        counting = false;
        counter.join();
        stopServing(assistant);
        state.SetIterationTime(double(done ? storedAt.load() : whole.nsecsElapsed()) / 1e9);
        state.counters["longest_gap_ms"] = double(longestGap);
        state.counters["ping_slowest_ms"] = assistant.slowestPingMs();
        state.counters["note_slowest_ms"] = assistant.slowestNoteMs();
        state.counters["notes"] = assistant.notes();
        state.counters["mcp_failures"] = assistant.failures();
        // Every note the assistant was told saved is in the store.
        test::spinFor(500);
        const qint64 notes = countInStore(path, "SELECT count(*) FROM ContactNote WHERE textContent = ?",
                                          { QString::fromLatin1(NotingAssistant::noteText) });
        if (!done)
            std::fprintf(stderr, "stored: %lld contacts of %lld, %lld titled of %lld, %lld moved of %d; %d in hand, %d imports pending\n",
                         countInStore(path, "SELECT count(*) FROM Contact"), contacts,
                         countInStore(path, "SELECT count(*) FROM Contact WHERE title = ?", { bench::intakeTitle() }),
                         titled, movedCount(), moves, sync.changesInHand(), sync.pendingImportCount());
        if (!done || notes != assistant.notes()) {
            state.SkipWithError(done ? "a note told saved is not in the store" : "not everything the phone sent was stored");
            break;
        }
    }
}

} // namespace

BENCHMARK(BM_AskedAgainWithSheet)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_PhoneStreamWithAssistant)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportWithWindowOpen)->Arg(10000)->Arg(50000)->UseManualTime()->Iterations(1)->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("QuillmereBench"));
    QCoreApplication::setApplicationName(QStringLiteral("com.quillmere.mac"));
    qputenv("QT_LOGGING_RULES", "com.quillmere.mac.*=false");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete running;
    return 0;
}
