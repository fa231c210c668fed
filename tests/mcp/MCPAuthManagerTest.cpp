// Client authorization, the access log and its purge, and how the router
// names and checks the caller of a tool.
#include "McpTestSupport.h"

#include "mcp/MCPAuthManager.h"
#include "mcp/MCPRouter.h"
#include "mcp/MCPToolHandlers.h"
#include "model/MCPAccessLog.h"
#include "model/MCPClientAuthorization.h"
#include "mcp/MCPServer.h"
#include "model/Contact.h"
#include "model/ContactNote.h"
#include "model/Event.h"
#include "model/Schema.h"
#include "platform/Keychain.h"
#include "platform/UuidText.h"
#include "platform/store/BackgroundInsert.h"
#include "support/EventMadeApart.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <cstdio>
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

// A client talking to the router on a connection of its own.
struct RouterClient {
    MCPRouter& router;
    QUuid connection = QUuid::createUuid();

    void initialize(const QString& name)
    {
        const QString json = QStringLiteral(
            R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"%1"}}})").arg(name);
        const auto answer = router.handleRequest(*JSONRPCRequest::fromJSONValue(parseJson(json)), connection);
        ASSERT_TRUE(answer && answer->result);
    }
    // The answer's result as JSON text.
    QString call(const char* tool)
    {
        const QString json = QStringLiteral(
            R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"%1"}})").arg(QLatin1String(tool));
        const auto answer = router.handleRequest(*JSONRPCRequest::fromJSONValue(parseJson(json)), connection);
        return answer && answer->result ? QString::fromUtf8(answer->result->toJson().value_or(QByteArray())) : QString();
    }
};

bool saysRevoked(const QString& answer) { return answer.contains(QLatin1String("revoked")); }
bool answeredError(const QString& answer) { return answer.contains(QLatin1String("\"isError\":true")); }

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

TEST(MCPAuthManager, AClientRecordWhoseSaveFailsAuthorizesNothingAndIsTakenBack)
{
    TempStore store;
    MCPAuthManager auth(store.container());
    QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00Z"), Qt::ISODate);
    auth.setClock([&] { return now; });
    const QString table = QStringLiteral("MCPClientAuthorization");

    // A new client whose record cannot be written is not authorized, and
    // its record does not wait for a later save.
    store.failWrites(table, QStringLiteral("disk is full"));
    EXPECT_EQ(auth.authorizeClient(QStringLiteral("Claude")), nullptr);
    EXPECT_FALSE(auth.isClientAuthorized(QStringLiteral("Claude")));
    EXPECT_FALSE(store.context()->hasChanges());
    store.allowWrites(table);
    MCPClientAuthorization* claude = auth.authorizeClient(QStringLiteral("Claude"));
    ASSERT_NE(claude, nullptr);
    EXPECT_TRUE(auth.isClientAuthorized(QStringLiteral("Claude")));
    EXPECT_EQ(store.storedRows(table), 1);

    // A known client whose touch cannot be written keeps its stored
    // authorization and its stored last access.
    const QDateTime first = now;
    now = now.addSecs(60);
    store.failWrites(table, QStringLiteral("disk is full"));
    EXPECT_EQ(auth.authorizeClient(QStringLiteral("Claude")), claude);
    EXPECT_EQ(claude->lastAccessedAt(), first);
    EXPECT_TRUE(auth.isClientAuthorized(QStringLiteral("Claude")));
    EXPECT_FALSE(store.context()->hasChanges());
    store.allowWrites(table);
    EXPECT_EQ(auth.authorizeClient(QStringLiteral("Claude")), claude);
    EXPECT_EQ(claude->lastAccessedAt(), now);
    EXPECT_FALSE(store.context()->hasChanges());
}

TEST(MCPAuthManager, AccessLogWritesThatFailAreDroppedAndFailNoOtherSave)
{
    TempStore store;
    MCPAuthManager auth(store.container());
    QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00Z"), Qt::ISODate);
    auth.setClock([&] { return now; });
    ASSERT_TRUE(auth.authorizeClient(QStringLiteral("Claude")));
    const QString log = QStringLiteral("MCPAccessLog");
    auto call = [&](bool saveNow) { auth.logAccess(QStringLiteral("Claude"), QStringLiteral("list_events"), 1, saveNow); };
    call(true);
    ASSERT_EQ(store.storedRows(log), 1);

    // A batch whose save fails is logged and taken back: a later save of
    // the user's edit does not fail on it, nor store it.
    store.failWrites(log, QStringLiteral("disk is full"));
    call(false);
    call(true);
    EXPECT_EQ(auth.waitingEntries(), 0);
    EXPECT_FALSE(store.context()->hasChanges());
    store.addEvent(QStringLiteral("Expo"), now);
    QString error;
    EXPECT_TRUE(store.context()->save(&error)) << error.toStdString();
    EXPECT_EQ(store.storedRows(log), 1);
    EXPECT_EQ(store.storedRows(QStringLiteral("Event")), 1);

    // A purge whose save fails deletes nothing and leaves nothing waiting;
    // the batch after it is stored once the store takes writes.
    now = now.addDays(31);
    call(false); // purges first: refused
    EXPECT_EQ(store.storedRows(log), 1);
    store.allowWrites(log);
    call(true);
    EXPECT_EQ(store.storedRows(log), 3);
    EXPECT_FALSE(store.context()->hasChanges());
    // An hour on, the purge runs again and deletes the expired entry.
    now = now.addSecs(MCPAuthManager::purgeIntervalSeconds);
    call(true);
    EXPECT_EQ(store.storedRows(log), 3);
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
    EXPECT_EQ(auth.waitingEntries(), 1); // saved with its batch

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

TEST(MCPAuthManager, EntriesAreSavedInBatches)
{
    TempStore store;
    const QString log = QStringLiteral("MCPAccessLog");
    auto auth = std::make_unique<MCPAuthManager>(store.container());
    auth->authorizeClient(QStringLiteral("Claude"));
    auto call = [&](bool saveNow = false) {
        auth->logAccess(QStringLiteral("Claude"), QStringLiteral("list_events"), 1, saveNow);
    };

    // Read calls wait for their batch; the batch is saved without any further call.
    for (int i = 0; i < 3; ++i) call();
    EXPECT_EQ(store.storedRows(log), 0);
    EXPECT_EQ(store.context()->fetch<MCPAccessLog>().size(), 3); // seen before they are saved
    EXPECT_TRUE(spinUntil([&] { return store.storedRows(log) == 3; }, 3000));
    EXPECT_EQ(auth->waitingEntries(), 0);

    // A full batch is saved at once, in the call that fills it.
    for (int i = 0; i < MCPAuthManager::batchSize - 1; ++i) call();
    EXPECT_EQ(store.storedRows(log), 3);
    call();
    EXPECT_EQ(store.storedRows(log), 3 + MCPAuthManager::batchSize);

    // A call saved at once takes the waiting entries with it.
    call();
    call(true);
    EXPECT_EQ(store.storedRows(log), 5 + MCPAuthManager::batchSize);

    // Any other save of the context does too, and the batch has nothing left.
    call();
    store.context()->save();
    EXPECT_EQ(store.storedRows(log), 6 + MCPAuthManager::batchSize);
    EXPECT_EQ(auth->waitingEntries(), 0);

    // A manager that ends (the server stopping) saves what waits.
    call();
    auth.reset();
    EXPECT_EQ(store.storedRows(log), 7 + MCPAuthManager::batchSize);
    EXPECT_FALSE(store.context()->hasChanges());
}

TEST(MCPAuthManager, SavedEntriesLeaveMemoryAndThePurgeFindsThemInTheStore)
{
    TempStore store;
    const QString log = QStringLiteral("MCPAccessLog");
    QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00Z"), Qt::ISODate);
    MCPAuthManager auth(store.container());
    auth.setClock([&] { return now; });
    auth.authorizeClient(QStringLiteral("Claude"));
    auto call = [&](bool saveNow = false) {
        auth.logAccess(QStringLiteral("Claude"), QStringLiteral("list_events"), 1, saveNow);
    };

    call(true);
    ModelContext* context = store.context();
    ASSERT_TRUE(spinUntil([&] { return !context->hasChanges(); }));
    QCoreApplication::processEvents();
    const qint64 objects = context->objectCount();

    // Five full batches: saved, and no entry stays as an object.
    for (int i = 0; i < 5 * MCPAuthManager::batchSize; ++i) call();
    EXPECT_EQ(store.storedRows(log), 1 + 5 * MCPAuthManager::batchSize);
    EXPECT_TRUE(spinUntil([&] { return context->objectCount() == objects; })) << context->objectCount() << " objects";
    EXPECT_EQ(context->fetchCount(FetchDescriptor<MCPAccessLog>{}), 1 + 5 * MCPAuthManager::batchSize);

    // Thirty-one days on, the purge deletes the released entries from the store.
    now = now.addDays(31);
    call(true);
    EXPECT_EQ(store.storedRows(log), 1);
}

// Runs in a child process of AnsweredWritesSurviveAKill: serves the store
// named by QM_KILL_TEST_STORE on a free loopback port, tells the port on
// standard output and serves until it is killed.
TEST(MCPAccessLogChild, DISABLED_ServeUntilKilled)
{
    const QString path = qEnvironmentVariable("QM_KILL_TEST_STORE");
    if (path.isEmpty()) GTEST_SKIP() << "only run by AnsweredWritesSurviveAKill";
    setKeychainBackend(makeMemoryKeychainBackend());
    QString error;
    auto container = makeContainer(path, &error);
    ASSERT_TRUE(container) << error.toStdString();
    MCPServer server(container.get(), 0);
    server.start();
    std::printf("PORT %u\n", unsigned(server.listeningPort()));
    std::fflush(stdout);
    QEventLoop().exec();
}

TEST(MCPAccessLog, AnsweredWritesSurviveAKill)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QuillmereMac.store"));
    QString contactId;
    {
        setKeychainBackend(makeMemoryKeychainBackend());
        QString error;
        auto container = makeContainer(path, &error);
        ASSERT_TRUE(container) << error.toStdString();
        auto* event = new Event(QUuid::createUuid(), QStringLiteral("Fair"), std::nullopt, std::nullopt, std::nullopt,
                                std::nullopt, QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc());
        container->mainContext()->insert(event);
        Contact::Fields f;
        f.id = QUuid::createUuid();
        f.event = event;
        f.firstName = QStringLiteral("Ada");
        container->mainContext()->insert(new Contact(f));
        ASSERT_TRUE(container->mainContext()->save());
        contactId = uuidText(f.id);
    }

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QM_KILL_TEST_STORE"), path);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                { QStringLiteral("--gtest_filter=MCPAccessLogChild.DISABLED_ServeUntilKilled"),
                  QStringLiteral("--gtest_also_run_disabled_tests") });
    ASSERT_TRUE(child.waitForStarted());
    QByteArray out;
    quint16 port = 0;
    ASSERT_TRUE(spinUntil([&] {
        child.waitForReadyRead(10);
        out += child.readAllStandardOutput();
        const qsizetype at = out.indexOf("PORT ");
        if (at >= 0 && out.indexOf('\n', at) > at) port = quint16(out.mid(at + 5, out.indexOf('\n', at) - at - 5).toUInt());
        return port != 0;
    }, 20000)) << out.toStdString();

    // One client: a read call (its entry waits for its batch), then a write.
    const QByteArray batch = R"([{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"Killer"}}},)"
                             R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_events"}},)"
                             R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"create_note","arguments":{"contact_id":")"
        + contactId.toUtf8() + R"(","text":"Call back on Monday"}}}])";
    const RawResponse answer = exchange(port, { postRequest(port, batch) });
    child.kill(); // SIGKILL, at once after the answer
    child.waitForFinished();
    ASSERT_EQ(answer.status(), 200) << answer.raw.toStdString();
    ASSERT_TRUE(answer.body.contains("noteId")) << answer.body.toStdString();

    EXPECT_EQ(storedRows(path, QStringLiteral("ContactNote")), 1);
    setKeychainBackend(makeMemoryKeychainBackend());
    QString error;
    auto reopened = makeContainer(path, &error);
    ASSERT_TRUE(reopened) << error.toStdString();
    QStringList methods;
    for (MCPAccessLog* e : reopened->mainContext()->fetch<MCPAccessLog>()) methods << e->method();
    methods.sort();
    EXPECT_EQ(methods, QStringList({ QStringLiteral("create_note"), QStringLiteral("list_events") }));
    const auto notes = reopened->mainContext()->fetch<ContactNote>();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0]->textContent(), std::optional<QString>(QStringLiteral("Call back on Monday")));
}

// The register of clients cannot be read while a known client comes back:
// taken away by another program for a while, or failing one read. A read
// that failed is no "no record": no second record is made, and the call is
// answered with SQLite's words, never told that the client is revoked.
TEST(MCPRouter, AClientWhoseRecordCannotBeReadIsNeitherRecordedAgainNorRefused)
{
    struct Case {
        const char* name;
        bool backAfterOneFailure; // the register comes back once a read of it has failed
    };
    const Case cases[] = { { "taken away for a while", false }, { "one read fails", true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempStore store;
        MCPRouter router(std::make_unique<MCPToolHandlers>(store.container()),
                         std::make_unique<MCPAuthManager>(store.container()));
        const QString table = QStringLiteral("MCPClientAuthorization");
        RouterClient first{ router };
        first.initialize(QStringLiteral("Claude"));
        ASSERT_EQ(store.storedRows(table), 1);
        ModelContext* context = store.context();
        context->dropUnusedValues();
        context->dropUnusedValues(); // the record's values are read from the store again

        bool away = true;
        auto giveBack = [&] {
            if (!std::exchange(away, false)) return;
            store.execOnAnotherConnection(QStringLiteral("ALTER TABLE \"%1Away\" RENAME TO \"%1\"").arg(table));
        };
        store.execOnAnotherConnection(QStringLiteral("ALTER TABLE \"%1\" RENAME TO \"%1Away\"").arg(table));
        QObject guard;
        if (c.backAfterOneFailure) QObject::connect(context, &ModelContext::readFailed, &guard, giveBack);

        const quint64 failedBefore = context->failedReads();
        RouterClient again{ router };
        again.initialize(QStringLiteral("Claude"));
        EXPECT_GT(context->failedReads(), failedBefore);
        const QString answer = again.call("list_events");
        EXPECT_FALSE(saysRevoked(answer)) << answer.toStdString();
        if (away) {
            EXPECT_TRUE(answeredError(answer)) << answer.toStdString();
            EXPECT_TRUE(answer.contains(QLatin1String("no such table"))) << answer.toStdString();
        } else {
            EXPECT_FALSE(answeredError(answer)) << answer.toStdString();
        }
        giveBack();
        const QString later = again.call("list_events");
        EXPECT_FALSE(answeredError(later)) << later.toStdString();
        EXPECT_EQ(store.storedRows(table), 1);
        router.authManager().flush();
        EXPECT_FALSE(context->hasChanges());
    }
}

// A new client comes while an import writes its rows apart: its calls are
// answered meanwhile, and logged under the record it gets once the rows are
// written. When that record's save then fails, the next call says so (never
// that the client is revoked) and records it again.
TEST(MCPRouter, ANewClientDuringAnImportIsServedAndRecordedOnceTheRowsAreWritten)
{
    struct Case {
        const char* name;
        bool recordFails; // the record cannot be written when the rows are
    };
    const Case cases[] = { { "recorded", false }, { "its record's save fails", true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempStore store;
        MCPRouter router(std::make_unique<MCPToolHandlers>(store.container()),
                         std::make_unique<MCPAuthManager>(store.container()));
        const QString table = QStringLiteral("MCPClientAuthorization");
        const QString log = QStringLiteral("MCPAccessLog");
        ModelContext* context = store.context();
        if (c.recordFails) store.failWrites(table, QStringLiteral("disk is full"));
        auto writer = std::make_unique<BackgroundInsert>(context, eventMadeApart(20), BackgroundInsert::Start::Held);
        ASSERT_TRUE(context->isWritingApart());

        RouterClient zed{ router };
        zed.initialize(QStringLiteral("Zed"));
        for (int i = 0; i < 2; ++i) {
            const QString answer = zed.call("list_events");
            EXPECT_FALSE(answeredError(answer)) << answer.toStdString();
        }
        EXPECT_EQ(store.storedRows(table), 0);

        writer->release();
        EXPECT_EQ(writer->finish(), BackgroundInsert::Outcome::Stored);
        // The record's change runs once the save put off behind the rows has
        // run (another save, the log's batch, may come first).
        EXPECT_TRUE(spinUntil([&] {
            const bool recordTold = c.recordFails ? !router.authManager().isClientAuthorized(QStringLiteral("Zed"))
                                                  : store.storedRows(table) == 1;
            return recordTold && store.storedRows(log) == 2 && !context->hasChanges();
        }));
        EXPECT_EQ(store.storedRows(table), c.recordFails ? 0 : 1);
        if (c.recordFails) {
            const QString answer = zed.call("list_events");
            EXPECT_TRUE(answeredError(answer)) << answer.toStdString();
            EXPECT_FALSE(saysRevoked(answer)) << answer.toStdString();
            EXPECT_TRUE(answer.contains(QLatin1String("disk is full"))) << answer.toStdString();
            store.allowWrites(table);
        }
        const QString answer = zed.call("list_events");
        EXPECT_FALSE(answeredError(answer)) << answer.toStdString();
        ASSERT_EQ(store.storedRows(table), 1);
        // Every call is logged under the client's one record.
        router.authManager().flush();
        const QUuid id = recordOf(store, QStringLiteral("Zed"))->id();
        const QList<MCPAccessLog*> entries = context->fetch<MCPAccessLog>();
        EXPECT_EQ(entries.size(), 3);
        for (MCPAccessLog* e : entries) EXPECT_EQ(e->clientID(), id);
    }
}
