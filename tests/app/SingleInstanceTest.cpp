// One instance per data folder, in process: the second object on a folder
// finds the lock held and has the first one's handler run; a second folder
// has an instance of its own; a stranger's message on the socket is dropped;
// a holder that does not answer is reported to the user.
// (tests/nokeyring/SecondStartTest.cpp starts the executable itself.)
#include "app/Onscreen.h"
#include "app/SingleInstance.h"
#include "peer/LogRecorder.h"
#include "support/FileBytes.h"
#include "TestWait.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QLocalSocket>
#include <QLockFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>
#include <cstdio>
#include <future>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace qm;
using namespace std::chrono_literals;

namespace {

// Runs work on a thread of its own while this one serves the event loop.
template <typename T>
T whileServing(std::function<T()> work)
{
    std::future<T> result = std::async(std::launch::async, std::move(work));
    EXPECT_TRUE(qmtest::waitUntil([&] { return result.wait_for(0ms) == std::future_status::ready; }, 30'000));
    return result.get();
}

TEST(SingleInstance, ASecondStartOnTheFolderHasTheFirstComeForward)
{
    QTemporaryDir dir;
    SingleInstance first(dir.filePath(QStringLiteral("data")));
    ASSERT_EQ(first.start(1s), SingleInstance::Role::First);
    int asked = 0;
    first.setActivationHandler([&] {
        ++asked;
        return QByteArray("shown");
    });

    SingleInstance second(dir.filePath(QStringLiteral("data")));
    EXPECT_EQ(whileServing<SingleInstance::Role>([&] { return second.start(10s); }), SingleInstance::Role::Forwarded);
    EXPECT_EQ(asked, 1);

    // Another folder: an instance of its own, and no one asked.
    SingleInstance elsewhere(dir.filePath(QStringLiteral("other")));
    EXPECT_EQ(elsewhere.start(1s), SingleInstance::Role::First);
    EXPECT_EQ(asked, 1);
    EXPECT_NE(SingleInstance::serverName(dir.filePath(QStringLiteral("data"))),
              SingleInstance::serverName(dir.filePath(QStringLiteral("other"))));

    // A stranger's message is dropped unanswered; the socket goes on serving.
    const QString name = SingleInstance::serverName(dir.filePath(QStringLiteral("data")));
    const QByteArray strangerGot = whileServing<QByteArray>([&] {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (!socket.waitForConnected(5000)) return QByteArray("not connected");
        socket.write("quit\n");
        socket.waitForBytesWritten(5000);
        while (socket.state() == QLocalSocket::ConnectedState) socket.waitForReadyRead(5000);
        return socket.readAll();
    });
    EXPECT_EQ(strangerGot, QByteArray());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(whileServing<std::optional<QByteArray>>([&] { return SingleInstance::askToComeForward(name, 5s); }),
              QByteArray("shown"));
    EXPECT_EQ(asked, 2);
}

TEST(SingleInstance, AStartThatWaitsForThePreviousOneTakesTheLockOnceItIsGone)
{
    QTemporaryDir dir;
    auto previous = std::make_unique<SingleInstance>(dir.path());
    ASSERT_EQ(previous->start(1s), SingleInstance::Role::First);
    SingleInstance next(dir.path());
    // Not answered while the previous one holds the lock ...
    EXPECT_EQ(whileServing<SingleInstance::Role>([&] { return next.start(300ms, true); }), SingleInstance::Role::NotAnswered);
    previous.reset();
    // ... and first once it is gone.
    EXPECT_EQ(next.start(1s, true), SingleInstance::Role::First);
}

// What the process writes to its standard error while work runs.
QByteArray standardErrorOf(const std::function<void()>& work)
{
    QTemporaryFile file;
    if (!file.open()) return "(no file for stderr)";
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(file.handle(), STDERR_FILENO);
    work();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    file.seek(0);
    return file.readAll();
}

TEST(SingleInstance, AHolderThatDoesNotAnswerIsReportedOnStderrAndInABoxWhenOneIsSeen)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // An instance that holds the lock and answers nobody, as one that is stopped.
    QLockFile held(QDir(folder).filePath(QLatin1String(SingleInstance::lockFileName)));
    held.setStaleLockTime(0);
    ASSERT_TRUE(held.tryLock(0));

    SingleInstance later(folder);
    ASSERT_EQ(later.start(200ms), SingleInstance::Role::NotAnswered);
    const QString text = later.notAnsweredText();
    EXPECT_TRUE(text.contains(QDir::toNativeSeparators(folder))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("does not answer"))) << text.toStdString();

    // The box's step is asked with the words, and stderr keeps them.
    QStringList shown;
    later.setShowMessage([&](const QString& words) { shown << words; });
    EXPECT_TRUE(standardErrorOf([&] { later.tellNotAnswered(); }).contains(text.toUtf8()));
    EXPECT_EQ(shown, QStringList{ text });

    // The real step shows a box only where someone sees it (not on this
    // offscreen platform, where a box would wait for a click that never
    // comes). One that opens is recorded and closed.
    later.setShowMessage(nullptr);
    QStringList boxes;
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes << box->text();
            box->reject();
        }
    });
    closer.start();
    EXPECT_TRUE(standardErrorOf([&] { later.tellNotAnswered(); }).contains(text.toUtf8()));
    closer.stop();
    EXPECT_EQ(boxes, windowsAreSeen() ? QStringList{ text } : QStringList{});
}

// A lock file larger than any lock (as a damaged file system or another
// program leaves one, mostly holes, or a lock grown so) is no running
// instance's: it is kept aside under a dated name before QLockFile would read
// it, and the start takes the lock. One within the bound stays QLockFile's
// to judge: this process's own lock, padded to the bound, holds the folder.
TEST(SingleInstance, ALockFileLargerThanAnyLockIsKeptAsideAndTheLockTaken)
{
    QTemporaryDir dir;
    // This running process's own lock, as QLockFile writes it.
    QByteArray ownLock;
    {
        QLockFile probe(dir.filePath(QStringLiteral("probe.lock")));
        ASSERT_TRUE(probe.tryLock(0));
        QFile written(dir.filePath(QStringLiteral("probe.lock")));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        ownLock = written.readAll();
    }
    ASSERT_LT(ownLock.size(), SingleInstance::largestLockFile);
    constexpr qint64 oneTiB = qint64(1) << 40;
    const struct {
        const char* name;
        QByteArray begins;
        qint64 size;
        bool keptAside;
    } cases[] = {
        {"1 TiB of holes", {}, oneTiB, true},
        {"one byte past the bound, of holes", {}, SingleInstance::largestLockFile + 1, true},
        {"a running instance's lock grown to 1 TiB", ownLock, oneTiB, true},
        {"a running instance's lock at the bound", ownLock, SingleInstance::largestLockFile, false},
    };
    const QRegularExpression datedName(QStringLiteral(R"(^QuillmereMac\.damaged-\d{4}-\d\d-\d\d-\d{6}\.lock$)"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("data"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = QDir(folder).filePath(QLatin1String(SingleInstance::lockFileName));
        test::writeBytes(path, c.begins);
        ASSERT_TRUE(QFile::resize(path, c.size));

        test::LogRecorder log;
        SingleInstance later(folder);
        const QStringList kept = [&] {
            const SingleInstance::Role role = later.start(200ms);
            EXPECT_EQ(role, c.keptAside ? SingleInstance::Role::First : SingleInstance::Role::NotAnswered);
            return QDir(folder).entryList({QStringLiteral("QuillmereMac.damaged-*")}, QDir::Files);
        }();
        if (!c.keptAside) {
            EXPECT_TRUE(kept.isEmpty()) << kept.join(' ').toStdString();
            EXPECT_FALSE(later.holdsLock());
            EXPECT_EQ(QFileInfo(path).size(), c.size);
            continue;
        }
        ASSERT_EQ(kept.size(), 1) << kept.join(' ').toStdString();
        EXPECT_TRUE(datedName.match(kept.front()).hasMatch()) << kept.front().toStdString();
        EXPECT_EQ(QFileInfo(QDir(folder).filePath(kept.front())).size(), c.size);
        EXPECT_TRUE(later.holdsLock());
        QFile lock(path);
        ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
        EXPECT_EQ(lock.readLine(64).trimmed().toLongLong(), QCoreApplication::applicationPid());
        EXPECT_TRUE(log.contains(QStringLiteral("The lock file %1 is %2 bytes long, longer than any lock (%3 bytes): "
                                                "no running instance holds it; it is kept as %4")
                                     .arg(path)
                                     .arg(c.size)
                                     .arg(SingleInstance::largestLockFile)
                                     .arg(QDir(folder).filePath(kept.front()))))
            << log.texts().join('|').toStdString();
    }
}

} // namespace
