// A record kept in a file of two slots: the newest whole record is read; a
// copy that does not read whole (torn by the end of the run, spoilt, or
// blank where it was written) is damage, never read silently as the older
// copy, which is given beside it as the whole copy; a file cut short,
// emptied or larger than its bound is damaged, never read as an older record
// or none, and one that is no plain file is no answer; a write never goes
// into a damaged file, so that a write torn at any byte leaves the last
// record or the one before it, or damage; a sequence number at its greatest
// does not make the next record lose; a file written whole (or in the slots)
// by an earlier version reads as it is and is laid out anew by the next
// write; the room grows ahead of need. (On a full disk: tests/filesystems.)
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
#include <sys/stat.h>

namespace qm {
namespace {

using test::bytesOf;
using test::writeBytes;

// Spoils one byte of the file at offset (its bits in mask flipped), as a
// write torn there leaves it.
void spoilByteAt(const QString& path, qint64 offset, char mask = 0x5a)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(offset));
    char c = 0;
    ASSERT_TRUE(file.getChar(&c));
    ASSERT_TRUE(file.seek(offset));
    ASSERT_TRUE(file.putChar(char(c ^ mask)));
}

QByteArray recordIn(const ReservedFile& file)
{
    QString error;
    const std::optional<ReservedFile::Content> content = file.read(&error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_TRUE(content && !content->whole);
    EXPECT_TRUE(content && !content->damaged()) << (content ? content->damage.toStdString() : "");
    return content ? content->record : QByteArray("(none)");
}

// What a read of the file gives: its record, "damaged: " and its whole copy
// (or "damaged, no whole copy"), "(not in the layout)" (its whole content,
// for the caller to judge), or "(no answer)".
QByteArray readingOf(const ReservedFile& file)
{
    QString error;
    const std::optional<ReservedFile::Content> content = file.read(&error);
    if (!content) return "(no answer)";
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    if (content->whole) return "(not in the layout)";
    if (!content->damaged()) {
        EXPECT_FALSE(content->hasWholeCopy);
        return content->record;
    }
    EXPECT_TRUE(content->record.isEmpty());
    EXPECT_EQ(content->slotBytes, 0);
    return content->hasWholeCopy ? "damaged: " + content->wholeCopy : QByteArray("damaged, no whole copy");
}

// Sets a u64 field (at fieldAt in the slot at offset at) with the slot's
// checksum, as a long life of writes, or a writer gone wrong, leaves it.
void setField(const QString& path, qint64 at, qint64 fieldAt, quint64 value)
{
    QByteArray bytes = bytesOf(path);
    char* head = bytes.data() + at;
    qToLittleEndian<quint64>(value, head + fieldAt);
    const qint64 length = qFromLittleEndian<quint32>(head + 24);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView(head, 32));
    hash.addData(QByteArrayView(head + ReservedFile::headerBytes, length));
    const QByteArray sum = hash.result();
    bytes.replace(at + 32, sum.size(), sum);
    writeBytes(path, bytes);
}

void setSequence(const QString& path, qint64 at, quint64 sequence) { setField(path, at, 8, sequence); }

// A file whose first slot holds "first" and whose second (the newest)
// holds "second", in a folder of its own; the bytes of each slot.
struct FirstAndSecond {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("list"));
    ReservedFile file{ path };
    qint64 slot = 0;
    FirstAndSecond()
    {
        EXPECT_TRUE(file.write("first"));
        EXPECT_TRUE(file.write("second"));
        slot = file.slotBytes();
    }
    // Whatever damage it had, a write over it makes it anew: the record
    // just written is the one read, in the room the file is to have.
    void expectWrittenAnew()
    {
        ASSERT_TRUE(file.write("third"));
        EXPECT_EQ(recordIn(file), "third");
        EXPECT_EQ(QFileInfo(path).size(), 2 * slot);
    }
};

TEST(ReservedFile, ACopyTornOrSpoiltInAnyPartIsDamageWithTheOtherCopyGivenWholeAndIsNeverWrittenInto)
{
    const struct {
        const char* part;
        qint64 offset; // in the slot
        char mask;
    } tears[] = { { "magic", 3, 0x5a },
                  { "sequence number", 8, 0x5a },
                  { "slot size", 17, 0x5a },
                  { "a bit of the slot size", 16, 0x01 },
                  { "length", 24, 0x5a },
                  { "length made absurd", 27, 0x40 },
                  { "zero bytes", 29, 0x5a },
                  { "checksum", 40, 0x5a },
                  { "record", ReservedFile::headerBytes + 2, 0x5a } };
    // The newest copy in the second slot (two writes) or in the first (three).
    for (const int writes : { 2, 3 }) {
        for (const auto& tear : tears) {
            SCOPED_TRACE(std::string(tear.part) + ", writes " + std::to_string(writes));
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("list"));
            ReservedFile file(path);
            EXPECT_FALSE(file.read());
            const QByteArray records[] = { "first", "second", "third" };
            for (int i = 0; i < writes; ++i) ASSERT_TRUE(file.write(records[i]));
            const QByteArray newest = records[writes - 1];
            const QByteArray older = records[writes - 2];
            EXPECT_EQ(recordIn(file), newest);
            const qint64 slot = file.slotBytes();
            ASSERT_GT(slot, 0);
            EXPECT_EQ(QFileInfo(path).size(), 2 * slot);
            const qint64 newestAt = writes == 2 ? slot : 0;
            spoilByteAt(path, newestAt + tear.offset, tear.mask);
            EXPECT_EQ(readingOf(file), "damaged: " + older);
            EXPECT_EQ(file.slotBytes(), 0);
            // The older copy spoilt instead: the newest is the whole copy,
            // the file damaged all the same.
            spoilByteAt(path, newestAt + tear.offset, tear.mask);
            EXPECT_EQ(recordIn(file), newest);
            spoilByteAt(path, slot - newestAt + tear.offset, tear.mask);
            EXPECT_EQ(readingOf(file), "damaged: " + newest);
            spoilByteAt(path, slot - newestAt + tear.offset, tear.mask);

            // A write over a file whose newest copy is spoilt leaves no copy
            // of a record before it: whatever spoils a slot later, the
            // record written is the only one left to read.
            spoilByteAt(path, newestAt + tear.offset, tear.mask);
            ASSERT_TRUE(file.write("fourth"));
            EXPECT_EQ(recordIn(file), "fourth");
            EXPECT_EQ(file.slotBytes(), slot);
            for (const qint64 at : { qint64(0), slot }) {
                spoilByteAt(path, at + tear.offset, tear.mask);
                const QByteArray reading = readingOf(file);
                EXPECT_TRUE(reading == "damaged: fourth" || reading == "damaged, no whole copy"
                            || reading == "(not in the layout)")
                    << at << ": " << reading.toStdString();
                spoilByteAt(path, at + tear.offset, tear.mask);
            }
        }
    }
}

TEST(ReservedFile, ACopyBlankWhereOneWasWrittenIsDamageAndOneNeverWrittenIsNot)
{
    const struct {
        const char* name;
        int writes;
        int zeroedSlot;
        const char* reading;
    } cases[] = {
        { "made anew: the second slot never written", 1, -1, "first" },
        // As a file made anew holding "first" reads: nothing tells them apart.
        { "the newest copy, numbered 2, zeroed", 2, 1, "first" },
        { "the newest copy, in the first slot, zeroed", 3, 0, "damaged: second" },
        { "the older copy zeroed beside one numbered 3", 3, 1, "damaged: third" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("list"));
        ReservedFile file(path);
        const QByteArray records[] = { "first", "second", "third" };
        for (int i = 0; i < c.writes; ++i) ASSERT_TRUE(file.write(records[i]));
        const qint64 slot = file.slotBytes();
        ASSERT_GT(slot, 0);
        QByteArray bytes = bytesOf(path);
        for (int i = 0; i < 2; ++i)
            if (c.zeroedSlot == i) bytes.replace(i * slot, slot, QByteArray(slot, '\0'));
        writeBytes(path, bytes);
        EXPECT_EQ(readingOf(file), c.reading);
    }
}

TEST(ReservedFile, AWriteCutAtAnyByteLeavesTheLastRecordOrTheOneBeforeOrTheDamageThereBefore)
{
    // Each file holds "first", then "second", and "third" is written over
    // it. A write in place is cut after each byte it changes; a new file put
    // in place is there whole or not at all.
    const struct {
        const char* name;
        void (*spoil)(const QString& path, qint64 slot);
    } files[] = {
        { "a whole file", [](const QString&, qint64) {} },
        { "its newest copy spoilt", [](const QString& path, qint64 slot) { spoilByteAt(path, slot + ReservedFile::headerBytes + 1); } },
        { "its older copy spoilt", [](const QString& path, qint64) { spoilByteAt(path, ReservedFile::headerBytes + 1); } },
        { "its newest copy at the greatest sequence number",
          [](const QString& path, qint64 slot) { setSequence(path, slot, std::numeric_limits<quint64>::max()); } },
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("list"));
        ReservedFile file(path);
        ASSERT_TRUE(file.write("first"));
        ASSERT_TRUE(file.write("second"));
        f.spoil(path, file.slotBytes());
        const QByteArray before = bytesOf(path);
        const QByteArray readBefore = readingOf(file);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        const ino_t inodeBefore = st.st_ino;
        ASSERT_TRUE(file.write("third"));
        const QByteArray after = bytesOf(path);
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        QList<QByteArray> cuts{ before, after };
        if (st.st_ino == inodeBefore) {
            ASSERT_EQ(after.size(), before.size());
            qint64 from = 0;
            while (from < after.size() && after[from] == before[from]) ++from;
            qint64 to = after.size();
            while (to > from && after[to - 1] == before[to - 1]) --to;
            // After each byte that changes (a cut after one that does not
            // leaves the file as the cut before it).
            for (qint64 n = 1; n < to - from; ++n) {
                if (after[from + n - 1] == before[from + n - 1]) continue;
                QByteArray cut = before;
                cut.replace(from, n, after.mid(from, n));
                cuts << cut;
            }
        }
        const QString cutPath = dir.filePath(QStringLiteral("cut"));
        const ReservedFile cutFile(cutPath);
        for (qsizetype i = 0; i < cuts.size(); ++i) {
            writeBytes(cutPath, cuts[i]);
            const QByteArray reading = readingOf(cutFile);
            const bool lastOrBefore = reading == "third" || reading == "second" || reading == "damaged: third"
                                      || reading == "damaged: second";
            EXPECT_TRUE(lastOrBefore || (reading == readBefore && reading.startsWith("damaged")))
                << "cut " << i << " of " << cuts.size() << ": " << reading.toStdString();
        }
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

TEST(ReservedFile, AFileCutShortOrEmptiedIsDamagedWithTheCopyThatStillReadsWholeAndIsWrittenAnew)
{
    // Each way spoils a file whose first slot holds "first" and whose second
    // (the newest) holds "second".
    const struct {
        const char* name;
        void (*spoil)(const QString& path, qint64 slot);
        const char* reading;
    } damages[] = {
        { "emptied", [](const QString& path, qint64) { ASSERT_TRUE(QFile::resize(path, 0)); }, "damaged, no whole copy" },
        { "cut by one byte", [](const QString& path, qint64 slot) { ASSERT_TRUE(QFile::resize(path, 2 * slot - 1)); },
          "damaged: second" },
        { "cut inside its newest copy",
          [](const QString& path, qint64 slot) { ASSERT_TRUE(QFile::resize(path, slot + ReservedFile::headerBytes + 3)); },
          "damaged: first" },
        { "cut to its first slot", [](const QString& path, qint64 slot) { ASSERT_TRUE(QFile::resize(path, slot)); },
          "damaged: first" },
        { "added to", [](const QString& path, qint64 slot) { ASSERT_TRUE(QFile::resize(path, 2 * slot + 1)); },
          "damaged: second" },
        { "zeroed in the middle of both copies",
          [](const QString& path, qint64 slot) {
              QByteArray bytes = bytesOf(path);
              for (const qint64 at : { qint64(0), slot })
                  bytes.replace(at + 20, 30, QByteArray(30, '\0'));
              writeBytes(path, bytes);
          },
          "damaged, no whole copy" },
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.name);
        FirstAndSecond f;
        damage.spoil(f.path, f.slot);
        EXPECT_EQ(readingOf(f.file), damage.reading);
        EXPECT_EQ(f.file.slotBytes(), 0);
        f.expectWrittenAnew();
    }
}

TEST(ReservedFile, AFileCutOrGrownByAnyAmountGivesTheCopyThatStillReadsWholeAndIsNeverWhole)
{
    // The first slot holds "first", the second (the newest) "second", its
    // record 6 bytes after its header: a cut of slot - 70 bytes or fewer
    // leaves it whole.
    const struct {
        const char* name;
        qint64 offset; // in the slot spoilt, -1 for none
        int slot;
    } spoilt[] = { { "nothing spoilt", -1, 0 },
                   { "the first copy's record", ReservedFile::headerBytes + 2, 0 },
                   { "the first copy's magic", 3, 0 },
                   { "the first copy's slot size", 17, 0 },
                   { "the second copy's record", ReservedFile::headerBytes + 2, 1 } };
    const struct {
        const char* name;
        qint64 (*change)(qint64 slot); // bytes added (cut when negative)
        bool secondLeftWhole;
    } sizes[] = { { "cut by 1", [](qint64) { return qint64(-1); }, true },
                  { "cut by 2", [](qint64) { return qint64(-2); }, true },
                  { "cut by 7", [](qint64) { return qint64(-7); }, true },
                  { "cut to the end of the second record", [](qint64 slot) { return 70 - slot; }, true },
                  { "cut into the second record", [](qint64 slot) { return 69 - slot; }, false },
                  { "grown by 1", [](qint64) { return qint64(1); }, true },
                  { "grown by 2", [](qint64) { return qint64(2); }, true },
                  { "grown by 7", [](qint64) { return qint64(7); }, true },
                  { "grown by a slot less 3", [](qint64 slot) { return slot - 3; }, true },
                  { "grown by a slot", [](qint64 slot) { return slot; }, true },
                  { "grown by two slots", [](qint64 slot) { return 2 * slot; }, true } };
    for (const auto& s : spoilt) {
        for (const auto& size : sizes) {
            SCOPED_TRACE(std::string(s.name) + ", " + size.name);
            FirstAndSecond f;
            if (s.offset >= 0) spoilByteAt(f.path, s.slot * f.slot + s.offset);
            ASSERT_TRUE(QFile::resize(f.path, 2 * f.slot + size.change(f.slot)));
            const bool secondWhole = size.secondLeftWhole && !(s.offset >= 0 && s.slot == 1);
            const bool firstWhole = !(s.offset >= 0 && s.slot == 0);
            // No slot left to say the file is in the layout: its whole
            // content, for the caller to judge (it reads as no record).
            const bool noSlot = !secondWhole && s.offset == 3;
            const QByteArray expected = secondWhole  ? QByteArray("damaged: second")
                                        : firstWhole ? QByteArray("damaged: first")
                                        : noSlot     ? QByteArray("(not in the layout)")
                                                     : QByteArray("damaged, no whole copy");
            EXPECT_EQ(readingOf(f.file), expected);
            EXPECT_EQ(f.file.slotBytes(), 0);
            f.expectWrittenAnew();
        }
    }
}

TEST(ReservedFile, APathThatIsNoPlainFileOrIsAwayIsNoAnswerAndIsNotWrittenOver)
{
    // A FIFO (opened, it would wait for a writer), a link to /dev/null (it
    // reads as empty), a folder, and a link to a folder that is away (a
    // drive not mounted): no answer, with why, never damage.
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString toNull = dir.filePath(QStringLiteral("null"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), toNull));
    const QString folder = dir.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString away = dir.filePath(QStringLiteral("away"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("gone/list")), away));
    for (const QString& path : { fifo, toNull, folder, away }) {
        SCOPED_TRACE(path.toStdString());
        ReservedFile file(path);
        QString error;
        EXPECT_FALSE(file.read(&error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(file.slotBytes(), 0);
        if (path == away) {
            EXPECT_TRUE(error.contains(QStringLiteral("is not there"))) << error.toStdString();
            continue;
        }
        // Neither written through nor replaced.
        error.clear();
        EXPECT_FALSE(file.write("record", &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(QFile::exists(path + QStringLiteral(".new")));
    }
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(QFileInfo(toNull).symLinkTarget(), QStringLiteral("/dev/null"));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // No file at all is no record, and no error.
    QString error;
    EXPECT_FALSE(ReservedFile(dir.filePath(QStringLiteral("none"))).read(&error));
    EXPECT_TRUE(error.isEmpty());
}

TEST(ReservedFile, AFileLargerThanItsBoundIsDamagedNeverReadAndAWriteMakesItAnew)
{
    // Made very large as a damaged file system or another program can leave
    // it: sparse, a terabyte; and one byte past a small bound.
    const struct {
        const char* name;
        qint64 maximum;
        qint64 size;
    } cases[] = { { "a sparse terabyte", ReservedFile::defaultMaximumFileBytes, qint64(1) << 40 },
                  { "one byte past the bound", 16384, 16385 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("list"));
        ReservedFile file(path, 1024, c.maximum);
        ASSERT_TRUE(file.write("first"));
        ASSERT_TRUE(QFile::resize(path, c.size));
        QString error;
        const std::optional<ReservedFile::Content> content = file.read(&error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_TRUE(content);
        EXPECT_TRUE(content->damage.contains(QString::number(c.size))) << content->damage.toStdString();
        EXPECT_TRUE(content->damage.contains(QStringLiteral("more than"))) << content->damage.toStdString();
        EXPECT_TRUE(content->record.isEmpty());
        EXPECT_FALSE(content->hasWholeCopy);
        EXPECT_EQ(file.slotBytes(), 0);
        ASSERT_TRUE(file.write("second"));
        EXPECT_EQ(recordIn(file), "second");
        EXPECT_EQ(QFileInfo(path).size(), 2048);
    }

    // A record whose room would pass the bound is not written: the file
    // holds what it held.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list"));
    ReservedFile file(path, 1024, 8192);
    ASSERT_TRUE(file.write("small"));
    const QByteArray fits(4096 - ReservedFile::headerBytes, 'f');
    ASSERT_TRUE(file.write(fits));
    EXPECT_EQ(recordIn(file), fits);
    EXPECT_EQ(QFileInfo(path).size(), 8192);
    QString error;
    EXPECT_FALSE(file.write(fits + 'x', &error));
    EXPECT_TRUE(error.contains(QStringLiteral("more room"))) << error.toStdString();
    EXPECT_EQ(recordIn(file), fits);
}

TEST(ReservedFile, ASlotThatSaysAnAbsurdSizeWithAChecksumThatHoldsIsDamage)
{
    // Sizes that overflow when doubled, or are negative as signed numbers.
    const quint64 sizes[] = { quint64(1) << 62, (quint64(1) << 62) + 4096, (quint64(1) << 63) - 1, quint64(1) << 63,
                              std::numeric_limits<quint64>::max(), 4096 };
    for (const int slotIndex : { 0, 1 }) {
        for (const quint64 size : sizes) {
            SCOPED_TRACE(std::to_string(size) + " in slot " + std::to_string(slotIndex));
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("list"));
            ReservedFile file(path);
            ASSERT_TRUE(file.write("first"));
            ASSERT_TRUE(file.write("second"));
            const qint64 slot = file.slotBytes();
            setField(path, slotIndex * slot, 16, size);
            EXPECT_EQ(readingOf(file), slotIndex == 0 ? "damaged: second" : "damaged: first");
            EXPECT_EQ(file.slotBytes(), 0);
        }
    }
}

TEST(ReservedFile, ARecordWrittenAfterTheGreatestSequenceNumberIsTheOneRead)
{
    for (const qint64 newestSlot : { 0, 1 }) {
        SCOPED_TRACE(newestSlot);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("list"));
        ReservedFile file(path);
        ASSERT_TRUE(file.write("first"));
        ASSERT_TRUE(file.write("second"));
        if (newestSlot == 0) {
            ASSERT_TRUE(file.write("third"));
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
        EXPECT_EQ(readingOf(file), "damaged: after") << before.toStdString();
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
