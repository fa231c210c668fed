// A file written whole over its older version fails, in the system's words,
// when its bytes do not all reach the disk: on a disk full from the start
// (a few bytes, which a buffer would hold until the close), on one that
// fills up midway (a short write), and on a read-only one. The older version
// stays as it was and nothing is left beside it; once the disk takes the
// bytes again, the new version replaces it.
#include "platform/StagedFile.h"
#include "support/SmallFileSystem.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qm::test {
namespace {

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

TEST(StagedFileOnAFullDisk, AWholeFileThatDoesNotReachTheDiskFailsAndLeavesTheOlderVersion)
{
    QTemporaryDir dir;
    SmallFileSystem disk(dir.path(), 64 * 1024);
    ASSERT_TRUE(disk.isMounted()) << disk.error().toStdString();
    const QString path = dir.filePath(QStringLiteral("journal.json"));
    const QByteArray older = "the older version";
    ASSERT_TRUE(StagedFile::writeWhole(path, older));

    enum class Disk { Full, FillsMidway, ReadOnly };
    const struct {
        const char* what;
        Disk disk;
        qsizetype bytes;
        const char* words;
    } cases[] = {
        { "a few bytes on a full disk", Disk::Full, 20, "No space left on device" },
        { "more bytes than the disk has room for", Disk::FillsMidway, 200'000, "No space left on device" },
        { "a read-only disk", Disk::ReadOnly, 20, "Read-only file system" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.disk == Disk::Full) {
            ASSERT_TRUE(disk.fill());
        }
        if (c.disk == Disk::ReadOnly) {
            ASSERT_TRUE(disk.setReadOnly(true));
        }
        QString error;
        EXPECT_FALSE(StagedFile::writeWhole(path, QByteArray(c.bytes, 'n'), &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.words))) << error.toStdString();
        EXPECT_EQ(contentOf(path), older);
        const QStringList expected = c.disk == Disk::Full ? QStringList{ ".filler", "journal.json" } : QStringList{ "journal.json" };
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), expected);
        ASSERT_TRUE(disk.setReadOnly(false));
        disk.free();
    }

    const QByteArray newer(40'000, 'w');
    QString error;
    EXPECT_TRUE(StagedFile::writeWhole(path, newer, &error)) << error.toStdString();
    EXPECT_EQ(contentOf(path), newer);
}

} // namespace
} // namespace qm::test
