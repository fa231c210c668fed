// A record kept in room made ahead is written on a full disk as long as it
// fits that room; one that does not fit, and a file written whole by an
// earlier version, are left as they were, and are written once there is
// space again. A list of events to ask again in the slots of earlier
// versions takes a thousand events once its room was grown while there was
// space; when it could not be, the list written in its room asks every
// event again.
#include "platform/ReservedFile.h"
#include "support/SmallFileSystem.h"
#include "sync/AskAgainList.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qm::test {
namespace {

QByteArray recordIn(const ReservedFile& file)
{
    QString error;
    const std::optional<ReservedFile::Content> content = file.read(&error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return content ? content->record : QByteArray("(none)");
}

TEST(ReservedFileOnAFullDisk, ARecordThatFitsTheRoomIsWrittenAndOneThatDoesNotLeavesTheOneBefore)
{
    QTemporaryDir dir;
    SmallFileSystem disk(dir.path(), 256 * 1024);
    ASSERT_TRUE(disk.isMounted()) << disk.error().toStdString();
    ReservedFile file(dir.filePath(QStringLiteral("list")), 4096);
    ASSERT_TRUE(file.write("made while there was space"));
    const qint64 room = file.slotBytes() - ReservedFile::headerBytes;
    ASSERT_GT(room, 0);

    ASSERT_TRUE(disk.fill());
    // Up to the whole room, however often (the room is not grown ahead now).
    for (const qint64 size : { qint64(10), room / 2, room, room - 1 }) {
        const QByteArray record(int(size), char('a' + size % 26));
        QString error;
        EXPECT_TRUE(file.write(record, &error)) << size << ": " << error.toStdString();
        EXPECT_EQ(recordIn(file), record);
    }
    const QByteArray kept = recordIn(file);
    QString error;
    EXPECT_FALSE(file.write(QByteArray(int(room + 1), 'z'), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("No space left on device"))) << error.toStdString();
    EXPECT_EQ(recordIn(file), kept);

    disk.free();
    ASSERT_TRUE(file.write(QByteArray(int(room + 1), 'z')));
    EXPECT_EQ(recordIn(file), QByteArray(int(room + 1), 'z'));
}

TEST(ReservedFileOnAFullDisk, AFileWrittenWholeByAnEarlierVersionStaysAsItWasUntilThereIsSpace)
{
    QTemporaryDir dir;
    SmallFileSystem disk(dir.path(), 256 * 1024);
    ASSERT_TRUE(disk.isMounted()) << disk.error().toStdString();
    const QString path = dir.filePath(QStringLiteral("list"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        ASSERT_EQ(old.write("{\"A\": true}"), 11);
    }
    ASSERT_TRUE(disk.fill());
    ReservedFile file(path);
    EXPECT_FALSE(file.write("{}"));
    const std::optional<ReservedFile::Content> content = file.read();
    ASSERT_TRUE(content);
    EXPECT_TRUE(content->whole);
    EXPECT_EQ(content->record, "{\"A\": true}");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{ ".filler", "list" }));

    disk.free();
    ASSERT_TRUE(file.write("{}"));
    EXPECT_EQ(recordIn(file), "{}");
}

TEST(ReservedFileOnAFullDisk, AListInTheSlotsOfEarlierVersionsTakesAThousandEventsOnlyOnceGrown)
{
    // The list as the caller keeps it: room for 32 KiB slots; a list of a
    // thousand events takes 17,012 bytes, more than a slot of 8 KiB holds.
    const qint64 room = 32 * 1024;
    AskAgainList thousand;
    for (int i = 0; i < 1000; ++i) thousand.events.insert(QUuid::createUuid(), i % 2 == 0);
    const AskAgainList earlier{ { { QUuid::createUuid(), false } }, false };
    for (const bool spaceAtTheStart : { true, false }) {
        SCOPED_TRACE(spaceAtTheStart ? "written once while there was space" : "full from the start");
        QTemporaryDir dir;
        SmallFileSystem disk(dir.path(), 256 * 1024);
        ASSERT_TRUE(disk.isMounted()) << disk.error().toStdString();
        const QString path = dir.filePath(QStringLiteral("list"));
        ASSERT_TRUE(ReservedFile(path, 8192).write(earlier.encode()));
        ASSERT_EQ(ReservedFile(path).slotBytes(), 8192);
        ReservedFile file(path, room);
        if (spaceAtTheStart) {
            // The write at the start grows the room ahead of need.
            ASSERT_TRUE(file.write(earlier.encode()));
            EXPECT_EQ(file.slotBytes(), room);
        }
        ASSERT_TRUE(disk.fill());
        QString error;
        const bool written = file.write(thousand.encode(), &error);
        if (spaceAtTheStart) {
            EXPECT_TRUE(written) << error.toStdString();
            EXPECT_EQ(AskAgainList::decode(recordIn(file)), thousand);
            continue;
        }
        // No new room: not written, the file holding the list before it.
        EXPECT_FALSE(written);
        EXPECT_TRUE(error.contains(QStringLiteral("No space left on device"))) << error.toStdString();
        EXPECT_EQ(AskAgainList::decode(recordIn(file)), earlier);
        // What fits its room is written: every event is asked again.
        const AskAgainList fitting = thousand.within(file.slotBytes() - ReservedFile::headerBytes);
        ASSERT_TRUE(file.write(fitting.encode(), &error)) << error.toStdString();
        const std::optional<AskAgainList> read = AskAgainList::decode(recordIn(file));
        ASSERT_TRUE(read);
        EXPECT_TRUE(read->everyEvent);
        EXPECT_EQ(read->events.size(), 477);
        EXPECT_EQ(file.slotBytes(), 8192);
    }
}

} // namespace
} // namespace qm::test
