// How a run ends (File > Quit, the main window closed, SIGTERM, SIGINT) while
// it is busy: a title typed a moment before, an opportunity's value typed
// in an open edit (stored on Done), a change waiting for the
// automatic save, an event from the phone being written apart with an edit
// made meanwhile, an event deleted while that import is written. Each case
// ends through the real main window with the real pairing and sync
// services, lets the application object go as the process does, then opens
// the store file again: the edit is there, the import is whole or absent,
// the deleted event is gone and so is its media folder. When the save at the
// end fails, the user chooses; a second SIGTERM or SIGINT while the question
// waits, or no display to show it on, ends the run unsaved with a status
// that says so.
#include "app/MenuCommands.h"
#include "app/Onscreen.h"
#include "app/OrderlyExit.h"
#include "app/SignalQuit.h"
#include "peer/EventSnapshotPayload.h"
#include "platform/MediaFolders.h"
#include "platform/store/StoreFile.h"
#include "views/contacts/ContactDetailView.h"
#include "views/contacts/ContactIdentitySection.h"
#include "views/contacts/ContactSectionHeader.h"
#include "views/main/DetailPane.h"
#include "views/main/EventSidebar.h"
#include "views/main/WindowSelection.h"
#include "views/opportunities/OpportunityDetailView.h"
#include "../contacts/ContactInput.h"
#include "../ServicedWindow.h"
#include "peer/LogRecorder.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <csignal>

using namespace qm;
using namespace qmtest;

namespace {

enum class Ending { quit, windowClosed, sigterm, sigint };
enum class Doing { typedEdit, valueInOpenEdit, autosavePending, importWrittenApart, deletedDuringImport };

const char* endingName(Ending e)
{
    switch (e) {
    case Ending::quit: return "Quit";
    case Ending::windowClosed: return "WindowClosed";
    case Ending::sigterm: return "SIGTERM";
    case Ending::sigint: return "SIGINT";
    }
    return "";
}

const char* doingName(Doing d)
{
    switch (d) {
    case Doing::typedEdit: return "TitleTypedAMomentBefore";
    case Doing::valueInOpenEdit: return "ValueTypedBeforeDone";
    case Doing::autosavePending: return "AutosavePending";
    case Doing::importWrittenApart: return "ImportWrittenApart";
    case Doing::deletedDuringImport: return "EventDeletedDuringImport";
    }
    return "";
}

constexpr int importedContacts = 3000;

// The quit signals at their defaults while a test raises them, however the
// test program was started (a shell's background job ignores SIGINT, nohup
// SIGHUP, and an ignored signal stays ignored).
class QuitSignalsAtDefault {
public:
    QuitSignalsAtDefault()
    {
        for (std::size_t i = 0; i < std::size(signals_); ++i) {
            struct sigaction byDefault = {};
            byDefault.sa_handler = SIG_DFL;
            sigemptyset(&byDefault.sa_mask);
            ::sigaction(signals_[i], &byDefault, &before_[i]);
        }
    }
    ~QuitSignalsAtDefault()
    {
        for (std::size_t i = 0; i < std::size(signals_); ++i) ::sigaction(signals_[i], &before_[i], nullptr);
    }
    QuitSignalsAtDefault(const QuitSignalsAtDefault&) = delete;
    QuitSignalsAtDefault& operator=(const QuitSignalsAtDefault&) = delete;

private:
    static constexpr int signals_[] = { SIGTERM, SIGINT, SIGHUP };
    struct sigaction before_[std::size(signals_)] = {};
};

QAction* quitActionOf(MainWindow* window)
{
    for (QAction* a : window->menuBar()->findChildren<QAction*>())
        if (a->text() == QStringLiteral("Quit")) return a;
    return nullptr;
}

// A window over the store with its services, and the ways its run ends.
struct EndingRun : ServicedWindow {
    QAction* quitAction() const { return quitActionOf(window); }

    // Ends the run the given way, on the event loop as the process runs it;
    // the status the loop ended with (-1: it did not end).
    int end(Ending how)
    {
        QuitSignalsAtDefault defaults;
        SignalQuit quitSignals; // as main() sets it up
        QObject::connect(&quitSignals, &SignalQuit::quitRequested, app.get(),
                         [this](int signal) { app->orderlyExit().quitOnSignal(signal); });
        QEventLoop loop;
        app->orderlyExit().setEndLoop([&] { loop.exit(0); });
        QTimer::singleShot(0, &loop, [&] {
            switch (how) {
            case Ending::quit: quitAction()->trigger(); break;
            case Ending::windowClosed:
                // The last window closed ends the loop, as it ends the process.
                if (window->close()) loop.exit(0);
                break;
            case Ending::sigterm: ::raise(SIGTERM); break;
            case Ending::sigint: ::raise(SIGINT); break;
            }
        });
        QTimer::singleShot(60000, &loop, [&] { loop.exit(-1); });
        return loop.exec();
    }
};

struct OrderlyEnd : EndingRun, ::testing::WithParamInterface<std::tuple<Ending, Doing>> {
    QUuid importedID = QUuid::createUuid();

    // A new event of many contacts from the phone: built in steps, then
    // written apart. True once its writer is at work.
    bool phoneSendsAnImport()
    {
        EventSyncModel event;
        event.id = importedID;
        event.name = QStringLiteral("Big Fair");
        event.location = QStringLiteral("Messe");
        event.createdAt = QDateTime::currentDateTimeUtc();
        event.updatedAt = event.createdAt;
        QList<ContactSyncModel> contacts;
        for (int i = 0; i < importedContacts; ++i) {
            ContactSyncModel c;
            c.id = QUuid::createUuid();
            c.syncID = QUuid::createUuid();
            c.firstName = QStringLiteral("P%1").arg(i);
            c.lastName = QStringLiteral("Q");
            c.company = QStringLiteral("Acme");
            c.source = QStringLiteral("scanned");
            c.status = QStringLiteral("met");
            contacts << c;
        }
        if (!phone->sendEnvelope(*SyncEnvelope::make(SyncMessageType::eventSnapshot,
                                                     EventSnapshotPayload{ event, contacts, std::nullopt })))
            return false;
        return waitUntil([&] { return !app->container().mainContext()->openInserts().empty(); }, 60000);
    }
};

TEST_P(OrderlyEnd, NothingTheWindowShowedIsLost)
{
    const auto [ending, doing] = GetParam();
    const QString path = store.storePath();
    const QUuid zoeID = store.zoe->id(), annID = store.ann->id(), cesID = store.ces->id();
    const QUuid dealID = store.bigDeal->id();
    const bool importing = doing == Doing::importWrittenApart || doing == Doing::deletedDuringImport;
    // The event to delete has capture images on disk.
    const QString cesPhotos = eventPhotosDirectory(cesID);
    ASSERT_TRUE(QDir().mkpath(cesPhotos));
    {
        QFile photo(QDir(cesPhotos).filePath(QStringLiteral("card.jpg")));
        ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
        photo.write("jpeg");
    }
    openWithServices();
    if (importing) {
        pairPhone();
        if (HasFatalFailure()) return;
    }
    ModelContext* ctx = app->container().mainContext();

    switch (doing) {
    case Doing::typedEdit: {
        root->selection().setSelectedEvent(store.summit->id());
        root->selection().setListMode(ListMode::Contacts);
        root->selection().setSelectedContact(zoeID);
        pump();
        auto* detail = qobject_cast<ContactDetailView*>(root->detailPane()->detailView());
        ASSERT_TRUE(detail);
        detail->identity()->header()->editButton()->click();
        QLineEdit* title = detail->identity()->editorOf(3);
        title->setFocus();
        type(title, QStringLiteral("VP Sales"));
        ASSERT_EQ(title->text(), QStringLiteral("VP Sales"));
        break;
    }
    case Doing::valueInOpenEdit: {
        // The value field is written on Done; the run ends before it.
        root->selection().setSelectedEvent(store.summit->id());
        root->selection().setListMode(ListMode::Opportunities);
        root->selection().setSelectedOpportunity(dealID);
        pump();
        auto* detail = qobject_cast<OpportunityDetailView*>(root->detailPane()->detailView());
        ASSERT_TRUE(detail);
        detail->headerEditButton()->click();
        QLineEdit* value = detail->valueEditor();
        value->setFocus();
        value->selectAll();
        type(value, QStringLiteral("250000"));
        ASSERT_EQ(value->text(), QStringLiteral("250000"));
        break;
    }
    case Doing::autosavePending:
        // An edit not stored yet: the automatic save would store it, later.
        ctx->find<Event>(cesID)->setName(QStringLiteral("CES 2027"));
        ASSERT_TRUE(ctx->hasChanges());
        break;
    case Doing::importWrittenApart:
        ASSERT_TRUE(phoneSendsAnImport());
        // An edit while the import is written: its save is put off behind it.
        store.ann->setTitle(QStringLiteral("CTO"));
        EXPECT_NE(ctx->saveOrPutOff(), ModelContext::SaveOutcome::Failed);
        break;
    case Doing::deletedDuringImport:
        ASSERT_TRUE(phoneSendsAnImport());
        root->sidebar()->setConfirm([](QWidget*, const QString&, const QString&, const QString&) { return true; });
        ASSERT_TRUE(root->sidebar()->requestDelete(cesID));
        pump(5); // the deletion's second half runs after the action
        break;
    }

    EXPECT_EQ(end(ending), 0);
    phone.reset();
    app.reset(); // the application object goes, as at the end of main()

    QString error;
    auto reopened = makeContainer(path, &error);
    ASSERT_TRUE(reopened) << error.toStdString();
    ModelContext* again = reopened->mainContext();
    switch (doing) {
    case Doing::typedEdit:
        EXPECT_EQ(again->find<Contact>(zoeID)->title(), QStringLiteral("VP Sales"));
        break;
    case Doing::valueInOpenEdit:
        EXPECT_EQ(again->find<Opportunity>(dealID)->value(), std::optional<double>(250000.0));
        break;
    case Doing::autosavePending:
        EXPECT_EQ(again->find<Event>(cesID)->name(), QStringLiteral("CES 2027"));
        break;
    case Doing::importWrittenApart:
    case Doing::deletedDuringImport:
        break;
    }
    if (importing) {
        // Whole or absent, never in part.
        Event* imported = again->find<Event>(importedID);
        if (imported) {
            EXPECT_EQ(imported->contacts().size(), importedContacts);
        }
        const qint64 all = again->fetchCount<Contact>();
        EXPECT_TRUE(all == 4 + (imported ? importedContacts : 0) - (doing == Doing::deletedDuringImport ? 1 : 0))
            << all << " contacts";
    }
    if (doing == Doing::importWrittenApart) {
        EXPECT_EQ(again->find<Contact>(annID)->title(), QStringLiteral("CTO"));
    }
    if (doing == Doing::deletedDuringImport) {
        EXPECT_FALSE(again->find<Event>(cesID));
        EXPECT_FALSE(QDir(cesPhotos).exists());
    } else {
        EXPECT_TRUE(again->find<Event>(cesID));
        EXPECT_TRUE(QDir(cesPhotos).exists());
    }
    QDir folder(cesPhotos);
    if (folder.cdUp()) folder.removeRecursively();
}

INSTANTIATE_TEST_SUITE_P(
    EndingsByWhatTheRunIsDoing, OrderlyEnd,
    ::testing::Combine(::testing::Values(Ending::quit, Ending::windowClosed, Ending::sigterm, Ending::sigint),
                       ::testing::Values(Doing::typedEdit, Doing::valueInOpenEdit, Doing::autosavePending,
                                         Doing::importWrittenApart, Doing::deletedDuringImport)),
    [](const ::testing::TestParamInfo<std::tuple<Ending, Doing>>& info) {
        return std::string(endingName(std::get<0>(info.param))) + "_" + doingName(std::get<1>(info.param));
    });

} // namespace

namespace {

// Another program holds the store (another connection in a transaction)
// when the run is asked to end right after an edit: the save at the end
// waits for it with the event loop running, and the edit is stored once it
// lets go, nobody asked. It lets go on a turn of the loop once the save
// waits: a save that waited on the main thread would never see it go.
struct OrderlyEndWhileHeld : EndingRun, ::testing::WithParamInterface<Ending> {};

TEST_P(OrderlyEndWhileHeld, TheSaveWaitsForTheOtherProgramWithTheLoopRunningAndKeepsTheEdit)
{
    const QString path = store.storePath();
    const QUuid cesID = store.ces->id();
    openWithServices();
    ModelContext* ctx = app->container().mainContext();
    ctx->setWriteLockPatience(600'000); // only the lock let go ends the wait
    QString error;
    auto other = StoreFile::open(path, modelTypes(), &error);
    ASSERT_TRUE(other && other->begin(&error)) << error.toStdString();
    store.ces->setName(QStringLiteral("CES 2027"));
    QTimer letGo;
    letGo.setInterval(1);
    QObject::connect(&letGo, &QTimer::timeout, [&] {
        if (!other || !app->orderlyExit().isPreparing() || !ctx->isWriteLockHeldElsewhere()) return;
        other->rollback();
        other.reset();
    });
    letGo.start();
    bool asked = false;
    app->orderlyExit().setAsk([&](const QString&) {
        asked = true;
        return OrderlyExit::Choice::QuitWithoutSaving;
    });

    EXPECT_EQ(end(GetParam()), 0);
    EXPECT_FALSE(asked);
    EXPECT_FALSE(other);
    EXPECT_EQ(app->orderlyExit().exitStatus(), OrderlyExit::Ended);
    phone.reset();
    app.reset();
    auto reopened = makeContainer(path, &error);
    ASSERT_TRUE(reopened) << error.toStdString();
    EXPECT_EQ(reopened->mainContext()->find<Event>(cesID)->name(), QStringLiteral("CES 2027"));
}

INSTANTIATE_TEST_SUITE_P(Endings, OrderlyEndWhileHeld,
                         ::testing::Values(Ending::quit, Ending::windowClosed, Ending::sigterm),
                         [](const ::testing::TestParamInfo<Ending>& info) { return std::string(endingName(info.param)); });

using OrderlyEndThatCannotSave = ServicedWindow;

TEST_F(OrderlyEndThatCannotSave, TheUserIsToldAndChoosesWhetherTheRunEnds)
{
    // Another connection holds the store's write lock: the save at the end
    // fails. The dialog's three answers: keep running (the window stays
    // open, the change pending), try again once the lock is gone (saved,
    // then the end), quit without saving (the end, the change not stored).
    const struct {
        const char* name;
        OrderlyExit::Choice answer;
        bool ends;
        bool stored;
    } cases[] = {
        { "keep running", OrderlyExit::Choice::KeepRunning, false, false },
        { "try again", OrderlyExit::Choice::TryAgain, true, true },
        { "quit without saving", OrderlyExit::Choice::QuitWithoutSaving, true, false },
    };
    const QString path = store.storePath();
    const QUuid cesID = store.ces->id();
    Event* ces = store.ces;
    openWithServices();
    int round = 0;
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        QString error;
        auto blocker = StoreFile::open(path, modelTypes(), &error);
        ASSERT_TRUE(blocker && blocker->begin(&error)) << error.toStdString();
        app->container().mainContext()->setWriteLockPatience(0); // asked at once
        const QString name = QStringLiteral("CES, round %1").arg(++round);
        ces->setName(name); // waits for the automatic save
        QStringList asked;
        app->orderlyExit().setAsk([&](const QString& why) {
            asked << why;
            if (tc.answer == OrderlyExit::Choice::TryAgain && asked.size() == 1) {
                blocker->rollback();
                blocker.reset();
            }
            return tc.answer;
        });
        // Closing the window is refused unless the run may end.
        EXPECT_EQ(window->close(), tc.ends);
        ASSERT_EQ(asked.size(), 1);
        EXPECT_FALSE(asked[0].isEmpty());
        if (blocker) {
            blocker->rollback();
            blocker.reset();
        }
        auto reopened = makeContainer(path, &error);
        ASSERT_TRUE(reopened) << error.toStdString();
        EXPECT_EQ(reopened->mainContext()->find<Event>(cesID)->name() == name, tc.stored);
        if (!tc.ends) {
            EXPECT_TRUE(window->isVisible());
            EXPECT_TRUE(app->container().mainContext()->hasChanges()); // nothing lost
            continue;
        }
        // The window went; the next case opens it again.
        pump();
        window = app->showMainWindow();
        root = window->root();
    }
}

} // namespace

namespace {

// Stands in for the dialog's own event loop, asking whether the save failed
// at the end: the question waits, and while it does a signal comes.
enum class FirstRequest { sigterm, quitMenu, windowClosed };

struct AskedAgainCase {
    const char* name;
    FirstRequest first;
    int second;
    bool ends; // a second request to end; SIGHUP is not one
};

void PrintTo(const AskedAgainCase& c, std::ostream* os) { *os << c.name; }

struct OrderlyEndAskedAgain : ServicedWindow, ::testing::WithParamInterface<AskedAgainCase> {};

TEST_P(OrderlyEndAskedAgain, ASecondTermOrInterruptWhileTheQuestionWaitsEndsWithoutSaving)
{
    const AskedAgainCase tc = GetParam();
    const QString path = store.storePath();
    const QUuid cesID = store.ces->id();
    Event* ces = store.ces;
    openWithServices();
    // Another connection holds the store's write lock: the save at the end fails.
    QString error;
    auto blocker = StoreFile::open(path, modelTypes(), &error);
    ASSERT_TRUE(blocker && blocker->begin(&error)) << error.toStdString();
    app->container().mainContext()->setWriteLockPatience(0); // asked at once
    ces->setName(QStringLiteral("CES, renamed"));

    qm::test::LogRecorder log;
    QuitSignalsAtDefault defaults;
    SignalQuit quitSignals; // as main() sets it up
    QList<int> taken;
    OrderlyExit& exit = app->orderlyExit();
    QObject::connect(&quitSignals, &SignalQuit::quitRequested, app.get(), [&](int signal) {
        taken << signal;
        exit.quitOnSignal(signal);
    });
    bool ended = false, withdrawn = false, answered = false;
    int asked = 0;
    exit.setEndLoop([&] { ended = true; });
    QObject::connect(&exit, &OrderlyExit::questionWithdrawn, app.get(), [&] { withdrawn = true; });
    exit.setAsk([&](const QString&) {
        ++asked;
        const qsizetype before = taken.size();
        ::raise(tc.second);
        EXPECT_TRUE(waitUntil([&] { return taken.size() > before; }, 10000));
        EXPECT_EQ(withdrawn, tc.ends);
        answered = true;
        return OrderlyExit::Choice::KeepRunning; // what the dialog gives when it closes unanswered
    });

    switch (tc.first) {
    case FirstRequest::sigterm: ::raise(SIGTERM); break;
    case FirstRequest::quitMenu: quitActionOf(window)->trigger(); break;
    case FirstRequest::windowClosed: ended = window->close(); break; // refused unless the run may end
    }
    ASSERT_TRUE(waitUntil([&] { return answered; }, 30000));
    EXPECT_EQ(asked, 1); // not asked again, not saved again
    EXPECT_EQ(ended, tc.ends);
    EXPECT_EQ(exit.exitStatus(), tc.ends ? OrderlyExit::EndedUnsavedOnSecondSignal : OrderlyExit::Ended);
    EXPECT_EQ(log.mentions(QStringLiteral("while the question about the failed save waited: ending without saving")),
              tc.ends);

    blocker->rollback();
    blocker.reset();
    auto reopened = makeContainer(path, &error);
    ASSERT_TRUE(reopened) << error.toStdString();
    EXPECT_NE(reopened->mainContext()->find<Event>(cesID)->name(), QStringLiteral("CES, renamed"));
    if (!tc.ends) {
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(app->container().mainContext()->hasChanges()); // nothing lost
    }
}

INSTANTIATE_TEST_SUITE_P(
    FirstAndSecondRequest, OrderlyEndAskedAgain,
    ::testing::Values(AskedAgainCase{ "SigtermThenSigterm", FirstRequest::sigterm, SIGTERM, true },
                      AskedAgainCase{ "QuitThenSigint", FirstRequest::quitMenu, SIGINT, true },
                      AskedAgainCase{ "WindowClosedThenSigterm", FirstRequest::windowClosed, SIGTERM, true },
                      AskedAgainCase{ "SigtermThenSighup", FirstRequest::sigterm, SIGHUP, false }),
    [](const ::testing::TestParamInfo<AskedAgainCase>& info) { return std::string(info.param.name); });

TEST_F(OrderlyEndThatCannotSave, WithNobodyToSeeTheQuestionTheRunEndsUnsavedAndSaysSo)
{
    if (windowsAreSeen()) GTEST_SKIP() << "a display is there: the question is shown on it";
    const QString path = store.storePath();
    const QUuid cesID = store.ces->id();
    Event* ces = store.ces;
    openWithServices();
    QString error;
    auto blocker = StoreFile::open(path, modelTypes(), &error);
    ASSERT_TRUE(blocker && blocker->begin(&error)) << error.toStdString();
    app->container().mainContext()->setWriteLockPatience(0); // asked at once
    ces->setName(QStringLiteral("CES, renamed"));

    qm::test::LogRecorder log;
    // A dialog shown here would wait for ever: one that opens is counted and closed.
    int dialogs = 0;
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            ++dialogs;
            dialog->reject();
        }
    });
    closer.start();
    bool ended = false;
    app->orderlyExit().setEndLoop([&] { ended = true; });
    app->orderlyExit().quit();
    closer.stop();

    EXPECT_EQ(dialogs, 0);
    EXPECT_TRUE(ended);
    EXPECT_EQ(app->orderlyExit().exitStatus(), OrderlyExit::EndedUnsavedUnasked);
    EXPECT_TRUE(log.mentions(QStringLiteral("Saving before the end failed")));
    EXPECT_TRUE(log.mentions(QStringLiteral("Nobody can see the question on the platform \"offscreen\"")));
    blocker->rollback();
    blocker.reset();
    auto reopened = makeContainer(path, &error);
    ASSERT_TRUE(reopened) << error.toStdString();
    EXPECT_NE(reopened->mainContext()->find<Event>(cesID)->name(), QStringLiteral("CES, renamed"));
}

} // namespace
