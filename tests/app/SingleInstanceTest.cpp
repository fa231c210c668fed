// One instance per data folder, in process: the second object on a folder
// finds the lock held and has the first one's handler run; a second folder
// has an instance of its own; a stranger's message on the socket is dropped;
// a holder that does not answer is reported to the user; only a live holder
// keeps the lock, whatever the lock file holds.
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
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>
#include <cstdio>
#include <future>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// The kernel's lock on a folder, held as another process holds it (a lock
// of its own open file, which the instance's does not share).
struct FolderHeld {
    int fd;
    bool held;
    explicit FolderHeld(const QString& folder)
        : fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
          held(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
    {
    }
    ~FolderHeld()
    {
        if (fd >= 0) ::close(fd);
    }
};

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
    const FolderHeld held(folder);
    ASSERT_TRUE(held.held);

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

// Who holds the folder is the kernel's to say, never the lock file's: one
// left empty (a power cut right after it was made), of junk, naming a killed
// run or this very process, is taken over at once; one that is no plain file
// (a named pipe, which an open would wait on, or a folder) or larger than any
// lock is kept aside under a dated name without being opened. The lock file
// then names the holder; it goes when the holder ends in order.
TEST(SingleInstance, WhateverTheLockFileHoldsOnlyALiveHolderKeepsTheLock)
{
    QByteArray ownLock = QByteArray::number(QCoreApplication::applicationPid()) + "\n"
                         + QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + "\n";
    constexpr qint64 oneTiB = qint64(1) << 40;
    enum class Kind { file, pipe, folder };
    const struct {
        const char* name;
        Kind kind;
        QByteArray bytes;
        qint64 size; // -1: as the bytes are
        bool keptAside;
    } cases[] = {
        { "empty", Kind::file, {}, -1, false },
        { "junk", Kind::file, QByteArray("\x01\xff not a lock \n\n\x7f"), -1, false },
        { "this running process's own lock", Kind::file, ownLock, -1, false },
        { "a running process's lock grown to 1 TiB", Kind::file, ownLock, oneTiB, true },
        { "one byte past the bound, of holes", Kind::file, {}, SingleInstance::largestLockFile + 1, true },
        { "a named pipe", Kind::pipe, {}, -1, true },
        { "a folder", Kind::folder, {}, -1, true },
    };
    const QRegularExpression datedName(QStringLiteral(R"(^QuillmereMac\.damaged-\d{4}-\d\d-\d\d-\d{6}\.lock$)"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("data"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = QDir(folder).filePath(QLatin1String(SingleInstance::lockFileName));
        if (c.kind == Kind::pipe) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (c.kind == Kind::folder) {
            ASSERT_TRUE(QDir().mkpath(path));
        } else {
            test::writeBytes(path, c.bytes);
            if (c.size >= 0) {
                ASSERT_TRUE(QFile::resize(path, c.size));
            }
        }
        test::LogRecorder log;
        {
            SingleInstance later(folder);
            EXPECT_EQ(later.start(200ms), SingleInstance::Role::First);
            EXPECT_TRUE(later.holdsLock());
            const QStringList kept =
                QDir(folder).entryList({ QStringLiteral("QuillmereMac.damaged-*") }, QDir::AllEntries | QDir::System);
            if (c.keptAside) {
                ASSERT_EQ(kept.size(), 1) << log.texts().join('|').toStdString();
                EXPECT_TRUE(datedName.match(kept.front()).hasMatch()) << kept.front().toStdString();
                const QFileInfo keptInfo(QDir(folder).filePath(kept.front()));
                EXPECT_EQ(keptInfo.isDir(), c.kind == Kind::folder);
                if (c.kind == Kind::file) {
                    EXPECT_EQ(keptInfo.size(), c.size);
                }
                EXPECT_TRUE(log.mentions(QStringLiteral("no running instance holds it; it is kept as %1")
                                             .arg(QDir(folder).filePath(kept.front()))))
                    << log.texts().join('|').toStdString();
            } else {
                EXPECT_TRUE(kept.isEmpty()) << kept.join(' ').toStdString();
            }
            QFile lock(path);
            ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
            EXPECT_EQ(lock.readLine(64).trimmed().toLongLong(), QCoreApplication::applicationPid());

            // Held now: a second start on the folder finds it so.
            SingleInstance second(folder);
            EXPECT_EQ(second.start(100ms, true), SingleInstance::Role::NotAnswered);
            EXPECT_FALSE(second.holdsLock());
        }
        EXPECT_FALSE(QFileInfo::exists(path));
    }
}

} // namespace
