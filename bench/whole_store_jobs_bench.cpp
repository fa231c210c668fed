// Jobs a user runs on a whole event or the whole store, with the window open:
// the real application object and its main window (offscreen) on the sample
// store of 50,000 contacts in 20 events of 2,500 (5,000 drafts, 2,000
// opportunities, a note on every other contact), an assistant calling the
// MCP "ping" every 50 ms on a thread of its own, and a timer on the main
// thread ticking every 5 ms. Each benchmark reports the longest gap between
// two ticks while its job runs (how long the window could not answer), the
// slowest ping in that time, the job's whole time, and the growth of the
// process's peak resident memory over its resident memory before the job.
//
// Export All Data runs through the real Privacy tab (the save panel
// answered with a path) until its success notice shows; beside it, the time
// SQLite alone needs to read the same rows (every column of every row of the
// eight exported tables). BM_ExportAllDataLargeStore exports a store of
// 200,000 contacts without a window, for the memory bound. The other jobs:
// archiving and unarchiving an event from the sidebar, the contact CSV of an
// event, the .eml export of an event's drafts through its draft list,
// "Delete from Mac", and Reset (last: it closes the window and the store).
#include "support/LoopbackMcpServer.h"
#include "McpLoopback.h"
#include "ProcessMemory.h"
#include "SampleContacts.h"
#include "SampleSnapshot.h"
#include "app/MainWindow.h"
#include "app/QuillmereMacApp.h"
#include "app/RootSplitView.h"
#include "model/CaptureMedia.h"
#include "model/ContactNote.h"
#include "model/OpportunityStakeholder.h"
#include "model/SavedReport.h"
#include "model/Schema.h"
#include "peer/PairingService.h"
#include "platform/AppSettings.h"
#include "platform/Keychain.h"
#include "platform/peerlink/PeerAdvertiser.h"
#include "platform/store/BackgroundInsert.h"
#include "platform/store/RecordReleaser.h"
#include "platform/store/StoreFile.h"
#include "services/AllDataExport.h"
#include "services/ContactCSV.h"
#include "services/EMLExporter.h"
#include "services/ExportPanels.h"
#include "support/TestHttpsServer.h"
#include "support/TestPeer.h"
#include "sync/MacProxyService.h"
#include "sync/SnapshotIngester.h"
#include "sync/SyncService.h"
#include "views/handles/PairingServiceControl.h"
#include "views/handles/SyncControl.h"
#include "views/handles/SyncServiceControl.h"
#include "views/drafts/DraftListView.h"
#include "views/kit/QtExportPanels.h"
#include "views/main/EventSidebar.h"
#include "views/main/StoreWindowData.h"
#include "views/main/ViewServices.h"
#include "views/main/WindowSelection.h"
#include "views/settings/PrivacySettings.h"
#include "views/settings/SettingsView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QPushButton>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <sqlite3.h>
#include <thread>
#include <vector>

namespace {

using qm::bench::post;
using qm::bench::roundTrip;

void spin(const std::function<bool()>& done)
{
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}
void spinFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The views a pane replaced are deleted once control returns to the event
// loop; this program turns the loop with processEvents and never returns to
// it, so without this they would stay, hidden, and follow every change of
// the store.
void dropReplacedViews()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    spinFor(100);
}

struct RunningApp {
    std::unique_ptr<bench::SampleStore> sample;
    std::unique_ptr<qm::QuillmereMacApp> app;
    qm::MainWindow* window = nullptr;
    quint16 port = 0;
    std::string session;
    QString storePath;
    bool relaunched = false; // Reset asked for a new instance

    RunningApp()
    {
        qm::setKeychainBackend(qm::makeMemoryKeychainBackend());
        sample = bench::makeSampleStore(20, 50000, 5000, 2000);
        storePath = sample->dir.filePath(QStringLiteral("QuillmereMac.store"));
        qm::QuillmereMacApp::Parts parts;
        parts.settings = &qm::AppSettings::shared();
        qm::PeerAdvertiser::Options link;
        link.listenAddress = QHostAddress::LocalHost;
        link.announce = false;
        parts.pairing = std::make_unique<qm::PairingServiceControl>(std::make_unique<qm::PairingService>(link));
        parts.container = std::move(sample->container);
        parts.mcpFactory = [this]() -> std::unique_ptr<qm::McpServerHandle> {
            return std::make_unique<qm::test::LoopbackMcpServer>(&app->container(), &port);
        };
        parts.relaunch = [this] { relaunched = true; };
        // The sync service the application makes (drafts, pushes, the phone's messages).
        parts.makeSync = [](qm::PairingControl& pairing, qm::ModelContainer& container) -> std::unique_ptr<qm::SyncControl> {
            auto& service = static_cast<qm::PairingServiceControl&>(pairing).service();
            return std::make_unique<qm::SyncServiceControl>(std::make_unique<qm::SyncService>(service, container));
        };
        qm::AppSettings::shared().setMcpServerEnabled(true);
        app = std::make_unique<qm::QuillmereMacApp>(std::move(parts));
        context()->setAutosaveInterval(qm::autosaveIntervalMsec); // as the application saves
        window = app->showMainWindow();
        window->resize(1400, 900);
        window->root()->selection().setSelectedEvent(sample->events[0]->id());
        window->root()->selection().setListMode(qm::ListMode::Contacts);
        spin([&] { return port != 0; });
        spinFor(500);
        session = qm::bench::openSession(port);
    }
    ~RunningApp()
    {
        app.reset();
        qm::AppSettings::shared().setMcpServerEnabled(false);
    }
    qm::ModelContext* context() const { return app->container().mainContext(); }
};

RunningApp* running = nullptr;
RunningApp& runningApp()
{
    if (!running) running = new RunningApp;
    return *running;
}

// While alive: the main thread's ticks every 5 ms and an assistant's ping
// every 50 ms; the longest gap and the slowest ping since it started.
class Watch {
public:
    Watch(quint16 port, const std::string& session)
        : pinger_([this, port, request = post(port, R"({"jsonrpc":"2.0","id":7,"method":"ping"})", session)] {
              while (!stop_) {
                  const auto start = std::chrono::steady_clock::now();
                  roundTrip(port, request);
                  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                  double seen = slowestPing_.load();
                  while (ms > seen && !slowestPing_.compare_exchange_weak(seen, ms)) {}
                  std::this_thread::sleep_until(start + std::chrono::milliseconds(50));
              }
              finished_ = true;
          })
    {
        ticks_.setInterval(5);
        QObject::connect(&ticks_, &QTimer::timeout, [this] { tick(); });
        ticks_.start();
        clock_.start();
        last_ = 0;
    }
    ~Watch()
    {
        // The last ping is answered through the main thread's loop.
        stop_ = true;
        spin([this] { return finished_.load(); });
        pinger_.join();
    }
    void tick()
    {
        const qint64 now = clock_.elapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }
    void report(benchmark::State& state, double seconds)
    {
        tick();
        state.counters["longest_stop_ms"] = double(longest_);
        state.counters["slowest_ping_ms"] = slowestPing_.load();
        state.counters["job_s"] = seconds;
    }

private:
    QTimer ticks_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
    std::atomic<bool> stop_ = false;
    std::atomic<bool> finished_ = false;
    std::atomic<double> slowestPing_ = 0;
    std::thread pinger_;
};

// Runs job on the main thread under a Watch, until done() holds.
void measure(benchmark::State& state, const std::function<void()>& job, const std::function<bool()>& done)
{
    RunningApp& fx = runningApp();
    for (auto _ : state) {
        // As the application's loop would have: the views an earlier change
        // of selection replaced are gone before the job starts.
        dropReplacedViews();
        bench::resetPeak();
        const double before = bench::residentMB();
        Watch watch(fx.port, fx.session);
        spinFor(200);
        QElapsedTimer t;
        t.start();
        job();
        spin(done);
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        spinFor(100);
        watch.report(state, seconds);
        state.SetIterationTime(seconds);
        state.counters["peak_growth_MB"] = bench::peakResidentMB() - before;
    }
}

void BM_ExportAllData(benchmark::State& state)
{
    RunningApp& fx = runningApp();
    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("Quillmere_Export.json"));
    auto* settings = qobject_cast<qm::SettingsView*>(fx.app->openSettingsWindow());
    settings->dialogs().saveJsonFile = [&](QWidget*, const QString&, const QString&) { return path; };
    qm::PrivacySettings* tab = settings->privacy();
    measure(state, [&] { tab->exportButton()->click(); },
            [&] { return tab->exportProgressRow()->isHidden(); });
    state.counters["file_MB"] = double(QFileInfo(path).size()) / 1e6;
    state.counters["ok"] = tab->exportSuccessRow()->isHidden() ? 0 : 1;
}

// SQLite alone reading the rows the export writes: every column of every
// row of the eight tables, text read as UTF-8 and blobs as bytes.
void BM_SqliteReadsTheSameRows(benchmark::State& state)
{
    RunningApp& fx = runningApp();
    const QStringList tables{ qm::Event::entity().name, qm::Contact::entity().name, qm::ContactNote::entity().name,
                              qm::CaptureMedia::entity().name, qm::Opportunity::entity().name,
                              qm::OpportunityStakeholder::entity().name, qm::FollowUpDraft::entity().name,
                              qm::SavedReport::entity().name };
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        sqlite3* db = nullptr;
        sqlite3_open_v2(fx.storePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        qint64 bytes = 0;
        for (const QString& table : tables) {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, ("SELECT * FROM " + qm::StoreFile::quoted(table)).toUtf8().constData(), -1, &st, nullptr);
            const int columns = sqlite3_column_count(st);
            while (sqlite3_step(st) == SQLITE_ROW)
                for (int c = 0; c < columns; ++c) {
                    switch (sqlite3_column_type(st, c)) {
                    case SQLITE_TEXT: sqlite3_column_text(st, c); bytes += sqlite3_column_bytes(st, c); break;
                    case SQLITE_BLOB: sqlite3_column_blob(st, c); bytes += sqlite3_column_bytes(st, c); break;
                    case SQLITE_INTEGER: bytes += sqlite3_column_int64(st, c) & 1; break;
                    case SQLITE_FLOAT: bytes += sqlite3_column_double(st, c) > 0; break;
                    default: break;
                    }
                }
            sqlite3_finalize(st);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        state.counters["read_MB"] = double(bytes) / 1e6;
    }
}

void BM_ArchiveAndUnarchiveEvent(benchmark::State& state)
{
    RunningApp& fx = runningApp();
    const QUuid id = fx.sample->events[3]->id();
    qm::EventSidebar* sidebar = fx.window->root()->sidebar();
    const bool archive = state.range(0) == 1;
    measure(state, [&] { archive ? sidebar->archive(id) : sidebar->unarchive(id); },
            [&] { return !fx.context()->hasChanges(); });
}

// An event's contacts as the event's views read them.
QList<qm::Contact*> contactsOfEvent(RunningApp& fx, int event) { return fx.sample->events[event]->contacts(); }

void BM_ContactCSVOfEvent(benchmark::State& state)
{
    RunningApp& fx = runningApp();
    QTemporaryDir out;
    const bool hubSpot = state.range(0) == 1;
    bool written = false;
    measure(state, [&] {
        const QList<qm::Contact*> contacts = contactsOfEvent(fx, 5);
        const QString csv = hubSpot ? qm::hubSpotContactCSV(contacts) : qm::genericContactCSV(contacts);
        QString error;
        written = qm::EMLExporter::writeText(out.filePath(QStringLiteral("contacts.csv")), csv, &error);
    }, [&] { return written; });
}

class FolderPanels : public qm::ExportPanels {
public:
    explicit FolderPanels(QString folder) : folder_(std::move(folder)) {}
    std::optional<QString> chooseSaveLocation(const SaveRequest&) override { return std::nullopt; }
    std::optional<QString> chooseFolder(const FolderRequest&) override { return folder_; }
    void revealInFileViewer(const QString&) override {}

private:
    QString folder_;
};

// Through the event's draft list in the window: the row clicked, the folder
// panel answered, until the list says the export has ended.
void BM_EmlOfEventDrafts(benchmark::State& state)
{
    RunningApp& fx = runningApp();
    fx.window->root()->selection().setSelectedEvent(fx.sample->events[7]->id());
    fx.window->root()->selection().setListMode(qm::ListMode::Drafts);
    spinFor(500);
    qm::DraftListView* list = nullptr;
    for (qm::DraftListView* v : fx.window->findChildren<qm::DraftListView*>())
        if (v->isVisible()) list = v;
    if (!list) {
        state.SkipWithError("no draft list shown");
        return;
    }
    // A new folder for each export, as the first export into it.
    QTemporaryDir out;
    int exports = 0;
    QString folder;
    qm::setExportPanelsFactory([&](QWidget*) {
        folder = out.filePath(QString::number(++exports));
        QDir().mkpath(folder);
        return std::make_unique<FolderPanels>(folder);
    });
    measure(state, [&] { list->exportRow()->click(); }, [&] { return !list->isExporting(); });
    qm::setExportPanelsFactory({});
    const qsizetype count = QDir(folder).entryList(QDir::Files).size();
    state.counters["files"] = double(count);
    fx.window->root()->selection().setSelectedEvent(fx.sample->events[0]->id());
    fx.window->root()->selection().setListMode(qm::ListMode::Contacts);
    spinFor(200);
}

// "Delete from Mac" from the sidebar (the question answered), until the
// event is gone and the deletion saved.
void BM_DeleteEventFromMac(benchmark::State& state)
{
    RunningApp& fx = runningApp();
    const QUuid id = fx.sample->events[9]->id();
    qm::EventSidebar* sidebar = fx.window->root()->sidebar();
    qm::StoreWindowData* data = fx.window->root()->services().data;
    sidebar->setConfirm([](auto&&...) { return true; });
    measure(state, [&] { sidebar->requestDelete(id); },
            [&] { return !data->event(id) && !fx.context()->hasChanges(); });
    const auto events = data->eventsByStartDate();
    if (events.failed()) state.SkipWithError(qPrintable(events.error()));
    else state.counters["events_left"] = double(events.value().size());
}

// The AI proxy service on a thread of its own, as a remote service would
// be: HTTPS on 127.0.0.1 (a throwaway certificate), every request answered
// with a draft at once. It notes when the first request arrived.
class ProxyServiceThread : public QThread {
public:
    ~ProxyServiceThread() override
    {
        quit();
        wait();
    }
    // Starts the server and waits until it listens; false when it cannot.
    bool launch()
    {
        start();
        while (!ready_ && isRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return ready_ && !baseUrl_.isEmpty();
    }
    QString baseUrl() const { return baseUrl_; }
    QSslCertificate certificate() const { return certificate_; }
    int requests() const { return requests_; }
    // When the first request since forgetFirstRequest arrived, or none yet.
    std::optional<std::chrono::steady_clock::time_point> firstRequest() const
    {
        const qint64 ns = firstRequestNs_;
        if (!ns) return std::nullopt;
        return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns));
    }
    void forgetFirstRequest() { firstRequestNs_ = 0; }

protected:
    void run() override
    {
        qmtest::TestHttpsServer server;
        if (server.start()) {
            server.handler = [this](const qmtest::HttpRequest&) {
                const qint64 now = std::chrono::steady_clock::now().time_since_epoch().count();
                qint64 none = 0;
                firstRequestNs_.compare_exchange_strong(none, now);
                ++requests_;
                return qmtest::HttpResponse{ 200, QByteArray(R"({"provider":"claude","data":{"content":[{"type":"text",)"
                                                             R"("text":"SUBJECT: Good to meet you\n---\nThanks for the)"
                                                             R"( talk at the booth. Shall we follow up next week?"}]}})") };
            };
            baseUrl_ = server.baseUrl();
            certificate_ = server.certificate();
        }
        ready_ = true;
        if (!baseUrl_.isEmpty()) exec();
    }

private:
    std::atomic<bool> ready_ = false;
    QString baseUrl_;
    QSslCertificate certificate_;
    std::atomic<qint64> firstRequestNs_ = 0;
    std::atomic<int> requests_ = 0;
};

// The paired phone: the scripted peer on a thread of its own, paired
// through the pairing text the Mac offers. It answers nothing else.
class PairedPhone {
public:
    PairedPhone()
    {
        anchor_.moveToThread(&thread_);
        thread_.start();
    }
    ~PairedPhone()
    {
        QMetaObject::invokeMethod(&anchor_, [this] { delete peer_; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    // Pairs with the application's pairing service; false after 20 s without.
    bool pair(qm::PairingService& service)
    {
        service.startAdvertising();
        spinUntil([&] { return service.qrPayloadString() && service.advertiser(); });
        if (!service.qrPayloadString() || !service.advertiser()) return false;
        const QString qr = *service.qrPayloadString();
        const quint16 port = service.advertiser()->serverPort();
        QMetaObject::invokeMethod(&anchor_, [this, qr, port] {
            peer_ = new qm::test::TestPeer(QStringLiteral("6F1C2B3A-0000-4000-8000-0000000000B7"));
            peer_->connectToHost(QHostAddress::LocalHost, port);
            if (peer_->waitForConnected()) peer_->sendHandshake(qr, QStringLiteral("Bench iPhone"));
        });
        return spinUntil([&] { return service.state() == qm::PairingState::paired; });
    }

private:
    static bool spinUntil(const std::function<bool()>& done)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    }
    QThread thread_;
    QObject anchor_; // lives on the phone's thread
    qm::test::TestPeer* peer_ = nullptr;
};

qint64 storedDrafts(const QString& storePath)
{
    sqlite3* db = nullptr;
    qint64 n = -1;
    if (sqlite3_open_v2(storePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        const QByteArray sql = "SELECT COUNT(*) FROM " + qm::StoreFile::quoted(qm::FollowUpDraft::entity().name).toUtf8();
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

// The batch bar of an event's draft list clicked, with a phone paired (the
// bar's condition) and the AI proxy service answering on loopback: the
// longest stop from the click until the first request reaches the service,
// and (longest_stop_ms) until the batch of up to maxBatchSize drafts is
// stored and the list shows it has ended. The figures are the worst of
// three batches; job_s is the last batch's time.
void BM_BatchDraftGeneration(benchmark::State& state)
{
    RunningApp& fx = runningApp();
    ProxyServiceThread proxy;
    if (!proxy.launch()) {
        state.SkipWithError("the AI proxy service could not start");
        return;
    }
    qm::MacProxyService& client = qm::MacProxyService::shared();
    client.setBaseUrlOverride(proxy.baseUrl());
    client.setTrustedCertificates({ proxy.certificate() });
    const QString account = QLatin1String(qm::MacProxyService::credentialAccount);
    qm::saveKeychainString(QStringLiteral("bench-proxy-token"), account);
    auto& pairing = static_cast<qm::PairingServiceControl&>(fx.app->pairingService());
    auto phone = std::make_unique<PairedPhone>();
    // Afterwards, as before: no phone, no proxy service, the first event's contacts.
    const auto restore = qScopeGuard([&] {
        phone.reset();
        pairing.forgetPairing();
        spinFor(200);
        client.setBaseUrlOverride({});
        client.setTrustedCertificates({});
        qm::deleteKeychainItem(account);
        fx.window->root()->selection().setSelectedEvent(fx.sample->events[0]->id());
        fx.window->root()->selection().setListMode(qm::ListMode::Contacts);
        spinFor(200);
        dropReplacedViews();
    });
    if (!phone->pair(pairing.service())) {
        state.SkipWithError("the phone could not pair");
        return;
    }

    fx.window->root()->selection().setSelectedEvent(fx.sample->events[12]->id());
    fx.window->root()->selection().setListMode(qm::ListMode::Drafts);
    spinFor(500);
    dropReplacedViews();
    qm::DraftListView* list = nullptr;
    for (qm::DraftListView* v : fx.window->findChildren<qm::DraftListView*>())
        if (v->isVisible()) list = v;
    qm::SyncControl* sync = fx.window->root()->services().sync;
    if (!list || !sync) {
        state.SkipWithError("no draft list shown");
        return;
    }

    using Clock = std::chrono::steady_clock;
    const qsizetype needingDrafts = sync->contactsNeedingDrafts(fx.sample->events[12]->id()).size();
    const qint64 draftsBefore = storedDrafts(fx.storePath);
    const int requestsBefore = proxy.requests();
    // The worst of the batches: the first one also opens the connection.
    double untilFirstRequest = 0, stopUntilFirstRequest = 0, longestStop = 0, slowestPing = 0, growth = 0;
    for (auto _ : state) {
        QElapsedTimer wait;
        wait.start();
        while (!list->batchBar()->isEnabled() && wait.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!list->batchBar()->isEnabled()) {
            state.SkipWithError("the batch bar is not enabled");
            break;
        }
        bench::resetPeak();
        const double before = bench::residentMB();
        // The ticks of the main thread, to find the longest stop before the
        // first request; the Watch keeps the longest of the whole batch.
        std::vector<Clock::time_point> ticks;
        ticks.reserve(4096);
        QTimer ticker;
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout, [&] { ticks.push_back(Clock::now()); });
        ticker.start();
        Watch watch(fx.port, fx.session);
        spinFor(200);
        proxy.forgetFirstRequest();
        QElapsedTimer t;
        t.start();
        const Clock::time_point click = Clock::now();
        ticks.push_back(click);
        list->batchBar()->click();
        spin([&] { return !sync->batchGenerationState().generating && !fx.context()->hasChanges(); });
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        spinFor(100);
        ticker.stop();
        watch.report(state, seconds);
        longestStop = std::max(longestStop, double(state.counters["longest_stop_ms"]));
        slowestPing = std::max(slowestPing, double(state.counters["slowest_ping_ms"]));
        growth = std::max(growth, bench::peakResidentMB() - before);
        if (const std::optional<Clock::time_point> first = proxy.firstRequest()) {
            untilFirstRequest = std::max(untilFirstRequest, std::chrono::duration<double, std::milli>(*first - click).count());
            // Every gap between ticks that began before the request arrived.
            for (size_t i = 1; i < ticks.size(); ++i) {
                if (ticks[i - 1] < click) continue;
                if (ticks[i - 1] > *first) break;
                stopUntilFirstRequest = std::max(
                    stopUntilFirstRequest, std::chrono::duration<double, std::milli>(ticks[i] - ticks[i - 1]).count());
            }
        }
        state.SetIterationTime(seconds);
    }
    state.counters["longest_stop_ms"] = longestStop;
    state.counters["slowest_ping_ms"] = slowestPing;
    state.counters["peak_growth_MB"] = growth;
    state.counters["first_request_ms"] = untilFirstRequest;
    state.counters["stop_to_first_request_ms"] = stopUntilFirstRequest;
    state.counters["drafts_stored"] = double(storedDrafts(fx.storePath) - draftsBefore);
    state.counters["requests"] = double(proxy.requests() - requestsBefore);
    state.counters["needing_drafts"] = double(needingDrafts);
}

// AI drafts whose replies arrive while a phone's import is being written:
// a snapshot of a new event of 50,000 contacts is built apart from the store
// first (as the sync service builds it, in steps; not measured), then its
// rows are written on a worker while one draft (Arg 1) or a batch of three
// (Arg 3) is asked of the AI proxy service on loopback. Until the import has
// ended and the drafts are stored: the longest stop of the main thread
// (longest_stop_ms), the time (job_s), the time until the import's rows were
// written (import_written_s), the drafts stored and the replies that came
// before the import's rows were written.
void BM_DraftsWhileImportIsWritten(benchmark::State& state)
{
    RunningApp& fx = runningApp();
    ProxyServiceThread proxy;
    if (!proxy.launch()) {
        state.SkipWithError("the AI proxy service could not start");
        return;
    }
    qm::MacProxyService& client = qm::MacProxyService::shared();
    client.setBaseUrlOverride(proxy.baseUrl());
    client.setTrustedCertificates({ proxy.certificate() });
    const QString account = QLatin1String(qm::MacProxyService::credentialAccount);
    qm::saveKeychainString(QStringLiteral("bench-proxy-token"), account);
    const auto restore = qScopeGuard([&] {
        client.setBaseUrlOverride({});
        client.setTrustedCertificates({});
        qm::deleteKeychainItem(account);
    });
    qm::SyncService& sync = static_cast<qm::SyncServiceControl&>(fx.app->ensureSyncService()).service();
    const int drafts = int(state.range(0));
    qm::Event* event = fx.sample->events[14];
    QList<qm::Contact*> contacts = event->contacts().mid(0, drafts);
    qm::SnapshotIngester ingester;
    for (auto _ : state) {
        // The import's records, made before the clock starts.
        auto snapshot = std::make_shared<const qm::EventSnapshotPayload>(qm::bench::makeSnapshot(50000));
        std::unique_ptr<qm::NewEventBuild> build = ingester.beginNewEvent(snapshot, fx.context());
        while (!ingester.buildSome(*build, 1000)) {}
        dropReplacedViews();
        bench::resetPeak();
        const double before = bench::residentMB();
        const qint64 draftsBefore = storedDrafts(fx.storePath);
        const int requestsBefore = proxy.requests();
        int repliesBeforeWritten = -1;
        double writtenAt = 0;
        bool imported = false;
        Watch watch(fx.port, fx.session);
        spinFor(200);
        QElapsedTimer t;
        t.start();
        qm::BackgroundInsert* writer = ingester.write(*build, fx.context());
        // As the sync service ends an import: finished in a slot of written().
        QObject::connect(writer, &qm::BackgroundInsert::written, writer, [&] {
            writtenAt = double(t.nsecsElapsed()) / 1e9;
            repliesBeforeWritten = proxy.requests() - requestsBefore;
            ingester.finishWrite(*build);
            imported = true;
        });
        if (drafts == 1)
            sync.generateFollowUp(*contacts.first(), *event, qm::FollowUpDraft::Tone::neutral);
        else
            sync.startBatchGeneration(contacts, *event, qm::FollowUpDraft::Tone::neutral);
        spin([&] {
            return imported && !sync.generatingDraftForContactID() && !sync.batchGenerationState().generating &&
                   !fx.context()->hasChanges();
        });
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        spinFor(100);
        watch.report(state, seconds);
        state.SetIterationTime(seconds);
        state.counters["peak_growth_MB"] = bench::peakResidentMB() - before;
        state.counters["import_written_s"] = writtenAt;
        state.counters["requests_before_written"] = repliesBeforeWritten;
        state.counters["drafts_stored"] = double(storedDrafts(fx.storePath) - draftsBefore);
        // The store as before for the benchmarks after this one: the
        // imported event goes (not measured).
        build.reset();
        if (qm::Event* importedEvent = fx.context()->find<qm::Event>(snapshot->event.id)) {
            fx.context()->remove(importedEvent);
            fx.context()->save();
        }
        spinFor(200);
    }
}

// Settings > Privacy > Reset (the question answered), until the reset asks
// for a new instance. Last: it closes the window and the store.
void BM_ResetAllData(benchmark::State& state)
{
    RunningApp& fx = runningApp();
    auto* settings = qobject_cast<qm::SettingsView*>(fx.app->openSettingsWindow());
    settings->dialogs().confirm = [](QWidget*, const QString&, const QString&, const QString&, bool) { return true; };
    QPushButton* reset = settings->privacy()->resetButton();
    // Until the closed store's records are freed too: they go a piece per turn after it.
    measure(state, [&] { reset->click(); }, [&] { return fx.relaunched && qm::RecordReleaser::pendingCount() == 0; });
    state.counters["store_left"] = QFileInfo::exists(fx.storePath) ? 1 : 0;
}

// 200,000 contacts, no window: the memory the export takes above the
// process before it.
void BM_ExportAllDataLargeStore(benchmark::State& state)
{
    auto sample = bench::makeSampleStore(20, int(state.range(0)), int(state.range(0) / 10), int(state.range(0) / 25));
    const QString store = sample->dir.filePath(QStringLiteral("QuillmereMac.store"));
    sample->container.reset(); // as a store another process holds: only the file
    sample->contacts.clear();
    sample->drafts.clear();
    sample->opportunities.clear();
    sample->events.clear();
    QTemporaryDir out;
    for (auto _ : state) {
        bench::resetPeak();
        const double before = bench::residentMB();
        QElapsedTimer t;
        t.start();
        QString error;
        qm::AllDataExport::Progress progress;
        std::thread worker([&] {
            qm::AllDataExport::write(store, out.filePath(QStringLiteral("big.json")), QDateTime::currentDateTimeUtc(),
                                     &progress, {}, &error);
        });
        worker.join();
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        state.counters["peak_growth_MB"] = bench::peakResidentMB() - before;
        state.counters["records"] = double(progress.written.load());
        state.counters["file_MB"] = double(QFileInfo(out.filePath(QStringLiteral("big.json"))).size()) / 1e6;
    }
}

} // namespace

BENCHMARK(BM_SqliteReadsTheSameRows)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportAllData)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveAndUnarchiveEvent)->Arg(1)->Arg(0)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContactCSVOfEvent)->Arg(0)->Arg(1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmlOfEventDrafts)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteEventFromMac)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatchDraftGeneration)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DraftsWhileImportIsWritten)->Arg(1)->Arg(3)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResetAllData)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportAllDataLargeStore)->Arg(200000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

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
    running = nullptr;
    qm::setKeychainBackend(nullptr);
    return 0;
}
