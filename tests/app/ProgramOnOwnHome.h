// Starts the program itself with HOME and the XDG folders in a folder of the
// test's own, without a display or a session bus (no keyring: pairing is then
// unavailable, nothing else), its output merged and its info lines logged.
#pragma once

#include "app/SingleInstance.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>

namespace qm::test {

inline void startOnOwnHome(QProcess& program, const QTemporaryDir& dir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : { "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR" }) {
        const QString folder = dir.filePath(QString::fromLatin1(name));
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QString::fromLatin1(name), folder);
    }
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus")));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.quillmere.mac.*.info=true"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(QM_APP_PATH), {});
}

// The program's data folder and the folder of its settings files on dir.
inline QString dataFolderOn(const QTemporaryDir& dir)
{
    return dir.filePath(QStringLiteral("XDG_DATA_HOME/Quillmere/com.quillmere.mac"));
}
inline QString settingsFolderOn(const QTemporaryDir& dir) { return dir.filePath(QStringLiteral("XDG_CONFIG_HOME/Quillmere")); }

// Whether the program started on dir answers a later start with answer
// ("shown": its window is shown), asked again while it runs, for up to a
// minute. What it printed is added to output.
inline bool answersOnOwnHome(QProcess& program, const QTemporaryDir& dir, const QByteArray& answer, QByteArray& output)
{
    const QString socket = QDir(dir.filePath(QStringLiteral("XDG_RUNTIME_DIR")))
                               .filePath(QFileInfo(SingleInstance::serverName(dataFolderOn(dir))).fileName());
    for (int tries = 0; program.state() != QProcess::NotRunning && tries < 3000; ++tries) {
        program.waitForReadyRead(20);
        output += program.readAll();
        if (SingleInstance::askToComeForward(socket, std::chrono::seconds(2)) == answer) return true;
        QThread::msleep(20);
    }
    output += program.readAll();
    return false;
}

// Reads the program's output into output until it holds said (for up to
// ten seconds while the program runs).
inline bool saysOnOwnHome(QProcess& program, const QByteArray& said, QByteArray& output)
{
    for (int tries = 0; !output.contains(said) && program.state() == QProcess::Running && tries < 500; ++tries) {
        program.waitForReadyRead(20);
        output += program.readAll();
    }
    return output.contains(said);
}

} // namespace qm::test
