// One instance per data folder, in process: the second object on a folder
// finds the lock held and has the first one's handler run; a second folder
// has an instance of its own; a stranger's message on the socket is dropped;
// a holder that does not answer is reported to the user.
// (tests/nokeyring/SecondStartTest.cpp starts the executable itself.)
#include "app/Onscreen.h"
#include "app/SingleInstance.h"
#include "TestWait.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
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

} // namespace
