// MCP tool calls while a damaged store stays open (the damage question
// waiting): the store of 20,000 contacts in 20 events has 4 leaf pages of its
// contacts' table overwritten, and a first call has met the damage. Each
// benchmark makes 20,000 calls of one tool through the router (authorization,
// the tool, the access log), on the damaged store and on the same store
// sound, and reports the mean time of a call over the first and the last
// 2,000 calls, the growth of resident memory, and how many record objects
// and unsaved changes the context gained.
#include "ProcessMemory.h"
#include "SampleContacts.h"
#include "platform/FailedReadStores.h"

#include "mcp/MCPAuthManager.h"
#include "mcp/MCPRouter.h"
#include "mcp/MCPToolHandlers.h"
#include "model/Schema.h"
#include "platform/Keychain.h"
#include "platform/UuidText.h"
#include "platform/json/JSONValue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <map>

namespace {

constexpr int calls = 20'000;
constexpr int window = 2'000;

// The sound sample store, written once; each run works on a copy.
const QString& sampleStore()
{
    static std::unique_ptr<::bench::SampleStore> sample;
    static QString path;
    if (!sample) {
        qm::setKeychainBackend(qm::makeMemoryKeychainBackend());
        sample = ::bench::makeSampleStore(20, 20'000, 0, 0);
        path = sample->container->path();
        sample->container.reset(); // only the file stays
    }
    return path;
}

// Overwrites count leaf pages of the contacts' table, spread over its middle.
bool damageContacts(const QString& path, int count)
{
    for (int i = 0; i < count; ++i) {
        const QByteArray offset = QByteArray::number(2 + i * 3);
        const QByteArray query = "SELECT pageno FROM dbstat WHERE name = 'Contact' AND pagetype = 'leaf' ORDER BY path"
                                 " LIMIT 1 OFFSET (SELECT count(*) / " + offset + " FROM dbstat WHERE name = 'Contact' AND"
                                 " pagetype = 'leaf')";
        if (qm::test::damagePageFoundBy(path, query) <= 2) return false;
    }
    return true;
}

qm::JSONRPCRequest request(const QString& json)
{
    const std::optional<qm::JSONValue> value = qm::JSONValue::fromJson(json.toUtf8());
    std::optional<qm::JSONRPCRequest> parsed = value ? qm::JSONRPCRequest::fromJSONValue(*value) : std::nullopt;
    if (!parsed) qFatal("not a request: %s", qPrintable(json));
    return *parsed;
}

void toolCalls(benchmark::State& state, const QString& tool, bool damaged)
{
    qm::setKeychainBackend(qm::makeMemoryKeychainBackend());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QuillmereMac.store"));
    if (!QFile::copy(sampleStore(), path) || (damaged && !damageContacts(path, 4))) {
        state.SkipWithError("the store could not be prepared");
        return;
    }
    QString error;
    std::unique_ptr<qm::ModelContainer> container = qm::makeContainer(path, &error);
    if (!container) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    qm::ModelContext* context = container->mainContext();
    context->setAutosaveInterval(0);
    qm::MCPRouter router(std::make_unique<qm::MCPToolHandlers>(container.get()),
                         std::make_unique<qm::MCPAuthManager>(container.get()));
    const QUuid connection = QUuid::createUuid();
    router.handleRequest(request(QStringLiteral(
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"Bench"}}})")), connection);
    const QList<Event*> events = context->fetch<Event>();
    const QList<Contact*> some = context->fetch<Contact>(qm::FetchDescriptor<Contact>{ {}, {}, 1, {} });
    if (events.isEmpty()) {
        state.SkipWithError("no events");
        return;
    }
    // Every page of the contacts of an event: meets the damage (when there is one).
    for (Event* e : events)
        router.handleRequest(request(QStringLiteral(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_contacts","arguments":{"event_id":"%1","limit":500,"offset":500}}})")
                                         .arg(qm::uuidText(e->id()))),
                             connection);
    if (context->isStoreDamaged() != damaged) {
        state.SkipWithError(damaged ? "the damage was not met" : "the sound store was found damaged");
        return;
    }
    const QString contactId = some.isEmpty() ? qm::uuidText(QUuid::createUuid()) : qm::uuidText(some.first()->id());
    const QString arguments = tool == QLatin1String("create_note")
        ? QStringLiteral(R"({"contact_id":"%1","text":"Call back next week"})").arg(contactId)
        : QStringLiteral("{}");
    const qm::JSONRPCRequest call = request(
        QStringLiteral(R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"%1","arguments":%2}})").arg(tool, arguments));

    ::bench::resetPeak();
    const double rssBefore = ::bench::residentMB();
    const qint64 objectsBefore = context->objectCount();
    std::vector<double> micros;
    micros.reserve(calls);
    int errors = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        const auto answer = router.handleRequest(call, connection);
        micros.push_back(double(timer.nsecsElapsed()) / 1000.0);
        if (answer && answer->result && answer->result->toJson().value_or(QByteArray()).contains("\"isError\":true")) ++errors;
        // The event loop turns between calls, as in the application (saved
        // log entries leave memory there), untimed.
        if (micros.size() % 100 == 0) QCoreApplication::processEvents();
    }
    auto mean = [&](size_t from) {
        double sum = 0;
        for (size_t i = from; i < from + window && i < micros.size(); ++i) sum += micros[i];
        return sum / window;
    };
    state.counters["first_us"] = mean(0);
    state.counters["last_us"] = mean(micros.size() - window);
    state.counters["rss_growth_MB"] = ::bench::residentMB() - rssBefore;
    state.counters["objects_gained"] = double(context->objectCount() - objectsBefore);
    state.counters["pending_changes"] = context->hasChanges() ? 1 : 0;
    state.counters["errors"] = errors;
}

void BM_DamagedCreateNote(benchmark::State& state) { toolCalls(state, QStringLiteral("create_note"), true); }
void BM_SoundCreateNote(benchmark::State& state) { toolCalls(state, QStringLiteral("create_note"), false); }
void BM_DamagedListEvents(benchmark::State& state) { toolCalls(state, QStringLiteral("list_events"), true); }
void BM_SoundListEvents(benchmark::State& state) { toolCalls(state, QStringLiteral("list_events"), false); }

} // namespace

BENCHMARK(BM_DamagedCreateNote)->Iterations(calls)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoundCreateNote)->Iterations(calls)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DamagedListEvents)->Iterations(calls)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoundListEvents)->Iterations(calls)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
