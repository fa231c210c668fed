// The list of the events whose snapshots the phone is asked for again: its
// record reads strictly, in its own form (version 1 only) or the JSON of
// earlier versions; beyond a room it asks every event again, with the
// events that fit; a list that cannot be read whole is never taken for an
// empty one: it is kept aside beside it, told, and every event the phone has
// is asked again at its next connection (its event list, then a snapshot of
// each listed event), with the events of an older copy that still reads
// whole, a fresh list with its room saying so meanwhile; the
// list is never removed when empty; a list that could not be read is never
// written over. End to end over the loopback link. (On a full disk:
// tests/filesystems.)
#include "peer/DeltaNotePayload.h"
#include "peer/EventSnapshotRequestPayload.h"
#include "platform/ReservedFile.h"
#include "platform/UuidText.h"
#include "support/FileBytes.h"
#include "sync/AskAgainList.h"
#include "sync/BerlinParisFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qm::test {
namespace {

TEST(AskAgainListRecord, ReadsItsOwnFormAndTheJsonOfEarlierVersionsAndNothingElse)
{
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    AskAgainList list{ { { a, true }, { b, false } }, true };
    const QByteArray own = list.encode();
    EXPECT_EQ(own.size(), AskAgainList::headerBytes + 2 * AskAgainList::eventBytes);
    EXPECT_EQ(AskAgainList::decode(own), list);
    EXPECT_EQ(AskAgainList::decode(AskAgainList{}.encode()), AskAgainList{});
    const QByteArray json = "{\"" + a.toString(QUuid::WithoutBraces).toUpper().toLatin1() + "\":true,\""
                            + b.toString(QUuid::WithoutBraces).toLatin1() + "\":false}";
    EXPECT_EQ(AskAgainList::decode(json), (AskAgainList{ { { a, true }, { b, false } }, false }));
    EXPECT_EQ(AskAgainList::decode("{}"), AskAgainList{});

    QByteArray badFlag = own;
    badFlag[AskAgainList::headerBytes + 16] = 2;
    QByteArray unknownHeader = own;
    unknownHeader[5] = char(0x80);
    QByteArray laterVersion = own;
    laterVersion[4] = 2;
    QByteArray nullId = own;
    nullId.replace(AskAgainList::headerBytes, 16, QByteArray(16, '\0'));
    const struct {
        const char* name;
        QByteArray bytes;
    } bad[] = {
        { "empty", QByteArray() },
        { "cut by one byte", own.chopped(1) },
        { "one byte more", own + 'x' },
        { "cut in its header", own.left(7) },
        { "a flag neither 0 nor 1", badFlag },
        { "a header bit this version does not know", unknownHeader },
        { "of version 2", laterVersion },
        { "a null event id", nullId },
        { "JSON cut short", json.left(json.size() / 2) },
        { "JSON that is no object", "[true]" },
        { "JSON with a key that is no id", "{\"Berlin\":true}" },
        { "JSON with a value that is no bool", "{\"" + a.toString(QUuid::WithoutBraces).toLatin1() + "\":1}" },
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        QString why;
        EXPECT_FALSE(AskAgainList::decode(c.bytes, &why));
        EXPECT_FALSE(why.isEmpty());
    }
}

TEST(AskAgainListRecord, AListBeyondItsRoomAsksEveryEventAgainWithTheEventsThatFit)
{
    // A thousand events, every third one's snapshot asked even when not
    // stored here: 17,012 bytes.
    AskAgainList thousand;
    for (int i = 0; i < 1000; ++i) thousand.events.insert(QUuid::createUuid(), i % 3 == 0);
    ASSERT_EQ(thousand.encodedBytes(), 17012);
    ASSERT_EQ(thousand.encode().size(), 17012);
    const qsizetype header = ReservedFile::headerBytes;
    const struct {
        const char* room;
        qsizetype bytes;
        qsizetype events;
    } rooms[] = { { "just enough", 17012, 1000 },
                  { "the room made for it", 32 * 1024 - header, 1000 },
                  { "the slots of earlier versions", 8192 - header, 477 },
                  { "one byte short", 17011, 999 },
                  { "no room for its events", 20, 0 } };
    for (const auto& r : rooms) {
        SCOPED_TRACE(r.room);
        const AskAgainList fitting = thousand.within(r.bytes);
        EXPECT_LE(fitting.encode().size(), std::max(r.bytes, AskAgainList::headerBytes));
        EXPECT_EQ(fitting.events.size(), r.events);
        EXPECT_EQ(fitting.everyEvent, r.events < 1000);
        // Those whose snapshot is asked first; each as it was.
        qsizetype snapshots = 0;
        for (auto it = fitting.events.cbegin(); it != fitting.events.cend(); ++it) {
            EXPECT_EQ(thousand.events.value(it.key(), !it.value()), it.value());
            snapshots += it.value() ? 1 : 0;
        }
        EXPECT_EQ(snapshots, std::min<qsizetype>(r.events, 334));
        EXPECT_EQ(AskAgainList::decode(fitting.encode()), fitting);
    }
}

class AskAgainListTest : public BerlinParisFixture {
protected:
    QString listPath() const { return QDir(journalDir.path()).filePath(QLatin1String(SyncService::eventsToAskAgainFileName)); }
    // What the file holds, as a run that started now would read it.
    std::optional<AskAgainList> listInFile() const
    {
        const std::optional<ReservedFile::Content> content = ReservedFile(listPath()).read();
        if (!content || content->damaged()) return std::nullopt;
        return AskAgainList::decode(content->record);
    }
    QStringList keptAside() const
    {
        return QDir(journalDir.path()).entryList({ QStringLiteral("events_to_ask_again.damaged-*.json") }, QDir::Files | QDir::System);
    }
    // The snapshot requests the phone got, by event.
    QSet<QUuid> snapshotsAsked(const QList<SyncEnvelope>& got)
    {
        QSet<QUuid> asked;
        for (const SyncEnvelope& e : ofType(got, SyncMessageType::eventSnapshotRequest))
            if (const auto r = e.decodePayload<EventSnapshotRequestPayload>()) asked.insert(r->eventID);
        return asked;
    }
    QUuid lyon;
};

TEST_F(AskAgainListTest, AListThatCannotBeReadWholeIsKeptAsideToldAndEveryEventIsAskedAgain)
{
    // Each way leaves the list of an earlier run (two events, then three:
    // Berlin, Paris, Lyon) unreadable; in some a copy still reads whole (the
    // two or the three), and its events are asked for as well (once each,
    // with every event stored here).
    const struct {
        const char* name;
        // The list as earlier versions wrote it: the whole file in JSON.
        bool json;
        void (*spoil)(const QString& path, qint64 slot);
        int wholeCopyEvents; // the events of the copy that still reads whole
    } damages[] = {
        { "cut to 0 bytes", false, [](const QString& path, qint64) { ASSERT_TRUE(QFile::resize(path, 0)); }, 0 },
        { "cut by one byte", false,
          [](const QString& path, qint64 slot) { ASSERT_TRUE(QFile::resize(path, 2 * slot - 1)); }, 3 },
        { "zeroed in the middle of both copies", false,
          [](const QString& path, qint64 slot) {
              QByteArray bytes = bytesOf(path);
              for (const qint64 at : { qint64(0), slot }) bytes.replace(at + ReservedFile::headerBytes + 8, 20, QByteArray(20, '\0'));
              writeBytes(path, bytes);
          },
          0 },
        { "cut inside its newest copy", false,
          [](const QString& path, qint64 slot) {
              ASSERT_TRUE(QFile::resize(path, slot + ReservedFile::headerBytes + 20));
          },
          2 },
        { "a byte of its newest copy flipped", false,
          [](const QString& path, qint64 slot) {
              QByteArray bytes = bytesOf(path);
              bytes[slot + ReservedFile::headerBytes + 20] = char(bytes[slot + ReservedFile::headerBytes + 20] ^ 0x01);
              writeBytes(path, bytes);
          },
          2 },
        { "its older copy spoilt, and the file cut by two bytes", false,
          [](const QString& path, qint64) {
              QByteArray bytes = bytesOf(path);
              bytes[ReservedFile::headerBytes + 20] = char(bytes[ReservedFile::headerBytes + 20] ^ 0x01);
              writeBytes(path, bytes.chopped(2));
          },
          3 },
        { "an older list in plain JSON cut short", true,
          [](const QString& path, qint64) { ASSERT_TRUE(QFile::resize(path, QFileInfo(path).size() / 2)); }, 0 },
    };
    storeExpos();
    Event* lyonEvent = addEvent(QStringLiteral("Lyon"));
    save();
    lyon = lyonEvent->id();
    const QMap<QUuid, bool> three{ { berlin, false }, { paris, false }, { lyon, false } };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.name);
        dropPhone();
        service.reset();
        for (const QString& name : keptAside()) QFile::remove(QDir(journalDir.path()).filePath(name));
        QFile::remove(listPath());
        if (damage.json) {
            QByteArray json = "{";
            for (const QUuid& id : three.keys()) json += "\"" + uuidText(id).toLatin1() + "\":false,";
            json.chop(1);
            writeBytes(listPath(), json + "}");
        } else {
            ReservedFile file(listPath(), SyncService::eventsToAskAgainSlotBytes);
            ASSERT_TRUE(file.write(AskAgainList{ { { berlin, false }, { paris, false } }, false }.encode()));
            ASSERT_TRUE(file.write(AskAgainList{ three, false }.encode()));
        }
        damage.spoil(listPath(), ReservedFile(listPath()).slotBytes() > 0 ? ReservedFile(listPath()).slotBytes()
                                                                            : SyncService::eventsToAskAgainSlotBytes);
        const QByteArray spoiled = bytesOf(listPath());

        makeService();
        // Kept aside as it was, told, and a fresh list made with its room
        // that says every event is to be asked.
        const QStringList kept = keptAside();
        ASSERT_EQ(kept.size(), 1);
        const QString keptPath = QDir(journalDir.path()).filePath(kept[0]);
        EXPECT_EQ(bytesOf(keptPath), spoiled);
        EXPECT_EQ(service->eventsToAskAgainKeptAside(), keptPath);
        EXPECT_TRUE(service->asksEveryEventAgain());
        EXPECT_GE(ReservedFile(listPath()).slotBytes(), SyncService::eventsToAskAgainSlotBytes);
        QMap<QUuid, bool> older;
        if (damage.wholeCopyEvents >= 2) older = { { berlin, false }, { paris, false } };
        if (damage.wholeCopyEvents == 3) older = three;
        EXPECT_EQ(listInFile(), (AskAgainList{ older, true }));

        // A run that ends before the phone connects says the same at the next.
        service.reset();
        makeService();
        EXPECT_TRUE(service->asksEveryEventAgain());
        EXPECT_EQ(keptAside().size(), 1);

        // The phone connects: asked once for each event stored here (those
        // of the older copy among them), never for its event list, which
        // would bring in events made there and never chosen here.
        connectPhone();
        const QList<SyncEnvelope> first = phoneReceives(3);
        EXPECT_EQ(first.size(), 3);
        EXPECT_EQ(snapshotsAsked(first), (QSet<QUuid>{ berlin, paris, lyon }));
        EXPECT_FALSE(service->asksEveryEventAgain());
        EXPECT_EQ(listInFile(), (AskAgainList{ three, false }));

        // Their snapshots come: the list empties, and keeps its room.
        phoneSends(SyncMessageType::eventSnapshot,
                   EventSnapshotPayload{ wireEvent(QStringLiteral("Berlin"), berlin), { annAsThePhoneHasHer() }, std::nullopt });
        phoneSends(SyncMessageType::eventSnapshot, EventSnapshotPayload{ wireEvent(QStringLiteral("Paris"), paris), {}, std::nullopt });
        phoneSends(SyncMessageType::eventSnapshot, EventSnapshotPayload{ wireEvent(QStringLiteral("Lyon"), lyon), {}, std::nullopt });
        ASSERT_TRUE(eventually([&] { return service->eventsToAskAgain().isEmpty(); }));
        EXPECT_TRUE(QFile::exists(listPath()));
        EXPECT_GE(ReservedFile(listPath()).slotBytes(), SyncService::eventsToAskAgainSlotBytes);
        EXPECT_EQ(listInFile(), AskAgainList{});
        EXPECT_EQ(keptAside().size(), 1);
    }
}

TEST_F(AskAgainListTest, AListLeftInTheEarlierSmallerRoomIsWrittenIntoItsRoomAtTheStart)
{
    // An earlier run's list in slots of 8 KiB: the start writes it into the
    // room the list is to have while the disk has space, not at the first
    // change, which a full disk could stop.
    storeExpos();
    dropPhone();
    service.reset();
    ASSERT_TRUE(QFile::remove(listPath()));
    const AskAgainList earlier{ { { berlin, false }, { paris, true } }, false };
    ASSERT_TRUE(ReservedFile(listPath(), 8192).write(earlier.encode()));
    ASSERT_EQ(ReservedFile(listPath()).slotBytes(), 8192);

    makeService();
    EXPECT_GE(ReservedFile(listPath()).slotBytes(), SyncService::eventsToAskAgainSlotBytes);
    EXPECT_EQ(listInFile(), earlier);
    EXPECT_EQ(service->eventsToAskAgain(), earlier.events.keys());
    EXPECT_TRUE(service->eventsToAskAgainNotKept().isEmpty()) << service->eventsToAskAgainNotKept().toStdString();
}

TEST_F(AskAgainListTest, AListThatCouldNotBeReadIsNeverWrittenOverAndIsReadOnceItCanBe)
{
    // The list lives on a drive reached through a link; the drive's folder
    // goes away, as when it is not mounted.
    storeExpos();
    dropPhone();
    service.reset();
    QTemporaryDir drive;
    const QString on = QDir(drive.path()).filePath(QStringLiteral("on"));
    const QString away = QDir(drive.path()).filePath(QStringLiteral("away"));
    ASSERT_TRUE(QDir().mkpath(on));
    const QString target = QDir(on).filePath(QStringLiteral("list"));
    ASSERT_TRUE(ReservedFile(target, SyncService::eventsToAskAgainSlotBytes)
                    .write(AskAgainList{ { { paris, false } }, false }.encode()));
    ASSERT_TRUE(QFile::remove(listPath()));
    ASSERT_TRUE(QFile::link(target, listPath()));
    ASSERT_TRUE(QDir().rename(on, away));

    makeService();
    service->setWaitingRetryMsec(10);
    connectPhone();
    takeAway("Contact");
    phoneSends(SyncMessageType::deltaNote,
               DeltaNotePayload{ berlin, annSyncId, datedWireNote(QStringLiteral("Call on Monday")), QStringLiteral("Sam") });
    ASSERT_TRUE(eventually([&] { return !service->eventsToAskAgainNotKept().isEmpty(); }));
    EXPECT_TRUE(service->eventsToAskAgainNotKept().contains(QStringLiteral("is not there")))
        << service->eventsToAskAgainNotKept().toStdString();
    spinFor(50); // saves that are tried again meanwhile
    EXPECT_TRUE(QFileInfo(listPath()).isSymLink());
    EXPECT_TRUE(keptAside().isEmpty());

    // The drive is back: the list is read, and written with what waits.
    ASSERT_TRUE(QDir().rename(away, on));
    ASSERT_TRUE(eventually([&] { return service->eventsToAskAgainNotKept().isEmpty(); }));
    EXPECT_TRUE(QFileInfo(listPath()).isSymLink());
    EXPECT_EQ(listInFile(), (AskAgainList{ { { paris, false }, { berlin, false } }, false }));
    EXPECT_TRUE(service->eventsToAskAgain().contains(paris));
    giveBack();
    ASSERT_TRUE(eventually([&] { return service->waitingChangeCount() == 0; }));
}

} // namespace
} // namespace qm::test
