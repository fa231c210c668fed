// A store that cannot be read at start (page 1, or every page, failing with
// ESTALE, as a network home not mounted yet does) is asked about, and the
// start tries again by itself while the question waits: once the store
// reads, with nobody pressing anything, the question goes, the window opens
// on the store and an assistant's list_events over loopback answers with
// every stored event. A fault that lasts leaves the question where it is,
// moves nothing and never calls the store damaged.
#include "StoreDamageFixture.h"
#include "StoreQuestionWatch.h"
#include "TestWait.h"
#include "McpTestSupport.h"
#include "app/MainWindow.h"
#include "app/QuillmereMacApp.h"
#include "app/RootSplitView.h"
#include "app/StoreOpeningQuestion.h"
#include "app/StoreProblemDialog.h"
#include "app/StoreRecovery.h"
#include "mcp/MCPServer.h"
#include "support/LoopbackMcpServer.h"
#include "model/Event.h"
#include "platform/UuidText.h"
#include "platform/store/ModelContext.h"
#include "platform/store/StoreHealth.h"
#include "support/DamagedStore.h"
#include "support/FaultyVfs.h"
#include "views/handles/StandalonePairingControl.h"
#include "views/main/EventSidebar.h"
#include "views/main/SidebarRow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <cerrno>
#include <gtest/gtest.h>

using namespace qm;

namespace {


struct UnreadableAtStart : test::AppOverAStore {
    test::FaultyVfs vfs; // before any connection to the store opens
    quint16 mcpPort = 0;
    QStringList eventIDs; // as the assistants see them
    QByteArray bytes;     // the store as written

    QString store() const { return dir.filePath(QStringLiteral("QuillmereMac.store")); }
    QStringList keptFiles() const
    {
        return QDir(dir.path()).entryList({ QStringLiteral("QuillmereMac.*-*.store") }, QDir::Files);
    }
    static constexpr StoreOpeningQuestion::Intervals quickly{ 5, 20 };

    // A store of three events, one with contacts, every change in the file.
    void writeStore()
    {
        ASSERT_EQ(test::writeStoreWithContacts(store(), 300), QString());
        QString error;
        std::unique_ptr<ModelContainer> container = makeContainer(store(), &error);
        ASSERT_TRUE(container) << error.toStdString();
        ModelContext* context = container->mainContext();
        for (const char* name : { "Spring Fair", "Harbour Expo" })
            context->insert(new Event(QUuid::createUuid(), QString::fromLatin1(name), std::nullopt, std::nullopt,
                                      std::nullopt, QStringLiteral("Porto"), QDateTime::currentDateTimeUtc(),
                                      QDateTime::currentDateTimeUtc()));
        ASSERT_TRUE(context->save(&error)) << error.toStdString();
        for (Event* e : context->fetch<Event>()) eventIDs << uuidText(e->id());
        container.reset();
        ASSERT_EQ(eventIDs.size(), 3);
        eventIDs.sort();
        bytes = test::fileHash(store());
    }

    // The application on the opened store, the MCP server switched on.
    void start(std::unique_ptr<ModelContainer> container)
    {
        settings->setMcpServerEnabled(true);
        QuillmereMacApp::Parts parts;
        parts.settings = settings.get();
        parts.pairing = std::make_unique<StandalonePairingControl>();
        parts.container = std::move(container);
        parts.mcpFactory = [this]() -> std::unique_ptr<McpServerHandle> {
            return std::make_unique<test::LoopbackMcpServer>(&app->container(), &mcpPort);
        };
        app = std::make_unique<QuillmereMacApp>(std::move(parts));
        ASSERT_TRUE(app->showMainWindow());
    }

    // The events an assistant's list_events is answered with, by id.
    QStringList listedByMcp()
    {
        using namespace qm::test;
        const RawResponse init = exchange(
            mcpPort, { postRequest(mcpPort, R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"Desk"}}})") });
        EXPECT_EQ(init.status(), 200);
        const RawResponse call = exchange(
            mcpPort, { postRequest(mcpPort, R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_events"}})",
                                   { "Mcp-Session-Id: " + init.header("Mcp-Session-Id") }) });
        EXPECT_EQ(call.status(), 200) << call.raw.toStdString();
        const JSONValue answer = call.json();
        const JSONValue* result = answer.member("result");
        if (!result || !result->member("content") || !result->member("content")->asArray()) return { call.raw };
        const JSONValue rows = parseJson(
            result->member("content")->asArray()->front().member("text")->asString().value_or(QString()));
        QStringList ids;
        if (!rows.asArray()) return { call.raw };
        for (const JSONValue& row : *rows.asArray())
            if (const JSONValue* id = row.member("id")) ids << id->asString().value_or(QString());
        ids.sort();
        return ids;
    }

    QStringList eventsInTheWindow() const
    {
        QStringList ids;
        for (SidebarRow* row : app->mainWindow()->root()->sidebar()->rows())
            if (row->content().kind != SidebarRow::Kind::Portfolio) ids << uuidText(row->content().eventID);
        ids.sort();
        return ids;
    }
};

// Nobody presses anything: the question waits, tries by itself meet the
// fault again, and once the store reads the question goes and the start
// goes on.
TEST_F(UnreadableAtStart, OnceTheStoreReadsTheQuestionGoesAndTheWindowAndTheAssistantsGetTheStore)
{
    writeStore();
    const struct {
        const char* name;
        bool everyPage; // else page 1 alone
    } cases[] = {
        { "page 1 unreadable", false },
        { "every page unreadable", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app.reset();
        mcpPort = 0;
        const qint64 length = c.everyPage ? QFileInfo(store()).size() : 4096;
        vfs.makeUnreadable("/QuillmereMac.store", 0, length, ESTALE);

        test::QuestionWatch watch;
        int readsWhenAsked = -1;
        watch.act = [&](StoreProblemDialog*) {
            if (readsWhenAsked < 0) readsWhenAsked = vfs.unreadableReads();
            // A try by itself met the fault again while the question
            // stayed; then the store reads again.
            if (vfs.unreadableReads() > readsWhenAsked) vfs.readsAgain();
        };
        std::unique_ptr<ModelContainer> container =
            QuillmereMacApp::openStore(store(), {}, &settings->store(), quickly);
        watch.timer.stop();
        ASSERT_FALSE(watch.gaveUp) << "the start did not get on by itself";
        ASSERT_TRUE(container);

        // One question, shown until then, with its buttons, saying it tries again.
        EXPECT_EQ(watch.shown, 1);
        EXPECT_TRUE(watch.offeredTryAgain);
        EXPECT_FALSE(watch.offeredStartEmpty);
        EXPECT_TRUE(watch.firstText.contains(QLatin1String("Quillmere tries again by itself.")))
            << watch.firstText.toStdString();
        EXPECT_FALSE(watch.firstText.contains(QLatin1String("damaged"))) << watch.firstText.toStdString();
        // Gone now, closed as the opening returned.
        for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<StoreProblemDialog*>(w), nullptr);

        // The window on the store, and the assistants answered over loopback.
        start(std::move(container));
        EXPECT_TRUE(qmtest::waitUntil([&] { return eventsInTheWindow() == eventIDs; }))
            << eventsInTheWindow().join(' ').toStdString();
        ASSERT_TRUE(qmtest::waitUntil([&] { return mcpPort != 0; }, 10'000));
        EXPECT_EQ(listedByMcp(), eventIDs);

        // Never called damaged, nothing moved.
        EXPECT_FALSE(app->container().mainContext()->storeHealth()->isDamaged());
        EXPECT_FALSE(QFileInfo::exists(StoreRecovery::damageNotePath(store())));
        EXPECT_TRUE(keptFiles().isEmpty()) << keptFiles().join(' ').toStdString();
    }
}

// The fault lasts: the same question stays, tried again by itself again and
// again, on an interval that doubles from the first up to the longest, until
// the user quits; the file is as it was, and never called damaged.
TEST_F(UnreadableAtStart, AFaultThatLastsLeavesTheQuestionAndMovesNothing)
{
    writeStore();
    vfs.makeUnreadable("/QuillmereMac.store", 0, 4096, ESTALE);
    StoreOpeningQuestion question(quickly);
    QList<StoreRecovery::Problem> asked;
    test::QuestionWatch watch;
    watch.act = [&](StoreProblemDialog* shown) {
        if (question.triesBySelf() >= 4) shown->quitButton()->click();
    };
    std::unique_ptr<ModelContainer> container = test::openAsking(store(), question, asked, &settings->store());
    watch.timer.stop();
    EXPECT_FALSE(watch.gaveUp) << "not tried again by itself";
    EXPECT_EQ(container, nullptr);
    EXPECT_GE(question.triesBySelf(), 4);
    EXPECT_EQ(watch.shown, 1); // the same question all along
    EXPECT_EQ(question.dialog(), nullptr);
    ASSERT_EQ(asked.size(), question.triesBySelf() + 1);
    for (const StoreRecovery::Problem& p : asked) {
        EXPECT_EQ(p.verdict, StoreCheck::Verdict::Unavailable) << p.reason.toStdString();
        EXPECT_TRUE(p.triesAgainBySelf);
        EXPECT_FALSE(p.canStartEmpty);
    }
    EXPECT_EQ(test::fileHash(store()), bytes);
    EXPECT_TRUE(keptFiles().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(StoreRecovery::damageNotePath(store())));

    // After 5 ms, 10, 20, then 20 each time; by default after 1 s, doubling up to 8.
    const std::vector<int>& intervals = question.intervalsBySelf();
    ASSERT_EQ(int(intervals.size()), question.triesBySelf());
    EXPECT_EQ(std::vector<int>(intervals.begin(), intervals.begin() + 4), (std::vector<int>{ 5, 10, 20, 20 }));
    for (size_t i = 4; i < intervals.size(); ++i) EXPECT_EQ(intervals[i], 20) << i;
    EXPECT_EQ(StoreOpeningQuestion::Intervals{}.firstMsec, 1000);
    EXPECT_EQ(StoreOpeningQuestion::Intervals{}.maxMsec, 8000);
}

// What is tried again by itself: a store that may be sound and cannot be
// read or used now, never one found damaged or of another format, nor one
// noted damaged whose walk could not read it.
TEST(StoreOpeningQuestion, OnlyAStoreThatMayBeSoundIsTriedAgainByItself)
{
    StoreCheck check;
    check.reason = QStringLiteral("disk I/O error");
    const struct {
        StoreCheck::Verdict verdict;
        bool bySelf;
    } cases[] = {
        { StoreCheck::Verdict::Unavailable, true },
        { StoreCheck::Verdict::Damaged, false },
        { StoreCheck::Verdict::OtherFormat, false },
    };
    for (const auto& c : cases) {
        check.verdict = c.verdict;
        const StoreRecovery::Problem p = StoreRecovery::problemFor(QStringLiteral("/nowhere/QuillmereMac.store"), check);
        EXPECT_EQ(p.triesAgainBySelf, c.bySelf) << p.reason.toStdString();
        EXPECT_EQ(StoreProblemDialog::describe(p, StoreProblemDialog::Occasion::Opening)
                      .contains(QLatin1String("tries again by itself")),
                  c.bySelf);
    }
}

// A damaged store's question waits for the user alone: nothing is tried
// while it shows, and its answer is taken as given.
TEST(StoreOpeningQuestion, ADamagedStoreIsAskedWithoutTryingByItself)
{
    StoreRecovery::Problem damaged;
    damaged.storePath = QStringLiteral("/nowhere/QuillmereMac.store");
    damaged.reason = QStringLiteral("The file is damaged (database disk image is malformed).");
    damaged.keptPath = QStringLiteral("/nowhere/QuillmereMac.damaged-2026-12-17-030000.store");
    StoreOpeningQuestion question({ 1, 1 });
    int turns = 0;
    QTimer answer;
    answer.setInterval(2);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        StoreProblemDialog* shown = test::QuestionWatch::visibleQuestion();
        // Many times the interval passes with the question shown.
        if (shown && ++turns == 50) shown->quitButton()->click();
    });
    answer.start();
    EXPECT_EQ(question.ask(damaged), StoreRecovery::Choice::Quit);
    EXPECT_EQ(question.triesBySelf(), 0);
    EXPECT_GE(turns, 50);
}

} // namespace
