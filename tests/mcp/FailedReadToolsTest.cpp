// Tools over a store whose reads fail part way: a call during which a read
// failed, or after which the store is found damaged, answers an error that
// names the damage, never a shorter list, zeroed figures or "not found"; on
// a damaged store calls are refused without anything piling up in memory.
// A write whose save committed is answered as saved all the same.
#include "McpTestSupport.h"
#include "platform/FailedReadStores.h"

#include "mcp/MCPAuthManager.h"
#include "mcp/MCPRouter.h"
#include "mcp/MCPToolHandlers.h"
#include "model/CaptureMedia.h"
#include "model/Contact.h"
#include "model/ContactNote.h"
#include "model/Event.h"
#include "model/Opportunity.h"
#include "model/Schema.h"
#include "platform/Keychain.h"
#include "platform/UuidText.h"
#include "platform/store/ModelContext.h"
#include "platform/store/StoredChange.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

// One store written for the whole suite (3,000 contacts in one event and a
// contact with a long summary), copied for each case before it is damaged.
struct ToolsOverFailedReads : ::testing::Test {
    static constexpr int contactCount = 3000;
    static inline QTemporaryDir* pristineDir = nullptr;
    static inline QUuid longSummary;
    static inline QUuid eventId;

    static QString pristine() { return pristineDir->filePath(QStringLiteral("QuillmereMac.store")); }
    static void SetUpTestSuite()
    {
        pristineDir = new QTemporaryDir;
        QString error;
        longSummary = writeStoreWithLongSummary(pristine(), contactCount, &error);
        ASSERT_FALSE(longSummary.isNull()) << error.toStdString();
        QStringList ids;
        ASSERT_TRUE(ClosedStoreReader(pristine()).column("SELECT id FROM \"Event\"", ids));
        ASSERT_EQ(ids.size(), 1);
        eventId = QUuid::fromString(ids.first());
    }
    static void TearDownTestSuite()
    {
        delete pristineDir;
        pristineDir = nullptr;
    }

    void SetUp() override { setKeychainBackend(makeMemoryKeychainBackend()); }
    void TearDown() override { setKeychainBackend(nullptr); }

    // A fresh copy of the store in its own folder.
    struct Copy {
        QTemporaryDir dir;
        QString store() const { return dir.filePath(QStringLiteral("QuillmereMac.store")); }
    };
    static std::unique_ptr<Copy> copy()
    {
        auto c = std::make_unique<Copy>();
        EXPECT_TRUE(QFile::copy(pristine(), c->store()));
        return c;
    }
    static std::unique_ptr<ModelContainer> open(const Copy& c)
    {
        QString error;
        std::unique_ptr<ModelContainer> container = makeContainer(c.store(), &error);
        EXPECT_TRUE(container) << error.toStdString();
        if (container) container->mainContext()->setAutosaveInterval(0);
        return container;
    }
};

QString uuidArgument(const QUuid& id) { return uuidText(id); }

TEST_F(ToolsOverFailedReads, ACallWhoseReadFailsAnswersTheErrorNeverAShortOrZeroedAnswer)
{
    struct Case {
        const char* name;
        // Damages the closed copy; returns an argument the call needs (or empty).
        QString (*damage)(const QString& store);
        const char* tool;
        const char* arguments; // %1: the event's id, %2: what damage returned
        const char* reason;    // SQLite's words, in the answer
    };
    const Case cases[] = {
        { "list_contacts past a damaged leaf of the contacts",
          [](const QString& s) { return damageMiddleLeafOf(s, Contact::entity().name) > 2 ? QStringLiteral("-") : QString(); },
          "list_contacts", R"({"event_id":"%1","offset":1500,"limit":500})", "malformed" },
        { "get_event_stats over a damaged leaf of the contacts",
          [](const QString& s) { return damageMiddleLeafOf(s, Contact::entity().name) > 2 ? QStringLiteral("-") : QString(); },
          "get_event_stats", R"({"event_id":"%1"})", "malformed" },
        { "get_contact of a contact behind a damaged page of the id index",
          [](const QString& s) {
              if (damageMiddleLeafOf(s, contactIdIndex()) <= 2) return QString();
              const QUuid victim = contactBehindDamagedIndex(s);
              return victim.isNull() ? QString() : uuidText(victim);
          },
          "get_contact", R"({"contact_id":"%2"})", "malformed" },
        { "get_contact whose long summary sits on a damaged page",
          [](const QString& s) {
              return damageMiddleOverflowOf(s, Contact::entity().name) > 2 ? uuidArgument(longSummary) : QString();
          },
          "get_contact", R"({"contact_id":"%2"})", "malformed" },
        { "list_contacts after another program took the contacts' table away",
          [](const QString&) { return QStringLiteral("renamed"); }, "list_contacts", R"({"event_id":"%1"})",
          "no such table" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Copy> files = copy();
        const QString found = c.damage(files->store());
        ASSERT_FALSE(found.isEmpty());
        std::unique_ptr<ModelContainer> container = open(*files);
        ASSERT_TRUE(container);
        ModelContext* context = container->mainContext();
        if (found == QLatin1String("renamed")) {
            // A read that fails with no damage: the table is gone by another connection.
            context->fetch<Event>(); // the event is known before
            execOnStore(files->store(), QStringLiteral("ALTER TABLE \"Contact\" RENAME TO \"ContactGone\""));
        }
        MCPToolHandlers handlers(container.get());
        ASSERT_FALSE(context->isStoreDamaged()); // the call itself meets the failure
        const QString arguments = QString::fromLatin1(c.arguments)
                                      .replace(QLatin1String("%1"), uuidText(eventId))
                                      .replace(QLatin1String("%2"), found);
        const MCPToolCallResult answer = handlers.callTool(QString::fromLatin1(c.tool), parseJson(arguments));
        EXPECT_TRUE(answer.isError) << answer.text.left(300).toStdString();
        EXPECT_EQ(answer.count, 0);
        EXPECT_TRUE(answer.text.contains(QLatin1String(c.reason))) << answer.text.left(300).toStdString();
        EXPECT_FALSE(answer.text.contains(QLatin1String("not found"))) << answer.text.toStdString();
        EXPECT_TRUE(answer.text.startsWith(QLatin1String("{\"error\":"))) << answer.text.left(300).toStdString();
    }
}

TEST_F(ToolsOverFailedReads, OnADamagedStoreCallsAreRefusedAndNothingPilesUpInMemory)
{
    std::unique_ptr<Copy> files = copy();
    ASSERT_GT(damageMiddleLeafOf(files->store(), Contact::entity().name), 2);
    std::unique_ptr<ModelContainer> container = open(*files);
    ASSERT_TRUE(container);
    ModelContext* context = container->mainContext();
    MCPRouter router(std::make_unique<MCPToolHandlers>(container.get()), std::make_unique<MCPAuthManager>(container.get()));
    auto request = [](const QString& json) { return *JSONRPCRequest::fromJSONValue(parseJson(json)); };
    const QUuid connection = QUuid::createUuid();
    ASSERT_TRUE(router.handleRequest(request(QStringLiteral(
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"Claude"}}})")), connection)->result);
    auto call = [&](const QString& tool, const QString& arguments) {
        const auto answer = router.handleRequest(
            request(QStringLiteral(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"%1","arguments":%2}})")
                        .arg(tool, arguments)),
            connection);
        return answer && answer->result ? QString::fromUtf8(answer->result->toJson().value_or(QByteArray())) : QString();
    };
    // The first call that meets the damage says so.
    const QString met = call(QStringLiteral("list_contacts"), QStringLiteral(R"({"event_id":"%1","limit":500})").arg(uuidText(eventId)));
    EXPECT_TRUE(met.contains(QLatin1String("\"isError\":true"))) << met.left(300).toStdString();
    EXPECT_TRUE(met.contains(QLatin1String("malformed"))) << met.left(300).toStdString();
    ASSERT_TRUE(context->isStoreDamaged());
    const bool changesBefore = context->hasChanges();
    const qint64 objectsBefore = context->objectCount();

    // Reads and writes alike are refused with the damage named; no access
    // entry, note or authorization waits in memory for a save that cannot come.
    const QString tools[][2] = {
        { QStringLiteral("list_events"), QStringLiteral("{}") },
        { QStringLiteral("create_note"), QStringLiteral(R"({"contact_id":"%1","text":"Call back"})").arg(uuidText(longSummary)) },
        { QStringLiteral("get_contact"), QStringLiteral(R"({"contact_id":"%1"})").arg(uuidText(longSummary)) },
        { QStringLiteral("get_event_stats"), QStringLiteral(R"({"event_id":"%1"})").arg(uuidText(eventId)) },
    };
    for (int i = 0; i < 200; ++i) {
        const QString answer = call(tools[i % 4][0], tools[i % 4][1]);
        ASSERT_TRUE(answer.contains(QLatin1String("\"isError\":true"))) << answer.left(300).toStdString();
        ASSERT_TRUE(answer.contains(QLatin1String("malformed"))) << answer.left(300).toStdString();
        // A write says so in the words of every refused change.
        if (tools[i % 4][0] == QLatin1String("create_note")) {
            ASSERT_TRUE(answer.contains(QLatin1String("; nothing was saved"))) << answer.left(300).toStdString();
        }
    }
    // A client that arrives now is not recorded either.
    router.handleRequest(request(QStringLiteral(
        R"({"jsonrpc":"2.0","id":3,"method":"initialize","params":{"clientInfo":{"name":"Other"}}})")), QUuid::createUuid());
    EXPECT_EQ(context->hasChanges(), changesBefore);
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(context->objectCount(), objectsBefore);
    EXPECT_EQ(router.authManager().waitingEntries(), 0);
}

// A read of the store fails while an assistant's write is made (a view open
// on the store counts the captures as the note joins it, and another program
// has taken the captures' table away): the write is refused whole, nothing
// of it stored, and the answer is the read's error; asked again once the
// store reads, it is stored once. A read that fails only after the write's
// save committed (the view counts as the store tells it is saved) leaves the
// write stored: the answer says it is saved and names what could not be
// read, as an error would have the assistant write it again.
TEST(WritesWhileAReadFails, AWriteIsRefusedWholeWhenAReadFailsBeforeItsSaveAndAnsweredSavedAfter)
{
    struct Case {
        const char* name;
        bool afterSave; // the failing read runs as the store tells it is saved
    };
    for (const Case& c : { Case{ "during the write", false }, Case{ "after the save", true } }) {
        SCOPED_TRACE(c.name);
        TempStore store;
        Event* event = store.addEvent(QStringLiteral("Expo"), QDateTime::currentDateTimeUtc());
        Contact* contact = store.addContact(event, QStringLiteral("Ada"), QStringLiteral("Lovelace"), QStringLiteral("Engines"));
        QString error;
        ASSERT_TRUE(store.context()->save(&error)) << error.toStdString();
        MCPToolHandlers handlers(store.container());
        auto view = std::make_unique<QObject>();
        ModelContext* context = store.context();
        auto count = [context] { context->fetchCount<CaptureMedia>(); };
        if (c.afterSave) QObject::connect(context, &ModelContext::saved, view.get(), count);
        else QObject::connect(context, &ModelContext::recordInserted, view.get(), count);
        store.execOnAnotherConnection(QStringLiteral("ALTER TABLE \"CaptureMedia\" RENAME TO \"CaptureMediaAway\""));

        auto createNote = [&] {
            return handlers.callTool(QStringLiteral("create_note"),
                                     parseJson(QStringLiteral(R"({"contact_id":"%1","text":"Call back on Monday"})")
                                                   .arg(uuidText(contact->id()))));
        };
        const quint64 failedBefore = store.context()->failedReads();
        const MCPToolCallResult answer = createNote();
        EXPECT_GT(store.context()->failedReads(), failedBefore); // the read did fail during the call
        EXPECT_TRUE(answer.text.contains(QLatin1String("no such table"))) << answer.text.toStdString();
        EXPECT_FALSE(store.context()->hasChanges());
        if (c.afterSave) {
            EXPECT_FALSE(answer.isError) << answer.text.toStdString();
            EXPECT_EQ(answer.count, 1);
            EXPECT_TRUE(answer.text.contains(QLatin1String("\"success\":true"))) << answer.text.toStdString();
            EXPECT_TRUE(answer.text.contains(QLatin1String("\"warning\":"))) << answer.text.toStdString();
            EXPECT_EQ(store.storedRows(QStringLiteral("ContactNote")), 1);
            continue;
        }
        EXPECT_TRUE(answer.isError) << answer.text.toStdString();
        EXPECT_EQ(store.storedRows(QStringLiteral("ContactNote")), 0);
        // The store reads again: a save stores nothing of the refused write,
        // and the write asked again is stored once.
        store.execOnAnotherConnection(QStringLiteral("ALTER TABLE \"CaptureMediaAway\" RENAME TO \"CaptureMedia\""));
        contact->setTitle(QStringLiteral("Engineer"));
        ASSERT_TRUE(store.context()->save(&error)) << error.toStdString();
        EXPECT_EQ(store.storedRows(QStringLiteral("ContactNote")), 0);
        const MCPToolCallResult again = createNote();
        EXPECT_FALSE(again.isError) << again.text.toStdString();
        EXPECT_EQ(store.storedRows(QStringLiteral("ContactNote")), 1);
    }
}

// Each write tool while the table of what it writes cannot be read, until a
// read of it has failed (another program took it away and gives it back):
// the read fails inside the write's change, so nothing of the write is
// stored, not a meeting time taken for none and replaced by now, and the call
// answers the read's error; asked again, the write is stored once.
TEST(WritesWhileAReadFails, EachWriteToolRefusesAWriteWhoseReadFailedAndStoresItWhenAskedAgain)
{
    struct Case {
        const char* tool;
        const char* arguments; // %1: the contact's id, %2: the event's, %3: the opportunity's
        const char* table;     // taken away
        const char* stored;    // what is read of the store to compare
        const char* afterRetry;
    };
    const Case cases[] = {
        { "update_contact_status", R"({"contact_id":"%1","status":"met","rating":4})", "Contact",
          R"(SELECT status || ' ' || ifnull(metAt, 'none') || ' ' || ifnull(interactionRating, 'none') FROM "Contact")",
          "met 1767323400000 4" },
        { "update_opportunity", R"({"opportunity_id":"%3","title":"Rollout","value":9000})", "Opportunity",
          R"(SELECT title || ' ' || ifnull(value, 'none') FROM "Opportunity" ORDER BY Z_PK)", "Rollout 9000.0" },
        { "create_opportunity", R"({"event_id":"%2","title":"Rollout","company_name":"Engines"})", "Opportunity",
          R"(SELECT title || ' ' || ifnull(value, 'none') FROM "Opportunity" ORDER BY Z_PK)",
          "Pilot 500.0|Rollout none" },
        { "create_note", R"({"contact_id":"%1","text":"Call back on Monday"})", "ContactNote",
          R"(SELECT textContent FROM "ContactNote" ORDER BY Z_PK)", "Met at the booth|Call back on Monday" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        TempStore store;
        const QDateTime metAt = QDateTime::fromString(QStringLiteral("2026-01-02T03:10:00Z"), Qt::ISODate);
        Event* event = store.addEvent(QStringLiteral("Expo"), metAt);
        Contact* contact = store.addContact(event, QStringLiteral("Ada"), QStringLiteral("Lovelace"), QStringLiteral("Engines"));
        contact->setStatusValue(Contact::MeetingStatus::noShow);
        contact->setMetAt(metAt);
        auto* note = new ContactNote(QUuid::createUuid(), QUuid::createUuid(), contact, metAt, metAt,
                                     ContactNote::NoteType::text, QStringLiteral("Met at the booth"));
        store.context()->insert(note);
        auto* opportunity = new Opportunity(QStringLiteral("Pilot"), QStringLiteral("Engines"), event);
        opportunity->setValue(500.0);
        store.context()->insert(opportunity);
        QString error;
        ASSERT_TRUE(store.context()->save(&error)) << error.toStdString();
        MCPToolHandlers handlers(store.container());
        ModelContext* context = store.context();
        context->dropUnusedValues();
        context->dropUnusedValues(); // the records' values are read from the store again
        auto stored = [&] {
            QStringList rows;
            EXPECT_TRUE(readOnAnotherConnection(store.path(), c.stored, rows));
            return rows.join(u'|');
        };
        const QString before = stored();

        const QString table = QString::fromLatin1(c.table);
        store.execOnAnotherConnection(QStringLiteral("ALTER TABLE \"%1\" RENAME TO \"%1Away\"").arg(table));
        bool away = true;
        QObject watch;
        QObject::connect(context, &ModelContext::readFailed, &watch, [&] {
            if (!std::exchange(away, false))
                return;
            store.execOnAnotherConnection(QStringLiteral("ALTER TABLE \"%1Away\" RENAME TO \"%1\"").arg(table));
        });
        const QString arguments = QString::fromLatin1(c.arguments)
                                      .replace(QLatin1String("%1"), uuidText(contact->id()))
                                      .replace(QLatin1String("%2"), uuidText(event->id()))
                                      .replace(QLatin1String("%3"), uuidText(opportunity->id()));
        const MCPToolCallResult answer = handlers.callTool(QString::fromLatin1(c.tool), parseJson(arguments));
        ASSERT_FALSE(away); // a read did fail during the call
        EXPECT_TRUE(answer.isError) << answer.text.toStdString();
        EXPECT_TRUE(answer.text.contains(QLatin1String("no such table"))) << answer.text.toStdString();
        // Every write says it in the same words: why, and that nothing was saved.
        const JSONValue said = parseJson(answer.text);
        ASSERT_TRUE(said.member("error")) << answer.text.toStdString();
        EXPECT_EQ(*said.member("error")->asString(), refusal::unreadStore(context->lastReadError()));
        EXPECT_EQ(stored().toStdString(), before.toStdString());
        EXPECT_FALSE(context->hasChanges());

        const MCPToolCallResult again = handlers.callTool(QString::fromLatin1(c.tool), parseJson(arguments));
        EXPECT_FALSE(again.isError) << again.text.toStdString();
        EXPECT_FALSE(again.text.contains(QLatin1String("warning"))) << again.text.toStdString();
        EXPECT_EQ(stored().toStdString(), c.afterRetry);
    }
}

} // namespace

namespace {

// The register of clients cannot be read as a write comes in (another
// program took its table away): the call is not made, and the answer says
// why and that nothing was saved, in the words every refused change uses.
TEST(WritesWhileAReadFails, AWriteWhoseClientCannotBeLookedUpSaysNothingWasSaved)
{
    setKeychainBackend(makeMemoryKeychainBackend());
    TempStore store;
    Event* event = store.addEvent(QStringLiteral("Expo"), QDateTime::currentDateTimeUtc());
    Contact* contact = store.addContact(event, QStringLiteral("Ada"), QStringLiteral("Lovelace"), QStringLiteral("Engines"));
    QString error;
    ASSERT_TRUE(store.context()->save(&error)) << error.toStdString();
    MCPRouter router(std::make_unique<MCPToolHandlers>(store.container()), std::make_unique<MCPAuthManager>(store.container()));
    auto request = [](const QString& json) { return *JSONRPCRequest::fromJSONValue(parseJson(json)); };
    const QUuid connection = QUuid::createUuid();
    ASSERT_TRUE(router.handleRequest(request(QStringLiteral(
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"Claude"}}})")), connection)->result);
    ASSERT_TRUE(store.context()->save(&error)) << error.toStdString();
    store.context()->dropUnusedValues();
    store.context()->dropUnusedValues();
    store.execOnAnotherConnection(QStringLiteral("ALTER TABLE \"MCPClientAuthorization\" RENAME TO \"Away\""));

    const auto answer = router.handleRequest(
        request(QStringLiteral(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"create_note","arguments":{"contact_id":"%1","text":"Call back"}}})")
                    .arg(uuidText(contact->id()))),
        connection);
    ASSERT_TRUE(answer && answer->result);
    const JSONValue* content = answer->result->member(QStringLiteral("content"));
    ASSERT_TRUE(content && content->isArray());
    ASSERT_EQ(content->asArray()->size(), 1u);
    const JSONValue said = parseJson(*content->asArray()->front().member(QStringLiteral("text"))->asString());
    ASSERT_TRUE(said.member("error"));
    EXPECT_EQ(*said.member("error")->asString(),
              refusal::unreadStore(store.context()->lastReadError()) + QStringLiteral(", and the call was not made"));
    EXPECT_EQ(store.storedRows(QStringLiteral("ContactNote")), 0);
    setKeychainBackend(nullptr);
}

} // namespace
