// A record kept in a file of two slots: the newest whole record is read, so
// a write torn by the end of the run leaves the one before it, whatever part
// of the slot it tore; a file cut short or emptied is damaged, never read as
// an older record or none; a sequence number at its greatest does not make
// the next record lose; a file written whole (or in the slots) by an earlier
// version reads as it is and is laid out anew by the next write; the room
// grows ahead of need. (On a full disk: tests/filesystems.)
#include "platform/ReservedFile.h"
#include "support/FileBytes.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <limits>

namespace qm {
namespace {

using test::bytesOf;
using test::writeBytes;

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
    } tears[] = { { "magic", 3 },     { "sequence number", 8 }, { "slot size", 17 }, { "length", 24 },
                  { "zero bytes", 29 }, { "checksum", 40 },        { "record", ReservedFile::headerBytes + 2 } };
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

TEST(ReservedFile, AFileCutShortOrEmptiedIsDamagedAndOneThatCannotBeReadIsNoAnswer)
{
    // Each way spoils a file whose first slot holds "first" and whose second
    // (the newest) holds "second".
    const struct {
        const char* name;
        void (*spoil)(const QString& path, qint64 slot);
    } damages[] = {
        { "emptied", [](const QString& path, qint64) { ASSERT_TRUE(QFile::resize(path, 0)); } },
        { "cut by one byte", [](const QString& path, qint64 slot) { ASSERT_TRUE(QFile::resize(path, 2 * slot - 1)); } },
        { "cut inside its newest copy",
          [](const QString& path, qint64 slot) { ASSERT_TRUE(QFile::resize(path, slot + ReservedFile::headerBytes + 3)); } },
        { "cut to its first slot", [](const QString& path, qint64 slot) { ASSERT_TRUE(QFile::resize(path, slot)); } },
        { "added to", [](const QString& path, qint64 slot) { ASSERT_TRUE(QFile::resize(path, 2 * slot + 1)); } },
        { "zeroed in the middle of both copies",
          [](const QString& path, qint64 slot) {
              QByteArray bytes = bytesOf(path);
              for (const qint64 at : { qint64(0), slot })
                  bytes.replace(at + 20, 30, QByteArray(30, '\0'));
              writeBytes(path, bytes);
          } },
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("list"));
        ReservedFile file(path);
        ASSERT_TRUE(file.write("first"));
        ASSERT_TRUE(file.write("second"));
        damage.spoil(path, file.slotBytes());
        QString error;
        const std::optional<ReservedFile::Content> content = file.read(&error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_TRUE(content);
        EXPECT_TRUE(content->damaged());
        EXPECT_TRUE(content->record.isEmpty());
        EXPECT_EQ(file.slotBytes(), 0);
    }

    // A file that cannot be read is no answer, and no damage: here one whose
    // folder, reached through a link, is away (a drive not mounted), and a
    // folder where the file would be.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("away/list")), path));
    QString error;
    EXPECT_FALSE(ReservedFile(path).read(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("is not there"))) << error.toStdString();
    const QString folder = dir.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkdir(folder));
    error.clear();
    EXPECT_FALSE(ReservedFile(folder).read(&error));
    EXPECT_FALSE(error.isEmpty());
    // No file at all is no record, and no error.
    error.clear();
    EXPECT_FALSE(ReservedFile(dir.filePath(QStringLiteral("none"))).read(&error));
    EXPECT_TRUE(error.isEmpty());
}

// Sets the sequence number of the slot at offset at, with its checksum, as
// a long life of writes leaves it.
void setSequence(const QString& path, qint64 at, quint64 sequence)
{
    QByteArray bytes = bytesOf(path);
    char* head = bytes.data() + at;
    qToLittleEndian<quint64>(sequence, head + 8);
    const qint64 length = qFromLittleEndian<quint32>(head + 24);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView(head, 32));
    hash.addData(QByteArrayView(head + ReservedFile::headerBytes, length));
    const QByteArray sum = hash.result();
    bytes.replace(at + 32, sum.size(), sum);
    writeBytes(path, bytes);
}

TEST(ReservedFile, ARecordWrittenAfterTheGreatestSequenceNumberIsTheOneRead)
{
    for (const qint64 newestSlot : { 0, 1 }) {
        SCOPED_TRACE(newestSlot);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("list"));
        ReservedFile file(path);
        ASSERT_TRUE(file.write("first"));
        if (newestSlot == 1) {
            ASSERT_TRUE(file.write("second"));
        }
        const qint64 slot = file.slotBytes();
        setSequence(path, newestSlot * slot, std::numeric_limits<quint64>::max());
        const QByteArray before = recordIn(file);
        const qint64 size = QFileInfo(path).size();
        ASSERT_TRUE(file.write("after"));
        EXPECT_EQ(recordIn(file), "after");
        ASSERT_TRUE(file.write("later"));
        EXPECT_EQ(recordIn(file), "later");
        // In the room the file had, and a tear leaves the record before it.
        EXPECT_EQ(QFileInfo(path).size(), size);
        spoilByteAt(path, slot * (1 - newestSlot) + ReservedFile::headerBytes);
        EXPECT_EQ(recordIn(file), "after") << before.toStdString();
    }
}

TEST(ReservedFile, AFileInTheSlotsOfEarlierVersionsReadsAndIsWrittenInItsOwnRoom)
{
    // An earlier version's slot: its checksum covers the sequence number,
    // the length and the record, not the magic.
    const QByteArray record = "{\"A\":true}";
    const qint64 slot = 8192;
    QByteArray bytes(2 * slot, '\0');
    bytes.replace(0, 8, "QMSLOT1\n");
    qToLittleEndian<quint64>(7, bytes.data() + 8);
    qToLittleEndian<quint32>(quint32(record.size()), bytes.data() + 16);
    bytes.replace(56, record.size(), record);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView(bytes.constData() + 8, 16));
    hash.addData(record);
    bytes.replace(24, 32, hash.result());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list"));
    writeBytes(path, bytes);

    ReservedFile file(path, slot);
    EXPECT_EQ(recordIn(file), record);
    ASSERT_TRUE(file.write("new"));
    EXPECT_EQ(recordIn(file), "new");
    EXPECT_EQ(QFileInfo(path).size(), 2 * slot);
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".new")));
}

TEST(ReservedFile, AFileWithLessRoomThanItIsToHaveIsGrownAtTheNextWrite)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list"));
    ASSERT_TRUE(ReservedFile(path, 1024).write("small"));
    EXPECT_EQ(ReservedFile(path).slotBytes(), 1024);
    ReservedFile file(path, 32768);
    ASSERT_TRUE(file.write("room"));
    EXPECT_EQ(recordIn(file), "room");
    EXPECT_GE(file.slotBytes(), 32768);
}

} // namespace
} // namespace qm
