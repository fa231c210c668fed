// The program itself, started in folders of its own, ended by the signals a
// desktop session or a terminal sends: each becomes an orderly end through
// the event loop (exit status 0, not a death by the signal), and the store
// it leaves opens again whole. A signal ignored when it started (nohup)
// stays ignored.
#include "app/ProgramOnOwnHome.h"
#include "app/SingleInstance.h"
#include "model/Event.h"
#include "model/Schema.h"
#include "platform/store/ModelContainer.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/types.h>

namespace {

// Runs the program with HOME and the XDG folders in dir, without a display or
// a session bus (no keyring: pairing is then unavailable, nothing else). The
// quit signals start at their defaults, whatever this test runs under, or
// with SIGHUP ignored as nohup starts a program.
void startProgram(QProcess& program, const QTemporaryDir& dir, bool hangupIgnored = false)
{
    program.setChildProcessModifier([hangupIgnored] {
        for (int signal : { SIGTERM, SIGINT, SIGHUP }) ::signal(signal, SIG_DFL);
        if (hangupIgnored) ::signal(SIGHUP, SIG_IGN);
    });
    qm::test::startOnOwnHome(program, dir);
}

// The store file the program made under the data folder.
QString storeIn(const QTemporaryDir& dir)
{
    QDirIterator it(dir.filePath(QStringLiteral("XDG_DATA_HOME")), { QStringLiteral("QuillmereMac.store") }, QDir::Files,
                    QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

// Whether the program answers a later start with its window shown: the
// store is open and its event loop runs. What it printed is added to output.
bool answersShown(QProcess& program, const QTemporaryDir& dir, QByteArray& output)
{
    program.waitForReadyRead(20);
    output += program.readAll();
    const QDir runtime(dir.filePath(QStringLiteral("XDG_RUNTIME_DIR")));
    const QStringList sockets = runtime.entryList({ QStringLiteral("quillmere-*") }, QDir::System);
    return !sockets.isEmpty()
        && qm::SingleInstance::askToComeForward(runtime.filePath(sockets.first()), std::chrono::seconds(2))
               == QByteArray("shown");
}

bool waitFor(const std::function<bool()>& condition, int msec)
{
    for (int waited = 0; waited < msec; waited += 20) {
        if (condition()) return true;
        QThread::msleep(20);
    }
    return condition();
}

TEST(SignalEnd, EachQuitSignalEndsTheProgramInOrder)
{
    const struct {
        const char* name;
        int signal;
    } cases[] = { { "SIGTERM", SIGTERM }, { "SIGINT", SIGINT }, { "SIGHUP", SIGHUP } };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        QTemporaryDir dir;
        QProcess program;
        startProgram(program, dir);
        ASSERT_TRUE(program.waitForStarted(10000)) << program.errorString().toStdString();
        // Sent once the program runs with its store open: a signal that
        // comes while the store is being opened ends the run before its
        // event loop takes the request up (the store closed again unused),
        // which a store file on disk does not rule out.
        QByteArray output;
        ASSERT_TRUE(waitFor([&] { return answersShown(program, dir, output); }, 60000)) << output.toStdString();
        ::kill(pid_t(program.processId()), tc.signal);
        ASSERT_TRUE(program.waitForFinished(60000));
        output += program.readAll();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QByteArray("Signal ") + QByteArray::number(tc.signal) + ": ending in order"))
            << output.toStdString();

        // The store opens again.
        QString error;
        auto reopened = qm::makeContainer(storeIn(dir), &error);
        ASSERT_TRUE(reopened) << error.toStdString();
        EXPECT_TRUE(reopened->mainContext()->fetch<qm::Event>().isEmpty());
    }
}

TEST(SignalEnd, AHangupIgnoredWhenTheProgramStartedStaysIgnored)
{
    QTemporaryDir dir;
    QProcess program;
    startProgram(program, dir, true);
    ASSERT_TRUE(program.waitForStarted(10000)) << program.errorString().toStdString();
    QByteArray output;
    // The program's answer to a later start: its event loop runs.
    auto answers = [&] { return answersShown(program, dir, output); };
    ASSERT_TRUE(waitFor(answers, 60000)) << output.toStdString();

    ::kill(pid_t(program.processId()), SIGHUP);
    // Still running, still answering; the hangup left no trace.
    ASSERT_TRUE(waitFor(answers, 10000)) << output.toStdString();
    EXPECT_EQ(program.state(), QProcess::Running);

    // SIGTERM still ends it in order.
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(60000));
    output += program.readAll();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
    const QByteArray hangup = "Signal " + QByteArray::number(SIGHUP);
    EXPECT_TRUE(output.contains(hangup + " was ignored when the run started")) << output.toStdString();
    EXPECT_FALSE(output.contains(hangup + ": ending in order")) << output.toStdString();
    EXPECT_TRUE(output.contains("Signal " + QByteArray::number(SIGTERM) + ": ending in order")) << output.toStdString();
}

} // namespace
