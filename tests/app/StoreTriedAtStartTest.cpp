// Start-up's question about a store it cannot open answers all the time,
// during the tries it makes by itself too: a store that another program
// holds (a real sqlite3 shell in exclusive locking mode) is asked about at
// once, with no wait for the lock on this thread, and opens with nobody
// pressing anything once the shell lets go; a try whose read does not answer
// (a network mount that hangs) leaves the question answering, and Quit or a
// quit signal given then ends the start once the try is over, with nothing
// opened; a quit signal while the question waits stops the next try; and
// the walk of a store noted damaged covers the question from its start.
#include "StoreDamageFixture.h"
#include "StoreQuestionWatch.h"
#include "TestWait.h"
#include "app/QuillmereMacApp.h"
#include "app/SignalQuit.h"
#include "app/StoreCheckProgress.h"
#include "app/StoreOpeningQuestion.h"
#include "app/StoreProblemDialog.h"
#include "app/StoreRecovery.h"
#include "model/Event.h"
#include "platform/store/ModelContext.h"
#include "support/DamagedPage.h"
#include "support/DamagedStore.h"
#include "support/FaultyVfs.h"
#include "support/StoreStates.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>

using namespace qm;

namespace {

struct TriedAtStart : test::AppOverAStore {
    test::FaultyVfs vfs; // before any connection to the store opens
    QByteArray bytes;    // the store as written
    static constexpr StoreOpeningQuestion::Intervals quickly{ 5, 20 };
    static constexpr const char* storeName = "/QuillmereMac.store";

    QString store() const { return dir.filePath(QStringLiteral("QuillmereMac.store")); }

    // A closed store of one event with some hundred contacts.
    void writeStore()
    {
        ASSERT_EQ(test::writeStoreWithContacts(store(), 300), QString());
        bytes = test::fileHash(store());
    }
    // The events stored, read by the container that opened.
    static int events(const ModelContainer& container) { return int(container.mainContext()->fetch<Event>().size()); }
};

// Another program holds the store for a while: every attempt says so at
// once (SQLite's busy handler never waits on this thread), and the start
// opens by itself once it lets go, or ends as the user quits meanwhile, the
// store as it was.
TEST_F(TriedAtStart, AStoreHeldElsewhereIsAskedAboutWithoutWaitingAndOpensOnceLetGo)
{
    if (!test::StoreHolder::available()) GTEST_SKIP() << "sqlite3 is not installed";
    const struct {
        const char* name;
        bool quit; // quits while it is held; else the holder lets go
    } cases[] = { { "let go", false }, { "quit meanwhile", true } };
    writeStore();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::StoreHolder holder;
        ASSERT_TRUE(holder.hold(store()));
        const QByteArray held = test::fileHash(store());
        StoreOpeningQuestion question(quickly);
        QList<StoreRecovery::Problem> asked;
        test::QuestionWatch watch;
        // Once asked a third time, after two tries by itself.
        watch.act = [&](StoreProblemDialog* shown) {
            if (asked.size() < 3) return;
            if (c.quit) shown->quitButton()->click();
            else holder.release();
        };
        std::unique_ptr<ModelContainer> container = test::openAsking(store(), question, asked, &settings->store());
        watch.timer.stop();
        EXPECT_FALSE(watch.gaveUp);
        EXPECT_EQ(vfs.sleepsOnItsThread(), 0);
        EXPECT_EQ(asked.size(), 3);
        for (const StoreRecovery::Problem& p : asked) {
            EXPECT_TRUE(p.reason.contains(QLatin1String("in use by another program"))) << p.reason.toStdString();
            EXPECT_TRUE(p.triesAgainBySelf);
        }
        if (c.quit) {
            EXPECT_EQ(container, nullptr);
            holder.release();
            EXPECT_EQ(test::fileHash(store()), held);
        } else {
            ASSERT_TRUE(container);
            EXPECT_EQ(events(*container), 1);
        }
    }
}

// A try by itself whose read of the store does not answer: the question
// answers meanwhile, and its Quit, or a quit signal, ends the start once the
// read is over, with nothing opened and the file as it was.
TEST_F(TriedAtStart, TheQuestionAnswersWhileATryWaitsOnTheDiskAndTheStartEndsOnceItIsOver)
{
    const struct {
        const char* name;
        bool signal; // a SIGTERM; else Quit pressed
    } cases[] = { { "Quit pressed", false }, { "SIGTERM", true } };
    writeStore();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The signal's own default, whatever this test runs under; put back after.
        struct sigaction previous = {};
        ASSERT_EQ(::sigaction(SIGTERM, nullptr, &previous), 0);
        ::signal(SIGTERM, SIG_DFL);
        std::optional<SignalQuit> quitSignals;
        quitSignals.emplace();
        bool signalTakenWhileHeld = false;
        QObject::connect(&*quitSignals, &SignalQuit::quitRequested,
                         [&](int) { signalTakenWhileHeld = vfs.heldReads() > 0; });

        vfs.makeUnreadable(storeName, 0, 4096, ESTALE);
        bool holding = false, answered = false, answeredWhileHeld = false;
        test::QuestionWatch watch;
        // Looks on with the question shown or not: once answered, it is gone.
        QObject::connect(&watch.timer, &QTimer::timeout, [&] {
            if (!answered && holding && vfs.heldReads() > 0) {
                answered = true;
                if (c.signal) {
                    ::raise(SIGTERM);
                } else {
                    StoreProblemDialog* shown = test::QuestionWatch::visibleQuestion();
                    if (shown) shown->quitButton()->click();
                    answeredWhileHeld = shown && !shown->isVisible() && vfs.heldReads() > 0;
                }
            }
            if (answered && (!c.signal || signalTakenWhileHeld)) vfs.letReadsGo();
        });
        watch.act = [&](StoreProblemDialog*) {
            if (holding) return;
            // The next try's first read of the store waits.
            vfs.readsAgain();
            vfs.holdReads(storeName, 0, 4096);
            holding = true;
        };
        std::unique_ptr<ModelContainer> container =
            QuillmereMacApp::openStore(store(), {}, &settings->store(), quickly);
        watch.timer.stop();
        vfs.letReadsGo();
        EXPECT_FALSE(watch.gaveUp);
        EXPECT_TRUE(answered);
        EXPECT_TRUE(c.signal ? signalTakenWhileHeld : answeredWhileHeld);
        EXPECT_EQ(container, nullptr);
        EXPECT_EQ(test::fileHash(store()), bytes);
        quitSignals.reset();
        ::sigaction(SIGTERM, &previous, nullptr);
    }
}

// A quit signal that comes while the question waits: no try more, not even
// the one already due.
TEST_F(TriedAtStart, AQuitSignalWhileTheQuestionWaitsStopsTheNextTry)
{
    writeStore();
    vfs.makeUnreadable(storeName, 0, 4096, ESTALE);
    struct sigaction previous = {};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &previous), 0);
    ::signal(SIGTERM, SIG_DFL);
    std::optional<SignalQuit> quitSignals;
    quitSignals.emplace();
    int readsAtSignal = -1;
    test::QuestionWatch watch;
    watch.act = [&](StoreProblemDialog*) {
        if (readsAtSignal >= 0) return;
        readsAtSignal = vfs.unreadableReads();
        ::raise(SIGTERM);
    };
    std::unique_ptr<ModelContainer> container = QuillmereMacApp::openStore(store(), {}, &settings->store(), quickly);
    watch.timer.stop();
    EXPECT_FALSE(watch.gaveUp);
    EXPECT_EQ(container, nullptr);
    ASSERT_GT(readsAtSignal, 0);
    EXPECT_EQ(vfs.unreadableReads(), readsAtSignal) << "the store was tried after the signal";
    quitSignals.reset();
    ::sigaction(SIGTERM, &previous, nullptr);
}

// A try by itself that finds a store noted damaged walks it, the walk's
// window above the question from the walk's start; a Quit that reaches the
// question all the same stops the walk: nothing opens, and the note stays
// for the next start.
TEST_F(TriedAtStart, TheWalkOfAStoreNotedDamagedCoversTheQuestionFromItsStart)
{
    writeStore();
    const test::StorePage middle = test::middleLeafPage(store());
    ASSERT_TRUE(middle.found());
    ASSERT_EQ(StoreRecovery::rememberDamage(store(), QStringLiteral("found damaged in a test")),
              StoreRecovery::Noted::BesideStore);
    const QByteArray note = test::fileHash(StoreRecovery::damageNotePath(store()));
    vfs.makeUnreadable(storeName, 0, 4096, ESTALE);
    bool holding = false, quitGiven = false, covered = false;
    test::QuestionWatch watch;
    watch.act = [&](StoreProblemDialog* question) {
        if (!holding) {
            // The next try reads the store; its walk waits at a page in the middle.
            vfs.readsAgain();
            vfs.holdReads(storeName, middle.offset(), middle.size);
            holding = true;
        } else if (!quitGiven && vfs.heldReads() > 0) {
            auto* walk = qobject_cast<StoreCheckProgress*>(QApplication::activeModalWidget());
            covered = walk && walk->isVisible();
            question->quitButton()->click();
            quitGiven = true;
            vfs.letReadsGo();
        }
    };
    std::unique_ptr<ModelContainer> container = QuillmereMacApp::openStore(store(), {}, &settings->store(), quickly);
    watch.timer.stop();
    vfs.letReadsGo();
    EXPECT_FALSE(watch.gaveUp);
    ASSERT_TRUE(quitGiven);
    EXPECT_TRUE(covered);
    EXPECT_EQ(container, nullptr);
    EXPECT_EQ(test::fileHash(StoreRecovery::damageNotePath(store())), note);
    EXPECT_EQ(test::fileHash(store()), bytes);
}

} // namespace
