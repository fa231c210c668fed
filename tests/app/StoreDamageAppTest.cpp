// A store found damaged while the application runs (a page in the middle of
// its contacts, which opening does not read): the same question as at start
// is put to the user, and nothing more is written to the file, whether the
// user quits or starts again on an empty store with the file kept aside.
// Found while another question is open (a confirmation, the question about
// a failed save at the end), it is put to the user once that question is
// closed, from the application's own loop, and its answer decides.
#include "StoreDamageFixture.h"
#include "TestWait.h"
#include "app/MainWindow.h"
#include "app/OrderlyExit.h"
#include "app/QuillmereMacApp.h"
#include "app/StoreProblemDialog.h"
#include "app/StoreRecovery.h"
#include "model/Event.h"
#include "model/Schema.h"
#include "platform/AppSettings.h"
#include "platform/Keychain.h"
#include "platform/store/ModelContext.h"
#include "platform/store/StoreFile.h"
#include "platform/store/StoreHealth.h"
#include "views/kit/ContextMenu.h"
#include "views/main/Confirmation.h"
#include "views/main/EventSidebar.h"
#include "views/main/SidebarRow.h"
#include "app/RootSplitView.h"
#include "support/DamagedPage.h"
#include "support/DamagedStore.h"
#include "support/StorePlaces.h"
#include "views/handles/StandalonePairingControl.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>

using namespace qm;

namespace {

struct DamageFoundWhileRunning : test::AppOverAStore {
    std::optional<StoreRecovery::Problem> asked;
    int timesAsked = 0;
    int loopLevelWhenAsked = -1;
    bool questionOpenWhenAsked = false;
    QByteArray filesWhenAsked; // the store and its log as the user is asked
    StoreRecovery::Choice answer = StoreRecovery::Choice::Quit;
    bool ended = false;
    int relaunches = 0;
    bool realQuestion = false; // the application's own dialog, not the chooser below
    // What the user does while the chooser below is asked (after the counts are taken).
    std::function<void(const StoreRecovery::Problem&)> whileAsked;

    QString storeAt; // the store's path when not the plain file in dir
    QString store() const { return storeAt.isEmpty() ? dir.filePath(QStringLiteral("QuillmereMac.store")) : storeAt; }
    // The file and its log, which SQLite keeps beside the real file.
    QByteArray filesHash(const QString& path) const
    {
        const QString real = QFileInfo(path).canonicalFilePath();
        const QString file = real.isEmpty() ? path : real;
        return test::fileHash(file) + test::fileHash(file + QStringLiteral("-wal"));
    }

    // Where the damage is, and so what meets it first.
    struct Damage {
        const char* name;
        test::DamagedTree tree;
        bool foundByTheWalk;
    };
    static constexpr Damage damages[] = {
        { "a page of the contacts, which the search texts' reader meets", test::DamagedTree::Table, false },
        { "a page of an index that nothing reads at start: the walk finds it", test::DamagedTree::Index, true },
    };
    void damage(const Damage& d) { ASSERT_GT(test::damageMiddleLeafPage(store(), d.tree), 2); }
    // Damage that comes to the file while the application runs, once its
    // walk has passed: a page of the contacts' id index overwritten, which
    // nothing reads until the store is checked again (before it is kept
    // aside, which reads it and confirms the damage that the test marks).
    void damageOnceWalked()
    {
        const std::shared_ptr<StoreHealth> health = app->container().mainContext()->storeHealth();
        ASSERT_TRUE(qmtest::waitUntil([&] { return health->walk() == StoreHealth::Walk::Passed; }, 30'000));
        const test::StorePage page =
            test::middleLeafPage(store(), test::DamagedTree::Index, QStringLiteral("Contact_unique_id"));
        ASSERT_TRUE(page.found());
        ASSERT_TRUE(test::overwritePage(store(), page));
    }

    void start()
    {
        QuillmereMacApp::Parts parts;
        parts.settings = settings.get();
        parts.pairing = std::make_unique<StandalonePairingControl>();
        QString error;
        parts.container = makeContainer(store(), &error);
        ASSERT_TRUE(parts.container) << error.toStdString();
        parts.relaunch = [this] { ++relaunches; };
        parts.pageWalkDelayMsec = 0;
        parts.chooseOnDamage = [this](const StoreRecovery::Problem& p) {
            asked = p;
            ++timesAsked;
            loopLevelWhenAsked = QThread::currentThread()->loopLevel();
            questionOpenWhenAsked = QApplication::activeModalWidget() || QApplication::activePopupWidget();
            if (whileAsked) whileAsked(p);
            // What the user does meanwhile is not written either.
            if (app && app->mainWindow())
                app->container().mainContext()->insert(new Event(QUuid::createUuid(), QStringLiteral("Late"), std::nullopt,
                                                                 std::nullopt, std::nullopt, std::nullopt,
                                                                 QDateTime::currentDateTimeUtc(),
                                                                 QDateTime::currentDateTimeUtc()));
            filesWhenAsked = filesHash(store());
            return answer;
        };
        if (realQuestion) parts.chooseOnDamage = {};
        app = std::make_unique<QuillmereMacApp>(std::move(parts));
        app->orderlyExit().setEndLoop([this] { ended = true; });
        ASSERT_TRUE(app->showMainWindow());
    }
};

TEST_F(DamageFoundWhileRunning, QuittingEndsWithoutWritingToTheStore)
{
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        ASSERT_EQ(test::writeStoreWithContacts(store(), 2000), QString());
        damage(d);
        asked.reset();
        ended = false;
        start();
        ASSERT_TRUE(qmtest::waitUntil([&] { return ended; }, 30'000));
        ASSERT_TRUE(asked);
        EXPECT_EQ(asked->storePath, store());
        EXPECT_TRUE(asked->reason.contains(QLatin1String("damaged"))) << asked->reason.toStdString();
        EXPECT_TRUE(asked->reason.contains(QLatin1String("malformed"))) << asked->reason.toStdString();
        EXPECT_TRUE(asked->canStartEmpty);
        EXPECT_TRUE(QFileInfo(asked->keptPath).fileName().startsWith(QLatin1String("QuillmereMac.damaged-")));
        EXPECT_EQ(relaunches, 0);
        if (d.foundByTheWalk) {
            EXPECT_EQ(app->container().mainContext()->storeHealth()->walk(), StoreHealth::Walk::Damaged);
        }
        // Nothing was saved at the end, nor copied from the log as the store closed.
        app.reset();
        EXPECT_EQ(filesHash(store()), filesWhenAsked);
        for (const QString& name : QDir(dir.path()).entryList({ QStringLiteral("QuillmereMac*") }, QDir::Files))
            QFile::remove(dir.filePath(name));
    }
}

TEST_F(DamageFoundWhileRunning, StartingEmptyKeepsTheDamagedFileAsideAndRelaunches)
{
    answer = StoreRecovery::Choice::StartEmpty;
    ASSERT_EQ(test::writeStoreWithContacts(store(), 2000), QString());
    damage(damages[1]);
    start();
    ASSERT_TRUE(qmtest::waitUntil([&] { return relaunches > 0; }, 30'000));
    ASSERT_TRUE(asked);
    EXPECT_EQ(relaunches, 1);
    EXPECT_FALSE(ended);
    // The store is closed and its file, with its log, kept under the name shown.
    EXPECT_EQ(app->mainWindow(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(store()));
    EXPECT_EQ(filesHash(asked->keptPath), filesWhenAsked);
}

TEST_F(DamageFoundWhileRunning, ALaterStartPutsTheStoreToTheUserBeforeOpeningIt)
{
    ASSERT_EQ(test::writeStoreWithContacts(store(), 2000), QString());
    damage(damages[1]); // found only by the walk, so nothing at start would see it
    start();
    ASSERT_TRUE(qmtest::waitUntil([&] { return ended; }, 30'000));
    app.reset();
    const QByteArray files = filesHash(store());
    ASSERT_TRUE(QFileInfo::exists(StoreRecovery::damageNotePath(store())));

    // The next start asks at once, opening nothing, and the file stays as it was.
    std::optional<StoreRecovery::Problem> again;
    EXPECT_EQ(StoreRecovery::open(store(), [&](const StoreRecovery::Problem& p) {
                  again = p;
                  return StoreRecovery::Choice::Quit;
              }),
              nullptr);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->verdict, StoreCheck::Verdict::Damaged);
    EXPECT_TRUE(again->canStartEmpty);
    EXPECT_TRUE(again->reason.contains(QLatin1String("malformed"))) << again->reason.toStdString();
    EXPECT_EQ(filesHash(store()), files);

    // Starting empty keeps it aside, the note goes with it, and the new store opens.
    again.reset();
    std::unique_ptr<ModelContainer> fresh = StoreRecovery::open(store(), [&](const StoreRecovery::Problem& p) {
        again = p;
        return StoreRecovery::Choice::StartEmpty;
    });
    ASSERT_TRUE(fresh);
    ASSERT_TRUE(again);
    EXPECT_EQ(filesHash(again->keptPath), files);
    EXPECT_FALSE(QFileInfo::exists(StoreRecovery::damageNotePath(store())));
}

TEST_F(DamageFoundWhileRunning, ANoteOfDamageForAFileSinceReplacedIsDropped)
{
    ASSERT_EQ(test::writeStoreWithContacts(store(), 10), QString());
    ASSERT_EQ(StoreRecovery::rememberDamage(store(), QStringLiteral("database disk image is malformed")),
              StoreRecovery::Noted::BesideStore);
    ASSERT_TRUE(StoreRecovery::rememberedDamage(store()));
    // Restored from a copy: another file in its place.
    ASSERT_TRUE(QFile::copy(store(), store() + QStringLiteral(".copy")));
    ASSERT_TRUE(QFile::remove(store()));
    ASSERT_TRUE(QFile::rename(store() + QStringLiteral(".copy"), store()));
    bool askedAtAll = false;
    EXPECT_NE(StoreRecovery::open(store(), [&](const StoreRecovery::Problem&) {
                  askedAtAll = true;
                  return StoreRecovery::Choice::Quit;
              }),
              nullptr);
    EXPECT_FALSE(askedAtAll);
    EXPECT_FALSE(QFileInfo::exists(StoreRecovery::damageNotePath(store())));
}

// Found damaged in use, a store reached through a link (to the file, or
// to a folder on its way) is kept aside where its file is: Start with an
// Empty Store renames the real file and its log under the dated name
// beside it, the name the question gave, and leaves the link, so that the
// next start makes the new store where the link leads.
TEST_F(DamageFoundWhileRunning, StartingEmptyOnAStoreReachedThroughALinkKeepsTheRealFileAndTheLink)
{
    answer = StoreRecovery::Choice::StartEmpty;
    for (const test::LinkedStorePlace& place : test::linkedStorePlaces) {
        SCOPED_TRACE(place.name);
        QTemporaryDir tmp;
        const QDir root(tmp.path());
        const test::LinkedStorePaths paths = test::makeLinkedStorePlace(root, place);
        ASSERT_TRUE(paths.made);
        const QString& link = paths.link;
        const QString& target = paths.target;
        const QString& real = paths.real;
        storeAt = paths.store;
        ASSERT_EQ(test::writeStoreWithContacts(store(), 2000), QString());
        damage(damages[1]);
        asked.reset();
        relaunches = 0;
        start();
        ASSERT_TRUE(qmtest::waitUntil([&] { return relaunches > 0; }, 30'000));
        ASSERT_TRUE(asked);
        // Kept beside the real file, under the name the question gave, with its log.
        EXPECT_EQ(QFileInfo(asked->keptPath).absolutePath(), root.filePath(QStringLiteral("disk/Stores")));
        EXPECT_FALSE(QFileInfo::exists(real));
        EXPECT_FALSE(QFileInfo::exists(real + QStringLiteral("-wal")));
        EXPECT_TRUE(QFileInfo::exists(asked->keptPath + QStringLiteral("-wal")));
        EXPECT_EQ(filesHash(asked->keptPath), filesWhenAsked);
        // The link stays, leading where it led.
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), target);
        app.reset();

        // The next start makes the new store where the link leads.
        std::unique_ptr<ModelContainer> fresh = StoreRecovery::open(store(), [](const StoreRecovery::Problem& p) {
            ADD_FAILURE() << p.reason.toStdString();
            return StoreRecovery::Choice::Quit;
        });
        ASSERT_NE(fresh, nullptr);
        EXPECT_TRUE(fresh->mainContext()->fetch<Event>().empty());
        EXPECT_TRUE(QFileInfo(real).isFile() && !QFileInfo(real).isSymLink());
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        fresh.reset();
        storeAt.clear();
    }
}

// Damage found while the note beside the store cannot be written (a folder
// in its place here, refusing it as a folder that cannot be written or a
// disk remounted read-only does): it is noted with the settings and the
// question promises to ask again; a later start reads that note and walks
// the store before opening it, so that nothing is written before the user
// is asked. Where the settings cannot be written either, the question
// promises nothing.
TEST_F(DamageFoundWhileRunning, DamageNotNotedBesideTheStoreIsNotedWithTheSettingsOrTheQuestionPromisesNothing)
{
    realQuestion = true;
    const struct {
        const char* name;
        bool settingsRefused;
    } cases[] = {
        { "the settings take the note", false },
        { "the settings refuse it too", true },
    };
    const QString note = StoreRecovery::damageNotePath(store());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& name : QDir(dir.path()).entryList({ QStringLiteral("QuillmereMac*") }, QDir::Files))
            QFile::remove(dir.filePath(name));
        ASSERT_EQ(test::writeStoreWithContacts(store(), 2000), QString());
        damage(damages[1]); // found by the walk
        ASSERT_TRUE(QDir().mkpath(note + QStringLiteral("/kept")));
        // Settings whose folder cannot be made: a file holds its name.
        const QString settingsFile = dir.filePath(c.settingsRefused ? QStringLiteral("blocked/settings.ini")
                                                                    : QStringLiteral("settings.ini"));
        if (c.settingsRefused) {
            ASSERT_TRUE(QFile(dir.filePath(QStringLiteral("blocked"))).open(QIODevice::WriteOnly));
        }
        settings = std::make_unique<AppSettings>(std::make_unique<QSettings>(settingsFile, QSettings::IniFormat));
        ended = false;
        QString text;
        int looks = 0;
        QTimer look;
        look.setInterval(10);
        QObject::connect(&look, &QTimer::timeout, [&] {
            QWidget* open = QApplication::activeModalWidget();
            if (++looks > 3000 && open) open->close();
            auto* dialog = qobject_cast<StoreProblemDialog*>(open);
            if (!dialog || !text.isEmpty()) return;
            text = dialog->text();
            dialog->quitButton()->click();
        });
        look.start();
        start();
        ASSERT_TRUE(qmtest::waitUntil([&] { return ended; }, 30'000));
        look.stop();
        app.reset();
        EXPECT_LE(looks, 3000);
        EXPECT_TRUE(QFileInfo(note + QStringLiteral("/kept")).isDir());
        if (c.settingsRefused) {
            EXPECT_FALSE(text.contains(QLatin1String("asked again"))) << text.toStdString();
            EXPECT_TRUE(text.contains(QLatin1String("could not be noted"))) << text.toStdString();
            continue;
        }
        EXPECT_TRUE(text.contains(QLatin1String("be asked again at the next start"))) << text.toStdString();

        // A later start, with settings of its own over the same file.
        QSettings later(settingsFile, QSettings::IniFormat);
        const QByteArray files = filesHash(store());
        int walks = 0;
        std::optional<StoreRecovery::Problem> again;
        EXPECT_EQ(StoreRecovery::open(
                      store(),
                      [&](const StoreRecovery::Problem& p) {
                          again = p;
                          EXPECT_EQ(filesHash(store()), files);
                          return StoreRecovery::Choice::Quit;
                      },
                      [&](const QString& path) {
                          ++walks;
                          return StoreRecovery::walkHere(path);
                      },
                      &later),
                  nullptr);
        EXPECT_EQ(walks, 1);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->verdict, StoreCheck::Verdict::Damaged);
        EXPECT_TRUE(again->reason.contains(QLatin1String("malformed"))) << again->reason.toStdString();
        EXPECT_EQ(filesHash(store()), files);
    }
}

// Keeping the damaged file aside fails, so the question comes again with the
// store already closed. A later start's request to come forward that
// arrives while it waits in its own loop builds no window over the closed
// store; answered again, the file is kept aside and the run starts again.
TEST_F(DamageFoundWhileRunning, ARequestToComeForwardOnceTheStoreIsClosedMakesNoWindow)
{
    answer = StoreRecovery::Choice::StartEmpty;
    ASSERT_EQ(test::writeStoreWithContacts(store(), 20), QString());
    start();
    QCoreApplication::processEvents();
    damageOnceWalked();
    QString blocked;
    bool storeOpenWhenAskedAgain = true;
    std::optional<MainWindow*> broughtForward;
    whileAsked = [&](const StoreRecovery::Problem& p) {
        if (timesAsked == 1) {
            // A file under the kept name: the store cannot be renamed to it.
            blocked = p.keptPath;
            QFile file(blocked);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            return;
        }
        storeOpenWhenAskedAgain = app->mainWindow() != nullptr;
        QFile::remove(blocked);
        // The question's own loop, in which the request arrives.
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&] {
            broughtForward = app->bringMainWindowForward();
            loop.quit();
        });
        loop.exec();
    };
    app->container().mainContext()->storeHealth()->markDamaged(QStringLiteral("database disk image is malformed"));
    ASSERT_TRUE(qmtest::waitUntil([&] { return relaunches > 0 || ended; }, 30'000));
    EXPECT_EQ(relaunches, 1);
    EXPECT_EQ(timesAsked, 2);
    ASSERT_TRUE(asked);
    EXPECT_TRUE(asked->reason.contains(QLatin1String("Keeping it aside failed"))) << asked->reason.toStdString();
    EXPECT_FALSE(storeOpenWhenAskedAgain);
    ASSERT_TRUE(broughtForward);
    EXPECT_EQ(*broughtForward, nullptr);
    EXPECT_EQ(app->mainWindow(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(store()));
    EXPECT_TRUE(QFileInfo::exists(asked->keptPath));
}

// Damage marked while another question waits in its own event loop: the
// delete confirmation (a real message box), the question about the save
// that failed at Quit (a loop standing in for its box), or the save at Quit
// itself failing on the damaged store. Answered either way, nothing is
// pulled from under the open question, the damage is asked about once from
// the test's own loop level, and the answer is what happens.
TEST_F(DamageFoundWhileRunning, FoundWhileAnotherQuestionIsOpenItIsAskedOnceThatOneClosesAndDecides)
{
    enum class Where { deleteConfirmation, failedSaveQuestion, failingSave };
    const struct {
        const char* name;
        Where where;
        StoreRecovery::Choice answer;
    } cases[] = {
        { "delete confirmation, quit", Where::deleteConfirmation, StoreRecovery::Choice::Quit },
        { "delete confirmation, start empty", Where::deleteConfirmation, StoreRecovery::Choice::StartEmpty },
        { "failed save's question at Quit, quit", Where::failedSaveQuestion, StoreRecovery::Choice::Quit },
        { "failed save's question at Quit, start empty", Where::failedSaveQuestion, StoreRecovery::Choice::StartEmpty },
        { "save at Quit fails on the damage, quit", Where::failingSave, StoreRecovery::Choice::Quit },
        { "save at Quit fails on the damage, start empty", Where::failingSave, StoreRecovery::Choice::StartEmpty },
    };
    const int topLevel = QThread::currentThread()->loopLevel();
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        for (const QString& name : QDir(dir.path()).entryList({ QStringLiteral("QuillmereMac*") }, QDir::Files))
            QFile::remove(dir.filePath(name));
        ASSERT_EQ(test::writeStoreWithContacts(store(), 20), QString());
        asked.reset();
        timesAsked = 0;
        ended = false;
        relaunches = 0;
        answer = tc.answer;
        start();
        // The application's loop has turned once before anything else is open.
        QCoreApplication::processEvents();
        damageOnceWalked();
        ModelContext* context = app->container().mainContext();
        const std::shared_ptr<StoreHealth> health = context->storeHealth();
        const QString found = QStringLiteral("database disk image is malformed");

        // A question nobody closes would hold the test: it is closed after a bound.
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, [] {
            if (QWidget* open = QApplication::activeModalWidget()) open->close();
        });
        bound.start(30'000);

        if (tc.where == Where::deleteConfirmation) {
            const QList<Event*> events = context->fetch(FetchDescriptor<Event>{});
            ASSERT_EQ(events.size(), 1);
            const QUuid id = events.front()->id();
            // Marked as the confirmation's own loop runs.
            QTimer::singleShot(0, app.get(), [&] { health->markDamaged(found); });
            EXPECT_FALSE(app->mainWindow()->root()->sidebar()->requestDelete(id));
        } else {
            // Another connection holds the store's write lock: the save at Quit fails.
            QString error;
            std::unique_ptr<StoreFile> blocker = StoreFile::open(store(), modelTypes(), &error);
            ASSERT_TRUE(blocker && blocker->begin(&error)) << error.toStdString();
            context->setWriteLockPatience(0); // asked at once
            const auto markDamaged = [&] {
                health->markDamaged(found);
                if (!blocker) return;
                blocker->rollback();
                blocker.reset();
            };
            context->insert(new Event(QUuid::createUuid(), QStringLiteral("Typed before Quit"), std::nullopt,
                                      std::nullopt, std::nullopt, std::nullopt, QDateTime::currentDateTimeUtc(),
                                      QDateTime::currentDateTimeUtc()));
            OrderlyExit& exit = app->orderlyExit();
            int saveAsked = 0;
            exit.setAsk([&](const QString&) {
                ++saveAsked;
                QEventLoop loop;
                QObject::connect(&exit, &OrderlyExit::questionWithdrawn, &loop, &QEventLoop::quit);
                QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
                QTimer::singleShot(0, &loop, markDamaged);
                loop.exec();
                return OrderlyExit::Choice::KeepRunning;
            });
            if (tc.where == Where::failingSave)
                QObject::connect(&exit, &OrderlyExit::saveFailed, app.get(), markDamaged);
            exit.quit();
            EXPECT_EQ(saveAsked, tc.where == Where::failedSaveQuestion ? 1 : 0);
            // The run does not end before the damage is answered.
            EXPECT_FALSE(ended);
            EXPECT_FALSE(blocker);
        }
        ASSERT_TRUE(qmtest::waitUntil([&] { return ended || relaunches > 0; }, 30'000));
        EXPECT_TRUE(bound.isActive()); // nothing had to be closed by the bound
        ASSERT_TRUE(asked);
        EXPECT_EQ(timesAsked, 1);
        EXPECT_EQ(loopLevelWhenAsked, topLevel);
        EXPECT_FALSE(questionOpenWhenAsked);
        EXPECT_TRUE(asked->reason.contains(found)) << asked->reason.toStdString();
        if (tc.answer == StoreRecovery::Choice::Quit) {
            EXPECT_TRUE(ended);
            EXPECT_EQ(relaunches, 0);
            EXPECT_EQ(app->orderlyExit().exitStatus(), OrderlyExit::Ended);
            app.reset();
            // A later start asks again.
            EXPECT_TRUE(StoreRecovery::rememberedDamage(store()));
        } else {
            EXPECT_EQ(relaunches, 1);
            EXPECT_FALSE(ended);
            EXPECT_EQ(app->mainWindow(), nullptr);
            EXPECT_FALSE(QFileInfo::exists(store()));
            EXPECT_TRUE(QFileInfo::exists(asked->keptPath));
            EXPECT_EQ(filesHash(asked->keptPath), filesWhenAsked);
            app.reset();
        }
    }
}

// The question the user sees says what happened (found damaged while in
// use, not a store that cannot be opened), and a request to end that comes
// while it waits (a SIGTERM) answers it with Quit: the run ends in order.
TEST_F(DamageFoundWhileRunning, TheQuestionSaysTheStoreWasFoundDamagedAndARequestToEndAnswersQuit)
{
    realQuestion = true;
    ASSERT_EQ(test::writeStoreWithContacts(store(), 20), QString());
    start();
    QCoreApplication::processEvents();
    QString title, text, startEmptyDescription;
    bool signalled = false;
    int looks = 0;
    // Read and answered from inside the dialog's own loop; one left open is closed after a bound.
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
        QWidget* open = QApplication::activeModalWidget();
        if (++looks > 3000 && open) open->close();
        auto* dialog = qobject_cast<StoreProblemDialog*>(open);
        if (!dialog || signalled) return;
        title = dialog->windowTitle();
        text = dialog->text();
        if (dialog->startEmptyButton()) startEmptyDescription = dialog->startEmptyButton()->accessibleDescription();
        signalled = true;
        app->orderlyExit().quitOnSignal(SIGTERM);
    });
    look.start();
    app->container().mainContext()->storeHealth()->markDamaged(QStringLiteral("database disk image is malformed"));
    ASSERT_TRUE(qmtest::waitUntil([&] { return ended; }, 30'000));
    EXPECT_TRUE(signalled);
    EXPECT_LE(looks, 3000); // closed by the signal, not the bound
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(app->orderlyExit().exitStatus(), OrderlyExit::Ended);
    EXPECT_EQ(relaunches, 0);
    EXPECT_EQ(title.toStdString(), "Quillmere found its store damaged");
    EXPECT_TRUE(text.startsWith(QLatin1String("Quillmere found its store damaged while in use."))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("malformed"))) << text.toStdString();
    EXPECT_FALSE(startEmptyDescription.isEmpty());
    for (const QString& words : { title, text, startEmptyDescription }) {
        EXPECT_FALSE(words.contains(QLatin1String("cannot open"))) << words.toStdString();
        EXPECT_FALSE(words.contains(QLatin1String("cannot be opened"))) << words.toStdString();
    }
    app.reset();
    EXPECT_TRUE(StoreRecovery::rememberedDamage(store()));
}

// Records each modal window that shows, but the damage question.
class OtherQuestionsShown : public QObject {
public:
    QStringList shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
        auto* window = static_cast<QWidget*>(watched);
        if (window->isWindow() && window->isModal() && !qobject_cast<StoreProblemDialog*>(window))
            shown << QString::fromLatin1(window->metaObject()->className()) + QStringLiteral(": ") + window->windowTitle();
        return false;
    }
};

// While the damage waits to be asked (a nested loop still runs) or is
// being asked, the user's road to another question, the row menu's
// "Delete from Mac" pressed through accessibility, opens nothing and
// deletes nothing; the damage question, once open, acts on its answer at
// once.
TEST_F(DamageFoundWhileRunning, NoOtherQuestionOpensWhileTheDamageWaitsOrIsAsked)
{
    enum class When { waitingForANestedLoop, beingAsked };
    const struct {
        const char* name;
        When when;
        StoreRecovery::Choice answer;
    } cases[] = {
        { "waiting for a nested loop, then quit", When::waitingForANestedLoop, StoreRecovery::Choice::Quit },
        { "being asked, quit", When::beingAsked, StoreRecovery::Choice::Quit },
        { "being asked, start empty", When::beingAsked, StoreRecovery::Choice::StartEmpty },
    };
    realQuestion = true;
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        for (const QString& name : QDir(dir.path()).entryList({ QStringLiteral("QuillmereMac*") }, QDir::Files))
            QFile::remove(dir.filePath(name));
        ASSERT_EQ(test::writeStoreWithContacts(store(), 20), QString());
        ended = false;
        relaunches = 0;
        start();
        QCoreApplication::processEvents();
        damageOnceWalked();
        ModelContext* context = app->container().mainContext();
        const QUuid id = context->fetch(FetchDescriptor<Event>{}).front()->id();
        EventSidebar* sidebar = app->mainWindow()->root()->sidebar();
        int confirmAsked = 0, confirmAnswered = 0;
        bool confirmed = false;
        sidebar->setConfirm([&](QWidget* parent, const QString& title, const QString& message, const QString& label) {
            ++confirmAsked;
            confirmed = askForConfirmation(parent, title, message, label);
            ++confirmAnswered;
            return confirmed;
        });
        OtherQuestionsShown others;
        qApp->installEventFilter(&others);

        // The row's menu, opened and its item pressed as a screen reader does.
        const auto pressDelete = [&] {
            SidebarRow* row = nullptr;
            for (SidebarRow* r : sidebar->rows())
                if (r->content().eventID == id) row = r;
            ASSERT_TRUE(row && ContextMenu::of(row));
            QMenu* menu = ContextMenu::of(row)->openAtWidget();
            ASSERT_TRUE(menu);
            QAccessibleInterface* menuRead = QAccessible::queryAccessibleInterface(menu);
            ASSERT_TRUE(menuRead);
            QAccessibleInterface* item = nullptr;
            for (int i = 0; i < menuRead->childCount(); ++i)
                if (QAccessibleInterface* c = menuRead->child(i); c && c->text(QAccessible::Name) == QLatin1String("Delete from Mac"))
                    item = c;
            ASSERT_TRUE(item && item->actionInterface());
            item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        };

        QEventLoop nested;
        bool pressed = false, answered = false;
        int looks = 0;
        QTimer look;
        look.setInterval(10);
        QObject::connect(&look, &QTimer::timeout, [&] {
            QWidget* open = QApplication::activeModalWidget();
            auto* damageQuestion = qobject_cast<StoreProblemDialog*>(open);
            if (open && !damageQuestion) { // recorded above; closed so that the test goes on
                if (auto* dialog = qobject_cast<QDialog*>(open)) dialog->reject();
                return;
            }
            if (++looks > 3000) { // a bound for a failing run only
                nested.quit();
                if (damageQuestion) damageQuestion->close();
                return;
            }
            if (tc.when == When::beingAsked && damageQuestion && !pressed) {
                pressed = true;
                pressDelete();
                return;
            }
            if (confirmAnswered == 0) return;
            if (nested.isRunning()) nested.quit();
            if (damageQuestion && !answered) {
                answered = true;
                QAbstractButton* button = tc.answer == StoreRecovery::Choice::StartEmpty ? damageQuestion->startEmptyButton()
                                                                                       : damageQuestion->quitButton();
                ASSERT_TRUE(button);
                button->click();
            }
        });
        look.start();
        const QString found = QStringLiteral("database disk image is malformed");
        if (tc.when == When::waitingForANestedLoop) {
            // Marked while a loop of its own runs: the damage is taken up, and
            // waits for that loop to end before it is asked.
            QTimer::singleShot(0, &nested, [&] {
                context->storeHealth()->markDamaged(found);
                QTimer::singleShot(0, &nested, [&] {
                    pressed = true;
                    pressDelete();
                });
            });
            nested.exec();
        } else {
            context->storeHealth()->markDamaged(found);
        }
        ASSERT_TRUE(qmtest::waitUntil([&] { return ended || relaunches > 0; }, 60'000));
        look.stop();
        qApp->removeEventFilter(&others);
        EXPECT_TRUE(others.shown.isEmpty()) << others.shown.join(QStringLiteral("; ")).toStdString();
        EXPECT_TRUE(pressed);
        EXPECT_EQ(confirmAsked, 1);
        EXPECT_EQ(confirmAnswered, 1);
        EXPECT_FALSE(confirmed);
        EXPECT_TRUE(answered);
        EXPECT_LE(looks, 3000);
        if (tc.answer == StoreRecovery::Choice::Quit) {
            EXPECT_TRUE(ended);
            EXPECT_EQ(relaunches, 0);
            EXPECT_EQ(app->orderlyExit().exitStatus(), OrderlyExit::Ended);
            EXPECT_EQ(app->container().mainContext()->fetch(FetchDescriptor<Event>{}).size(), 1);
        } else {
            EXPECT_EQ(relaunches, 1);
            EXPECT_FALSE(ended);
            EXPECT_EQ(app->mainWindow(), nullptr);
            EXPECT_FALSE(QFileInfo::exists(store()));
        }
        app.reset();
        // Questions open again once the application has gone.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

} // namespace
