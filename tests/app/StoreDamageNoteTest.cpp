// A store noted damaged by an earlier run is walked, every page of it,
// before it is opened: the note is a reason to check, not a verdict. A copy
// restored in place (same inode, size and time as noted) opens; a store
// still damaged is put to the user, whether or not it still matches the
// note; a walk that could not run or was stopped decides nothing. The
// window shown meanwhile tells how far the walk has read and lets the user
// quit.
#include "TestWait.h"
#include "app/SignalQuit.h"
#include "app/StoreCheckProgress.h"
#include "app/StoreRecovery.h"
#include "model/Contact.h"
#include "support/DamagedPage.h"
#include "support/DamagedStore.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace qm;

namespace {

struct NotedDamage : ::testing::Test {
    static constexpr int contactCount = 2000;
    QTemporaryDir dir;
    QString store() const { return dir.filePath(QStringLiteral("QuillmereMac.store")); }
    QStringList keptFiles() const
    {
        return QDir(dir.path()).entryList({ QStringLiteral("QuillmereMac.damaged-*") }, QDir::Files);
    }
    static struct stat statOf(const QString& path)
    {
        struct stat st = {};
        ::stat(QFile::encodeName(path).constData(), &st);
        return st;
    }
    // The store's bytes with its inode, size and time.
    QByteArray storeState() const
    {
        const struct stat st = statOf(store());
        return test::fileHash(store()) + ' ' + QByteArray::number(quint64(st.st_ino)) + ' '
               + QByteArray::number(qint64(st.st_size)) + ' ' + QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.'
               + QByteArray::number(qint64(st.st_mtim.tv_nsec));
    }
    void setModified(const struct timespec& when)
    {
        const struct timespec times[2] = { { 0, UTIME_OMIT }, when };
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(store()).constData(), times, 0), 0);
    }
    // A store of contactCount contacts with a leaf in the middle of its
    // contacts overwritten, its time kept as the damage found it; the good
    // bytes are returned.
    QByteArray writeDamagedStore()
    {
        EXPECT_EQ(test::writeStoreWithContacts(store(), contactCount), QString());
        QFile file(store());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray good = file.readAll();
        file.close();
        const struct timespec modified = statOf(store()).st_mtim;
        EXPECT_GT(test::damageMiddleLeafPage(store()), 2);
        setModified(modified);
        return good;
    }
};

// A note's reason that SQLite's word for damage is not part of: what the
// user is told of the damage below comes from the walk.
const QString notedReason = QStringLiteral("a page could not be read");

TEST_F(NotedDamage, AHealthyCopyRestoredInPlaceIsWalkedAndOpensWithoutAsking)
{
    const QByteArray good = writeDamagedStore();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(StoreRecovery::rememberDamage(store(), notedReason), StoreRecovery::Noted::BesideStore);
    const struct stat noted = statOf(store());

    // The backup written back over the same file, its time put back as well.
    {
        QFile file(store());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_EQ(file.write(good), good.size());
    }
    setModified(noted.st_mtim);
    const struct stat restored = statOf(store());
    ASSERT_EQ(restored.st_ino, noted.st_ino);
    ASSERT_EQ(restored.st_size, noted.st_size);
    ASSERT_EQ(restored.st_mtim.tv_sec, noted.st_mtim.tv_sec);
    ASSERT_EQ(restored.st_mtim.tv_nsec, noted.st_mtim.tv_nsec);

    bool asked = false;
    std::unique_ptr<ModelContainer> container = StoreRecovery::open(store(), [&](const StoreRecovery::Problem& p) {
        asked = true;
        ADD_FAILURE() << p.reason.toStdString();
        return StoreRecovery::Choice::Quit;
    });
    ASSERT_NE(container, nullptr);
    EXPECT_FALSE(asked);
    EXPECT_EQ(container->mainContext()->fetch<Contact>().size(), size_t(contactCount));
    EXPECT_FALSE(QFileInfo::exists(StoreRecovery::damageNotePath(store())));
    EXPECT_TRUE(keptFiles().isEmpty()) << keptFiles().join(' ').toStdString();
    container.reset();

    // With the note gone, the next start walks nothing.
    int walks = 0;
    container = StoreRecovery::open(
        store(), [](const StoreRecovery::Problem&) { return StoreRecovery::Choice::Quit; },
        [&](const QString& path) {
            ++walks;
            return StoreRecovery::walkHere(path);
        });
    EXPECT_NE(container, nullptr);
    EXPECT_EQ(walks, 0);
}

// Whether the damaged file still matches what the note holds of it (noted
// after the damage) or changed since (as a checkpoint under way when the
// damage was found changes it), the walk finds the damage and the user is
// asked, with nothing moved before the answer.
TEST_F(NotedDamage, AStoreStillDamagedIsPutToTheUserWhetherOrNotItMatchesTheNote)
{
    for (const bool changedSince : { false, true }) {
        SCOPED_TRACE(changedSince ? "changed since the note" : "as noted");
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files)) QFile::remove(dir.filePath(name));
        writeDamagedStore();
        ASSERT_FALSE(HasFailure());
        ASSERT_EQ(StoreRecovery::rememberDamage(store(), notedReason), StoreRecovery::Noted::BesideStore);
        if (changedSince) setModified({ statOf(store()).st_mtim.tv_sec + 7, 0 });
        const QByteArray before = storeState();

        std::optional<StoreRecovery::Problem> asked;
        EXPECT_EQ(StoreRecovery::open(store(), [&](const StoreRecovery::Problem& p) {
                      asked = p;
                      EXPECT_EQ(storeState(), before);
                      EXPECT_TRUE(keptFiles().isEmpty());
                      return StoreRecovery::Choice::Quit;
                  }),
                  nullptr);
        ASSERT_TRUE(asked);
        EXPECT_EQ(asked->verdict, StoreCheck::Verdict::Damaged);
        EXPECT_TRUE(asked->canStartEmpty);
        // What the walk found now, and what was found before.
        EXPECT_TRUE(asked->reason.contains(QLatin1String("malformed"))) << asked->reason.toStdString();
        EXPECT_TRUE(asked->reason.contains(notedReason)) << asked->reason.toStdString();
        EXPECT_EQ(storeState(), before);
        EXPECT_TRUE(QFileInfo::exists(StoreRecovery::damageNotePath(store())));
        EXPECT_TRUE(keptFiles().isEmpty());
    }
}

// A walk that could not run, or that the user stopped, says nothing about
// the file: it is neither opened nor called damaged. The first is put to
// the user to try again (and opens once a walk passes); quitting during
// the walk asks nothing more.
TEST_F(NotedDamage, AWalkNotDoneNeitherOpensTheStoreNorCallsItDamaged)
{
    ASSERT_EQ(test::writeStoreWithContacts(store(), 50), QString());
    struct Case {
        const char* name;
        bool quit; // the user quit while the walk ran
    };
    for (const Case& c : { Case{ "the walk could not run", false }, Case{ "the user quit during the walk", true } }) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(StoreRecovery::rememberDamage(store(), notedReason), StoreRecovery::Noted::BesideStore);
        const QByteArray before = storeState();
        int walks = 0;
        QList<StoreRecovery::Problem> asked;
        std::unique_ptr<ModelContainer> container = StoreRecovery::open(
            store(),
            [&](const StoreRecovery::Problem& p) {
                asked << p;
                EXPECT_EQ(storeState(), before);
                return StoreRecovery::Choice::TryAgain;
            },
            [&](const QString& path) {
                // Not done the first time; then the real walk.
                if (++walks > 1) return StoreRecovery::walkHere(path);
                StoreRecovery::Walk walk;
                walk.result.finding = QStringLiteral("the disk did not answer");
                walk.quit = c.quit;
                return walk;
            });
        if (c.quit) {
            EXPECT_EQ(container, nullptr);
            EXPECT_TRUE(asked.isEmpty());
            EXPECT_EQ(walks, 1);
            EXPECT_EQ(storeState(), before);
            EXPECT_TRUE(QFileInfo::exists(StoreRecovery::damageNotePath(store())));
        } else {
            ASSERT_EQ(asked.size(), 1);
            EXPECT_EQ(asked[0].verdict, StoreCheck::Verdict::Unavailable);
            EXPECT_TRUE(asked[0].canTryAgain);
            EXPECT_FALSE(asked[0].canStartEmpty);
            EXPECT_TRUE(asked[0].reason.contains(QLatin1String("the disk did not answer"))) << asked[0].reason.toStdString();
            // Tried again: walked to its end, and opened.
            EXPECT_EQ(walks, 2);
            ASSERT_NE(container, nullptr);
            EXPECT_FALSE(QFileInfo::exists(StoreRecovery::damageNotePath(store())));
        }
        EXPECT_TRUE(keptFiles().isEmpty());
    }
}

mode_t lstatMode(const QString& path)
{
    struct stat st = {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

// Runs run, which may wait on the pipe at path for a writer. The bound is
// for a failing run only: past it the pipe is given a writer, so that the
// test fails rather than hangs. False when it had to.
bool ranWithoutWaitingOnThePipe(const QString& path, const std::function<void()>& run)
{
    std::atomic<bool> done{ false }, held{ false };
    std::thread watch([&] {
        QDeadlineTimer bound(30'000);
        while (!done && !bound.hasExpired()) QThread::msleep(5);
        if (done || !S_ISFIFO(lstatMode(path))) return;
        held = true;
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    });
    run();
    done = true;
    watch.join();
    return !held;
}

// The damage is noted where it can be written: beside the store, else
// (the folder refuses it, as a folder that cannot be written or a disk
// remounted read-only does) with the settings, else nowhere, as
// rememberDamage says. A later start, with its own settings object over
// the same file, reads the note where it was kept and walks the store
// before anything opens it; the user is asked with the file as it was.
// Starting empty then drops the note wherever it was, and what stood in
// the way of the note beside the store is left where it is.
TEST_F(NotedDamage, IsNotedBesideTheStoreElseWithTheSettingsAndALaterStartWalksBeforeOpening)
{
    const struct {
        const char* name;
        bool besideRefused, settingsRefused;
        StoreRecovery::Noted noted;
    } cases[] = {
        { "beside the store", false, false, StoreRecovery::Noted::BesideStore },
        { "the folder refuses the note: with the settings", true, false, StoreRecovery::Noted::WithSettings },
        { "the settings refuse it too: nowhere", true, true, StoreRecovery::Noted::Nowhere },
    };
    const QString note = StoreRecovery::damageNotePath(store());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QFileInfo& entry : QDir(dir.path()).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
            entry.isDir() ? QDir(entry.filePath()).removeRecursively() : QFile::remove(entry.filePath());
        writeDamagedStore();
        ASSERT_FALSE(HasFailure());
        // A folder with something in it takes the note's name, and no file replaces it.
        if (c.besideRefused) {
            ASSERT_TRUE(QDir().mkpath(note + QStringLiteral("/kept")));
        }
        // Settings whose folder cannot be made: a file holds its name.
        const QString settingsFile = dir.filePath(c.settingsRefused ? QStringLiteral("blocked/settings.ini")
                                                                    : QStringLiteral("settings.ini"));
        if (c.settingsRefused) {
            ASSERT_TRUE(QFile(dir.filePath(QStringLiteral("blocked"))).open(QIODevice::WriteOnly));
        }

        QString error;
        {
            QSettings settings(settingsFile, QSettings::IniFormat);
            EXPECT_EQ(StoreRecovery::rememberDamage(store(), notedReason, &settings, &error), c.noted);
        }
        if (c.noted == StoreRecovery::Noted::Nowhere) {
            EXPECT_TRUE(error.contains(QLatin1String("beside the store")) && error.contains(settingsFile))
                << error.toStdString();
            continue;
        }
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();

        QSettings later(settingsFile, QSettings::IniFormat);
        const QByteArray before = storeState();
        const QByteArray bytes = test::fileHash(store());
        int walks = 0;
        std::optional<StoreRecovery::Problem> asked;
        std::unique_ptr<ModelContainer> container = StoreRecovery::open(
            store(),
            [&](const StoreRecovery::Problem& p) {
                asked = p;
                EXPECT_EQ(storeState(), before);
                return StoreRecovery::Choice::StartEmpty;
            },
            [&](const QString& path) {
                ++walks;
                return StoreRecovery::walkHere(path);
            },
            &later);
        ASSERT_NE(container, nullptr);
        // Before opening, and again before the store is kept aside.
        EXPECT_EQ(walks, 2);
        ASSERT_TRUE(asked);
        EXPECT_EQ(asked->verdict, StoreCheck::Verdict::Damaged);
        EXPECT_TRUE(asked->reason.contains(notedReason)) << asked->reason.toStdString();
        EXPECT_EQ(test::fileHash(asked->keptPath), bytes);
        EXPECT_TRUE(container->mainContext()->fetch<Contact>().empty());
        container.reset();

        EXPECT_FALSE(QSettings(settingsFile, QSettings::IniFormat)
                         .childGroups()
                         .contains(QLatin1String(StoreRecovery::damageNoteGroup)));
        EXPECT_FALSE(QFileInfo(note).isFile());
        EXPECT_EQ(QFileInfo::exists(note + QStringLiteral("/kept")), c.besideRefused);
    }
}

// Only a plain file at the note's path is a note. A pipe there (which an
// opening that blocks would wait on for a writer, holding the start before
// any window shows), a folder or a link is neither read nor waited on, nor
// removed when the note goes, nor replaced by a note: the damage is then
// noted with the settings.
TEST_F(NotedDamage, SomethingOtherThanAFileAtTheNotesPathIsNoNoteAndIsLeftAsItIs)
{
    ASSERT_EQ(test::writeStoreWithContacts(store(), 50), QString());
    const QString note = StoreRecovery::damageNotePath(store());
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere-damaged"));
    {
        QFile file(elsewhere);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"reason":"a page could not be read"})");
    }
    const struct {
        const char* name;
        bool (*make)(const QString& note, const QString& elsewhere);
        bool (*is)(mode_t);
    } cases[] = {
        { "a pipe",
          [](const QString& n, const QString&) { return ::mkfifo(QFile::encodeName(n).constData(), 0600) == 0; },
          [](mode_t m) { return S_ISFIFO(m); } },
        { "a folder", [](const QString& n, const QString&) { return QDir().mkpath(n + QStringLiteral("/kept")); },
          [](mode_t m) { return S_ISDIR(m); } },
        { "a link to a note", [](const QString& n, const QString& e) { return QFile::link(e, n); },
          [](mode_t m) { return S_ISLNK(m); } },
    };
    const auto refuse = [](const StoreRecovery::Problem& p) {
        ADD_FAILURE() << p.reason.toStdString();
        return StoreRecovery::Choice::Quit;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.make(note, elsewhere));
        int walks = 0;
        const StoreRecovery::Walker walker = [&](const QString& path) {
            ++walks;
            return StoreRecovery::walkHere(path);
        };
        std::unique_ptr<ModelContainer> container;
        EXPECT_TRUE(ranWithoutWaitingOnThePipe(note, [&] { container = StoreRecovery::open(store(), refuse, walker); }));
        EXPECT_NE(container, nullptr);
        EXPECT_EQ(walks, 0);
        container.reset();

        QSettings settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        EXPECT_EQ(StoreRecovery::rememberDamage(store(), notedReason, &settings), StoreRecovery::Noted::WithSettings);
        EXPECT_TRUE(c.is(lstatMode(note)));
        // The next start walks the store, which reads now: it opens, and the note goes.
        EXPECT_TRUE(ranWithoutWaitingOnThePipe(
            note, [&] { container = StoreRecovery::open(store(), refuse, walker, &settings); }));
        EXPECT_NE(container, nullptr);
        EXPECT_EQ(walks, 1);
        EXPECT_FALSE(settings.childGroups().contains(QLatin1String(StoreRecovery::damageNoteGroup)));
        EXPECT_TRUE(c.is(lstatMode(note)));
        EXPECT_TRUE(QFileInfo(elsewhere).isFile());
        container.reset();
        S_ISDIR(lstatMode(note)) ? QDir(note).removeRecursively() : QFile::remove(note);
    }
}

// A log-out or a Ctrl+C while start-up checks a store noted damaged ends
// the start there, whether or not the check's window has shown yet: the
// walk stops, nothing more is asked, and the store and its note stay as
// they were for the next start to check. The signal goes through the real
// handlers, raised on the walk's own thread as the real walk is about to
// read.
TEST_F(NotedDamage, AQuitSignalWhileTheStoreIsCheckedEndsTheStartWithNothingMoved)
{
    const struct {
        const char* name;
        int signal;
        bool windowShown; // raised once the window shows, or before it does
    } cases[] = {
        { "SIGTERM before the window shows", SIGTERM, false },
        { "SIGINT while the window shows", SIGINT, true },
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files)) QFile::remove(dir.filePath(name));
        writeDamagedStore();
        ASSERT_FALSE(HasFailure());
        ASSERT_EQ(StoreRecovery::rememberDamage(store(), notedReason), StoreRecovery::Noted::BesideStore);
        const QByteArray before = storeState();
        const QByteArray noteBefore = test::fileHash(StoreRecovery::damageNotePath(store()));

        // The signal's own default, whatever this test runs under; put back after.
        struct sigaction previous = {};
        ASSERT_EQ(::sigaction(tc.signal, nullptr, &previous), 0);
        ::signal(tc.signal, SIG_DFL);
        std::optional<SignalQuit> quitSignals;
        quitSignals.emplace();
        ASSERT_TRUE(quitSignals->isActive());
        int requests = 0;
        QObject::connect(&*quitSignals, &SignalQuit::quitRequested, [&](int signal) {
            EXPECT_EQ(signal, tc.signal);
            ++requests;
        });

        std::atomic<bool> windowShown{ false };
        QTimer looking;
        QObject::connect(&looking, &QTimer::timeout, [&] {
            auto* window = qobject_cast<StoreCheckProgress*>(QApplication::activeModalWidget());
            if (window && window->isVisible()) windowShown = true;
        });
        looking.start(5);
        const auto raisingWalk = [&](const QString& path, const std::function<bool()>& stop,
                                     const StorePageWalk::Progress& progress) {
            QDeadlineTimer deadline(30'000); // bounds a failing run only
            while (tc.windowShown && !windowShown && !deadline.hasExpired()) QThread::msleep(1);
            ::raise(tc.signal);
            return StorePageWalk::run(path, stop, progress);
        };
        std::optional<StoreRecovery::Walk> walked;
        bool asked = false;
        const std::unique_ptr<ModelContainer> container = StoreRecovery::open(
            store(),
            [&](const StoreRecovery::Problem& p) {
                asked = true;
                ADD_FAILURE() << "asked: " << p.reason.toStdString();
                return StoreRecovery::Choice::Quit;
            },
            [&](const QString& path) {
                const std::chrono::milliseconds showAfter(tc.windowShown ? 0 : 3'600'000);
                walked = StoreCheckProgress::check(path, raisingWalk, showAfter);
                return *walked;
            });
        looking.stop();
        EXPECT_EQ(container, nullptr);
        EXPECT_FALSE(asked);
        ASSERT_TRUE(walked);
        EXPECT_TRUE(walked->quit);
        // Stopped before its end, not run through to the damage.
        EXPECT_EQ(walked->result.outcome, StorePageWalk::Outcome::NotDone) << walked->result.finding.toStdString();
        EXPECT_EQ(windowShown.load(), tc.windowShown);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(storeState(), before);
        EXPECT_EQ(test::fileHash(StoreRecovery::damageNotePath(store())), noteBefore);
        EXPECT_TRUE(keptFiles().isEmpty());
        // The request reaches the event loop as well, for whoever ends the run.
        EXPECT_TRUE(qmtest::waitUntil([&] { return requests == 1; }, 10'000));
        quitSignals.reset();
        ::sigaction(tc.signal, &previous, nullptr);
    }
}

// The window of a long walk: shown after its delay, titled and labelled as
// plain text, its bar at the walk's progress while the walk runs on its own
// thread; Quit stops the walk, and the answer says the user quit.
TEST(StoreCheckWindow, ShowsTheWalksProgressAndQuitStopsIt)
{
    std::atomic<bool> stopSeen{ false };
    const auto slowWalk = [&](const QString&, const std::function<bool()>& stop, const StorePageWalk::Progress& progress) {
        progress(250, 1000);
        // Runs until stopped (bounded: the test fails rather than hangs).
        QDeadlineTimer deadline(30'000);
        while (!stop() && !deadline.hasExpired()) QThread::msleep(1);
        stopSeen = stop();
        return StorePageWalk::Result{};
    };

    QString title, label;
    QString barName;
    int barValue = -1, barMaximum = -1;
    Qt::TextFormat labelFormat = Qt::RichText;
    bool quitOffered = false;
    QTimer looking;
    QObject::connect(&looking, &QTimer::timeout, &looking, [&] {
        auto* window = qobject_cast<StoreCheckProgress*>(QApplication::activeModalWidget());
        if (!window || !window->isVisible() || window->progressBar()->value() != 250) return;
        looking.stop();
        title = window->windowTitle();
        label = window->label()->text();
        labelFormat = window->label()->textFormat();
        barName = window->progressBar()->accessibleName();
        barValue = window->progressBar()->value();
        barMaximum = window->progressBar()->maximum();
        quitOffered = window->quitButton()->isEnabled() && window->quitButton()->accessibleName() == QLatin1String("Quit");
        window->quitButton()->click();
    });
    looking.start(10);

    const StoreRecovery::Walk walk =
        StoreCheckProgress::check(QStringLiteral("/nowhere.store"), slowWalk, std::chrono::milliseconds(50));
    EXPECT_TRUE(walk.quit);
    EXPECT_TRUE(stopSeen.load());
    EXPECT_EQ(walk.result.outcome, StorePageWalk::Outcome::NotDone);
    EXPECT_EQ(title, QStringLiteral("Checking the store…"));
    EXPECT_EQ(label, QStringLiteral("Checking the store…"));
    EXPECT_EQ(labelFormat, Qt::PlainText);
    EXPECT_FALSE(barName.isEmpty());
    EXPECT_EQ(barValue, 250);
    EXPECT_EQ(barMaximum, 1000);
    EXPECT_TRUE(quitOffered);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The real walk through the window, on a real store: it ends by itself
// (nobody answers anything) with the walk's own outcome.
TEST(StoreCheckWindow, RunsTheWalkToItsEndWithoutWaitingForAnyone)
{
    QTemporaryDir dir;
    const QString sound = dir.filePath(QStringLiteral("sound.store"));
    const QString damaged = dir.filePath(QStringLiteral("damaged.store"));
    ASSERT_EQ(test::writeStoreWithContacts(sound, 300), QString());
    ASSERT_EQ(test::writeStoreWithContacts(damaged, 2000), QString());
    ASSERT_GT(test::damageMiddleLeafPage(damaged), 2);
    for (const auto& [path, outcome] : { std::pair{ sound, StorePageWalk::Outcome::Passed },
                                         std::pair{ damaged, StorePageWalk::Outcome::Damaged } }) {
        SCOPED_TRACE(path.toStdString());
        const StoreRecovery::Walk walk = StoreCheckProgress::check(path, {}, std::chrono::milliseconds(0));
        EXPECT_FALSE(walk.quit);
        EXPECT_EQ(walk.result.outcome, outcome) << walk.result.finding.toStdString();
    }
}

} // namespace
