// The program itself, started on a home of its own where one of its own
// files is not what it wrote: the data folder's lock file left empty (as a
// power cut right after it was made leaves it), of junk, or a named pipe;
// the settings file a named pipe, a folder, junk or zeros. No such file stops the
// start: the window shows, at once (never after waiting on a holder that is
// gone), and each settings file that could not be used is told in the
// window, naming where it was kept. (A settings file that cannot be kept
// aside: tests/filesystems/StartOnAReadOnlyDiskTest.cpp.)
#include "app/ProgramOnOwnHome.h"
#include "app/SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

TEST(FilesOfOurOwnAtStart, NoneStopsTheStartAndEachSettingsFileNotUsedIsToldInTheWindow)
{
    enum class Kind { bytes, pipe, folder };
    const struct {
        const char* name;
        bool settings; // the application's settings file; the data folder's lock file otherwise
        Kind kind;
        QByteArray bytes;
        const char* told; // what the window says of it, before the name it was kept under
    } cases[] = {
        { "an empty lock file", false, Kind::bytes, {}, nullptr },
        { "a lock file of junk", false, Kind::bytes, "\x01\xfe junk\n\n\n", nullptr },
        { "a lock file naming a process that runs", false, Kind::bytes, "1\nsystemd\n", nullptr },
        { "a named pipe at the lock file", false, Kind::pipe, {}, nullptr },
        { "a named pipe at the settings file", true, Kind::pipe, {}, " is a named pipe: it is kept as " },
        { "a folder at the settings file", true, Kind::folder, {}, " is a folder: it is kept as " },
        { "a settings file of junk", true, Kind::bytes, "\x01\x02\xff\xfe garbage\n=\n[[[\n", " does not read as settings: it is kept as " },
        // As a power cut can leave it; never taken for settings left empty.
        { "a settings file of zeros", true, Kind::bytes, QByteArray(4096, '\0'), " does not read as settings: it is kept as " },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString folder = c.settings ? qm::test::settingsFolderOn(dir) : qm::test::dataFolderOn(dir);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = QDir(folder).filePath(c.settings ? QStringLiteral("com.quillmere.mac.conf")
                                                              : QLatin1String(qm::SingleInstance::lockFileName));
        switch (c.kind) {
        case Kind::pipe: ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); break;
        case Kind::folder: ASSERT_TRUE(QDir().mkpath(path)); break;
        case Kind::bytes: {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(c.bytes), c.bytes.size());
            break;
        }
        }

        QProcess program;
        qm::test::startOnOwnHome(program, dir);
        ASSERT_TRUE(program.waitForStarted(10000)) << program.errorString().toStdString();
        QByteArray output;
        ASSERT_TRUE(qm::test::answersOnOwnHome(program, dir, "shown", output)) << output.toStdString();
        // Never taken for a holder that does not answer.
        EXPECT_FALSE(output.contains("does not answer")) << output.toStdString();
        if (c.told) {
            const QStringList kept = QDir(folder).entryList({ QStringLiteral("com.quillmere.mac.damaged-*.conf") },
                                                           QDir::AllEntries | QDir::System);
            ASSERT_EQ(kept.size(), 1) << output.toStdString();
            const QByteArray said = "Told in the window: The settings file " + path.toUtf8() + c.told
                                    + QDir(folder).filePath(kept.front()).toUtf8();
            EXPECT_TRUE(qm::test::saysOnOwnHome(program, said, output)) << output.toStdString();
        } else {
            EXPECT_FALSE(output.contains("Told in the window")) << output.toStdString();
        }

        program.terminate();
        ASSERT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
    }
}

} // namespace
