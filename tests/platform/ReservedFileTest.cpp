// A record kept in a file of two slots: the newest whole record is read, so
// a write torn by the end of the run leaves the one before it; a file written
// whole by an earlier version reads as it is and is laid out anew by the next
// write; the room grows ahead of need. (On a full disk: tests/filesystems.)
#include "platform/ReservedFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qm {
namespace {

// Spoils one byte of the file at offset, as a write torn there leaves it.
void spoilByteAt(const QString& path, qint64 offset)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(offset));
    char c = 0;
    ASSERT_TRUE(file.getChar(&c));
    ASSERT_TRUE(file.seek(offset));
    ASSERT_TRUE(file.putChar(char(c ^ 0x5a)));
}

QByteArray recordIn(const ReservedFile& file)
{
    QString error;
    const std::optional<ReservedFile::Content> content = file.read(&error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_TRUE(content && !content->whole);
    return content ? content->record : QByteArray("(none)");
}

TEST(ReservedFile, AWriteTornInAnyPartOfItsSlotLeavesTheRecordWrittenBeforeIt)
{
    const struct {
        const char* part;
        qint64 offset; // in the slot
    } tears[] = { { "sequence number", 8 }, { "length", 16 }, { "checksum", 30 }, { "record", ReservedFile::headerBytes + 2 } };
    for (const auto& tear : tears) {
        SCOPED_TRACE(tear.part);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("list"));
        ReservedFile file(path);
        EXPECT_FALSE(file.read());
        ASSERT_TRUE(file.write("first"));
        ASSERT_TRUE(file.write("second"));
        EXPECT_EQ(recordIn(file), "second");
        const qint64 slot = file.slotBytes();
        ASSERT_GT(slot, 0);
        EXPECT_EQ(QFileInfo(path).size(), 2 * slot);
        // "second" went to the slot "first" was not in: the second one.
        spoilByteAt(path, slot + tear.offset);
        EXPECT_EQ(recordIn(file), "first");
        // The next write goes to the torn slot, never over the whole one.
        ASSERT_TRUE(file.write("third"));
        EXPECT_EQ(recordIn(file), "third");
        spoilByteAt(path, slot + tear.offset);
        EXPECT_EQ(recordIn(file), "first");
    }
}

TEST(ReservedFile, AFileWrittenWholeReadsAsItIsAndIsLaidOutByTheNextWrite)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("{\"A\": true}\n");
    }
    ReservedFile file(path);
    const std::optional<ReservedFile::Content> content = file.read();
    ASSERT_TRUE(content);
    EXPECT_TRUE(content->whole);
    EXPECT_EQ(content->record, "{\"A\": true}\n");
    EXPECT_EQ(file.slotBytes(), 0);

    ASSERT_TRUE(file.write("{}"));
    EXPECT_EQ(recordIn(file), "{}");
    EXPECT_GT(file.slotBytes(), 0);
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".new")));
}

TEST(ReservedFile, TheRoomGrowsAheadSoThatTheRecordNeverFillsMoreThanHalfItsSlot)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list"));
    ReservedFile file(path, 1024);
    for (int size = 0; size <= 20000; size += 700) {
        const QByteArray record(size, char('a' + size % 26));
        ASSERT_TRUE(file.write(record));
        EXPECT_EQ(recordIn(file), record);
        EXPECT_LE(2 * (ReservedFile::headerBytes + size), file.slotBytes()) << size;
    }
}

} // namespace
} // namespace qm
