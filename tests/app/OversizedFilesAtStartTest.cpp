// The program itself, started on a home whose own files are each 1 TiB (a
// sparse file, as a damaged file system or another program can leave one):
// the settings (the application's and its organisation's), the data
// folder's lock, the journal of messages for the phone and the file that
// waits beside it. The start goes on to its window; each file is kept aside
// under a dated name beside its place, and the log says where.
#include "app/ProgramOnOwnHome.h"
#include "app/SingleInstance.h"
#include "peer/DeltaJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

TEST(OversizedFilesAtStart, EachFileOfOurOwnAt1TiBIsKeptAsideAndTheStartGoesOn)
{
    constexpr qint64 oneTiB = qint64(1) << 40;
    QTemporaryDir dir;
    const QDir config(dir.filePath(QStringLiteral("XDG_CONFIG_HOME")));
    const QDir data(dir.filePath(QStringLiteral("XDG_DATA_HOME/Quillmere/com.quillmere.mac")));
    ASSERT_TRUE(QDir().mkpath(config.filePath(QStringLiteral("Quillmere"))));
    ASSERT_TRUE(QDir().mkpath(data.path()));
    const struct {
        QString path;
        QString keptPattern; // the dated names it may be kept under
        QByteArray logged;   // what the log says of it
    } files[] = {
        { config.filePath(QStringLiteral("Quillmere/com.quillmere.mac.conf")),
          QStringLiteral("com.quillmere.mac.damaged-*.conf"),
          "longer than settings can be (16777216 bytes): it is kept as " },
        { config.filePath(QStringLiteral("Quillmere.conf")), QStringLiteral("Quillmere.damaged-*.conf"),
          "longer than settings can be (16777216 bytes): it is kept as " },
        { data.filePath(QLatin1String(qm::SingleInstance::lockFileName)), QStringLiteral("QuillmereMac.damaged-*.lock"),
          "longer than any lock (4096 bytes): no running instance holds it; it is kept as " },
        { data.filePath(QLatin1String(qm::DeltaJournal::fileName)), QStringLiteral("delta_journal.damaged-*.json"),
          "The delta journal as it was, which could not be read whole, is kept as " },
        { data.filePath(QLatin1String(qm::DeltaJournal::waitingFileName)),
          QStringLiteral("delta_journal.waiting.damaged-*.json"),
          "The deltas that waited beside the delta journal, which could not be read whole, are kept as " },
    };
    for (const auto& file : files) {
        QFile f(file.path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << file.path.toStdString();
        ASSERT_TRUE(f.resize(oneTiB)) << file.path.toStdString();
    }

    QProcess program;
    qm::test::startOnOwnHome(program, dir);
    ASSERT_TRUE(program.waitForStarted(10000)) << program.errorString().toStdString();
    QByteArray output;
    ASSERT_TRUE(qm::test::answersOnOwnHome(program, dir, "shown", output)) << output.toStdString();

    for (const auto& file : files) {
        SCOPED_TRACE(file.path.toStdString());
        const QDir folder = QFileInfo(file.path).dir();
        const QStringList kept = folder.entryList({ file.keptPattern }, QDir::Files);
        ASSERT_EQ(kept.size(), 1) << output.toStdString();
        EXPECT_EQ(QFileInfo(folder.filePath(kept.front())).size(), oneTiB);
        EXPECT_LT(QFileInfo(file.path).size(), oneTiB);
        // Its log line, once the program's output has come this far.
        const QByteArray said = file.logged + folder.filePath(kept.front()).toUtf8();
        EXPECT_TRUE(qm::test::saysOnOwnHome(program, said, output)) << output.toStdString();
    }

    program.terminate();
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
}

} // namespace
