// The program itself, started on a home of its own whose settings folder or
// data folder is a read-only disk (a small file system of the test's own,
// remounted read-only, which holds for root too).
// - A settings file there that cannot be used (1 TiB of holes, a named pipe)
//   cannot be kept aside either: it is not read at all (nothing waits on the
//   pipe, nothing reads a terabyte), the window shows with the settings at
//   their defaults, and the window says the file was not read. The same for
//   the organisation's settings file behind the application's.
// - Where no lock file can be made in the data folder, the folder's own lock
//   still holds: a second start never runs beside the first, it asks the
//   first to come forward and ends.
#include "ProgramOnOwnHome.h"
#include "app/SingleInstance.h"
#include "support/SmallFileSystem.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using qm::test::SmallFileSystem;

TEST(StartOnAReadOnlyDisk, ASettingsFileThatCannotBeKeptAsideIsNotReadAndTheWindowSaysSo)
{
    constexpr qint64 oneTiB = qint64(1) << 40;
    const struct {
        const char* name;
        const char* file;
        bool pipe; // 1 TiB of holes otherwise
        const char* why;
    } cases[] = {
        { "1 TiB", "com.quillmere.mac.conf", false,
          " is 1099511627776 bytes long, longer than settings can be (16777216 bytes), and could not be kept aside" },
        { "a named pipe", "com.quillmere.mac.conf", true, " is a named pipe, and could not be kept aside" },
        { "the organisation's file at 1 TiB", "../Quillmere.conf", false,
          " is 1099511627776 bytes long, longer than settings can be (16777216 bytes), and could not be kept aside" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        // The organisation's file lies beside the application's folder: the disk is mounted over both.
        const QString config = dir.filePath(QStringLiteral("XDG_CONFIG_HOME"));
        SmallFileSystem disk(config, 1 << 20);
        ASSERT_TRUE(disk.isMounted()) << disk.error().toStdString();
        ASSERT_TRUE(QDir().mkpath(qm::test::settingsFolderOn(dir)));
        const QString path = QDir::cleanPath(QDir(qm::test::settingsFolderOn(dir)).filePath(QLatin1String(c.file)));
        if (c.pipe) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_TRUE(file.resize(oneTiB));
        }
        ASSERT_TRUE(disk.setReadOnly(true));

        QProcess program;
        qm::test::startOnOwnHome(program, dir);
        ASSERT_TRUE(program.waitForStarted(10000)) << program.errorString().toStdString();
        QByteArray output;
        ASSERT_TRUE(qm::test::answersOnOwnHome(program, dir, "shown", output)) << output.toStdString();
        EXPECT_TRUE(qm::test::saysOnOwnHome(program, "Told in the window: The settings file " + path.toUtf8() + c.why,
                                            output))
            << output.toStdString();
        EXPECT_TRUE(QFileInfo(path).exists());

        program.terminate();
        ASSERT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
        ASSERT_TRUE(disk.setReadOnly(false));
    }
}

TEST(StartOnAReadOnlyDisk, ASecondStartOnAReadOnlyDataFolderNeverRunsBesideTheFirst)
{
    QTemporaryDir dir;
    SmallFileSystem disk(qm::test::dataFolderOn(dir), 1 << 20);
    ASSERT_TRUE(disk.isMounted()) << disk.error().toStdString();
    ASSERT_TRUE(disk.setReadOnly(true));

    QProcess first;
    qm::test::startOnOwnHome(first, dir);
    ASSERT_TRUE(first.waitForStarted(10000)) << first.errorString().toStdString();
    // The store cannot be made on a read-only disk: the first start asks the user.
    QByteArray firstSaid;
    ASSERT_TRUE(qm::test::answersOnOwnHome(first, dir, "asking", firstSaid)) << firstSaid.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(qm::test::dataFolderOn(dir)).filePath(QLatin1String(qm::SingleInstance::lockFileName))));

    QProcess second;
    qm::test::startOnOwnHome(second, dir);
    ASSERT_TRUE(second.waitForFinished(60000));
    const QByteArray secondSaid = second.readAll();
    EXPECT_EQ(second.exitCode(), 0) << secondSaid.toStdString();
    EXPECT_TRUE(secondSaid.contains("Quillmere already runs on")) << secondSaid.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    ASSERT_TRUE(first.waitForFinished(60000));
    ASSERT_TRUE(disk.setReadOnly(false));
}

} // namespace
