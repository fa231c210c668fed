// Quit, or any quit signal (SIGTERM, SIGINT, SIGHUP), given while a try of
// the start waits on the disk, in the look at the store or in its opening:
// the start ends once that step is over, with no step more run, no
// connection to the store left open, no window shown, and the file as it
// was. The step waits on a read that does not answer (a network mount that
// hangs) until the quit has been taken up.
#include "StoreDamageFixture.h"
#include "StoreQuestionWatch.h"
#include "app/QuillmereMacApp.h"
#include "app/SignalQuit.h"
#include "app/StoreOpeningQuestion.h"
#include "app/StoreProblemDialog.h"
#include "support/FaultyVfs.h"
#include "support/StoreStates.h"

#include <QAbstractButton>
#include <QApplication>
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>

using namespace qm;

namespace {

struct QuitDuringATry : test::AppOverAStore {
    test::FaultyVfs vfs; // before any connection to the store opens
    static constexpr StoreOpeningQuestion::Intervals quickly{ 5, 20 };
    static constexpr const char* storeName = "/QuillmereMac.store";

    QString store() const { return dir.filePath(QStringLiteral("QuillmereMac.store")); }
};

enum class Step { Look, Opening };

TEST_F(QuitDuringATry, EndsTheStartOnceTheStepIsOverWithNothingMoreRunAndNothingLeftOpen)
{
    const struct {
        const char* name;
        Step step;  // the step whose read waits
        int signal; // 0: Quit pressed
    } cases[] = {
        { "Quit in the look", Step::Look, 0 },
        { "SIGINT in the look", Step::Look, SIGINT },
        { "SIGHUP in the look", Step::Look, SIGHUP },
        { "Quit in the opening", Step::Opening, 0 },
        { "SIGTERM in the opening", Step::Opening, SIGTERM },
        { "SIGINT in the opening", Step::Opening, SIGINT },
        { "SIGHUP in the opening", Step::Opening, SIGHUP },
    };
    ASSERT_EQ(test::writeStoreWithContacts(store(), 300), QString());
    const QByteArray bytes = test::fileHash(store());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(vfs.openDatabaseFiles(), 0);
        // The signal's own default, whatever this test runs under; put back after.
        struct sigaction previous = {};
        if (c.signal) {
            ASSERT_EQ(::sigaction(c.signal, nullptr, &previous), 0);
            ::signal(c.signal, SIG_DFL);
        }
        std::optional<SignalQuit> quitSignals;
        quitSignals.emplace();
        bool signalTaken = false;
        QObject::connect(&*quitSignals, &SignalQuit::quitRequested, [&](int) { signalTaken = true; });

        // The first try cannot read the store: the question shows, and the
        // next try by itself waits on the disk in the step of the case.
        vfs.makeUnreadable(storeName, 0, 4096, ESTALE);
        bool holding = false, answered = false;
        int opensAtQuit = -1;
        test::QuestionWatch watch;
        QObject::connect(&watch.timer, &QTimer::timeout, [&] {
            if (!answered && holding && vfs.heldReads() > 0) {
                answered = true;
                opensAtQuit = vfs.databaseOpens();
                if (c.signal) {
                    ::raise(c.signal);
                } else if (StoreProblemDialog* shown = test::QuestionWatch::visibleQuestion()) {
                    shown->quitButton()->click();
                }
            }
            if (answered && (!c.signal || signalTaken)) vfs.letReadsGo();
        });
        watch.act = [&](StoreProblemDialog*) {
            if (holding) return;
            vfs.readsAgain();
            // The look reads on a connection of its own that writes nothing;
            // the opening, on the store's own.
            if (c.step == Step::Look) vfs.holdReads(storeName, 0, 4096);
            else vfs.holdWritersReads(storeName, 0, 4096);
            holding = true;
        };
        std::unique_ptr<ModelContainer> container = QuillmereMacApp::openStore(store(), {}, &settings->store(), quickly);
        watch.timer.stop();
        vfs.letReadsGo();
        vfs.readsAgain();

        EXPECT_FALSE(watch.gaveUp);
        ASSERT_TRUE(answered);
        EXPECT_EQ(container, nullptr);
        // No step after the one under way: the look's quit opens nothing more.
        if (c.step == Step::Look) {
            EXPECT_EQ(vfs.databaseOpens(), opensAtQuit);
        }
        // What the step opened is closed again.
        EXPECT_EQ(vfs.openDatabaseFiles(), 0);
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_FALSE(w->isVisible()) << w->metaObject()->className() << " is shown";
        EXPECT_EQ(test::fileHash(store()), bytes);

        quitSignals.reset();
        if (c.signal) ::sigaction(c.signal, &previous, nullptr);
    }
}

} // namespace
