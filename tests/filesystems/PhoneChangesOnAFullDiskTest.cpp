// What the phone sends while the disk is full is not lost. The folder of the
// delta journal and of the list of events to ask again, and the photos
// folders, are small file systems of the test's own that it fills up (or
// turns read-only); the store's own files refuse every write as a full disk
// does (through the faulty VFS). The changes wait; the list on disk names
// their events, with those an earlier run listed, however the run ends, and
// the next run asks the phone for them; an image whose file cannot be
// written waits too, and is stored once, record and file, when it can.
#include "peer/DeltaContactPayload.h"
#include "peer/DeltaNotePayload.h"
#include "peer/EventSnapshotRequestPayload.h"
#include "platform/ReservedFile.h"
#include "platform/UuidText.h"
#include "sync/AskAgainList.h"
#include "support/FaultyVfs.h"
#include "support/SmallFileSystem.h"
#include "sync/BerlinParisFixture.h"
#include "sync/ListWatch.h"

#include <QFileInfo>
#include <sqlite3.h>

namespace qm::test {
namespace {

class FullDiskTest : public BerlinParisFixture {
protected:
    void SetUp() override
    {
        journalDisk = std::make_unique<SmallFileSystem>(journalDir.path(), journalDiskBytes);
        ASSERT_TRUE(journalDisk->isMounted()) << journalDisk->error().toStdString();
        photosDisk = std::make_unique<SmallFileSystem>(eventsMediaRoot(), 3 << 20);
        ASSERT_TRUE(photosDisk->isMounted()) << photosDisk->error().toStdString();
        BerlinParisFixture::SetUp();
    }
    void TearDown() override
    {
        vfs.writesAgain();
        BerlinParisFixture::TearDown();
        photosDisk.reset();
        journalDisk.reset();
    }
    QString listPath() const { return QDir(journalDir.path()).filePath(QLatin1String(SyncService::eventsToAskAgainFileName)); }
    ContactSyncModel onThePhone(const QString& first, const QString& last, const QString& company, const QUuid& id,
                                const QUuid& syncId) const
    {
        ContactSyncModel w = metWireContact(first, last, company);
        w.id = id;
        w.syncID = syncId;
        return w;
    }

    FaultyVfs vfs;
    qint64 journalDiskBytes = 256 * 1024;
    std::unique_ptr<SmallFileSystem> journalDisk;
    std::unique_ptr<SmallFileSystem> photosDisk;
};

TEST_F(FullDiskTest, WhatWaitsIsAskedForAtTheNextConnectionWithWhatAnEarlierRunListedHoweverTheRunEnds)
{
    storeExpos(true);
    Event* lyonEvent = addEvent(QStringLiteral("Lyon"));
    Event* romeEvent = addEvent(QStringLiteral("Rome"));
    save();
    const QUuid lyon = lyonEvent->id();
    const QUuid rome = romeEvent->id();
    // A run of an earlier version listed Lyon and Rome, whose changes it
    // could not apply, in its own way (the file written whole).
    dropPhone();
    service.reset();
    {
        QFile::remove(listPath());
        QFile old(listPath());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QStringLiteral("{\n    \"%1\": false,\n    \"%2\": false\n}\n").arg(uuidText(lyon), uuidText(rome)).toUtf8());
    }
    makeService();
    connectPhone();
    // Asked for at once; the phone does not answer this time.
    EXPECT_EQ(ofType(phoneReceives(2), SyncMessageType::eventSnapshotRequest).size(), 2);

    // The disk fills up. On the phone Ann moved to Paris, a new event was
    // made, and Dora got a note.
    ASSERT_TRUE(journalDisk->fill());
    vfs.refuseWrites(SQLITE_FULL);
    service->setWaitingRetryMsec(10);
    phoneSends(SyncMessageType::deltaContact,
               DeltaContactPayload{ paris, annAsThePhoneHasHer(), QStringLiteral("Sam's iPhone"), QStringLiteral("P1") });
    const EventSyncModel oslo = wireEvent(QStringLiteral("Oslo"));
    eventsWithMedia << oslo.id;
    const ContactSyncModel cleo = metWireContact(QStringLiteral("Cleo"), QStringLiteral("Ray"), QStringLiteral("Cray"));
    phoneSends(SyncMessageType::eventSnapshot, EventSnapshotPayload{ oslo, { cleo }, std::nullopt });
    const ContactSyncModel::NoteSyncModel note = datedWireNote(QStringLiteral("Send the catalogue"));
    phoneSends(SyncMessageType::deltaNote, DeltaNotePayload{ berlin, doraSyncId, note, QStringLiteral("Sam") });
    ASSERT_TRUE(eventually([&] { return service->waitingChangeCount() == 3 && service->changesWaitForStore(); }, 15000))
        << log.texts().join('\n').toStdString();
    EXPECT_EQ(service->changesWaitFor(), QList<StoreCondition>{ StoreCondition::diskFull });

    // Killed now, the run would leave this list; ended in order, the same.
    const QMap<QUuid, bool> listed{ { paris, false }, { oslo.id, true }, { berlin, false }, { lyon, false }, { rome, false } };
    EXPECT_EQ(listedToAskAgain(), listed);
    EXPECT_TRUE(service->eventsToAskAgainNotKept().isEmpty());
    // The snapshot of Oslo, which the phone sent unasked, could not be kept
    // on the full disk: the list says every event too, and the window says so.
    EXPECT_TRUE(listSaysEveryEvent());
    EXPECT_FALSE(service->messagesKeeping().notKept.isEmpty());
    dropPhone();
    service.reset();
    EXPECT_EQ(listedToAskAgain(), listed);
    EXPECT_TRUE(listSaysEveryEvent());

    // The space is back; the next run asks the phone for every one of them.
    journalDisk->free();
    vfs.writesAgain();
    openStore();
    makeService();
    connectPhone();
    // A snapshot of each event listed or stored here, each once (every
    // event is those stored here and the imports listed, never the phone's
    // own list).
    QList<QUuid> asked;
    for (const SyncEnvelope& e : ofType(phoneReceives(5), SyncMessageType::eventSnapshotRequest))
        asked << e.decodePayload<EventSnapshotRequestPayload>()->eventID;
    std::sort(asked.begin(), asked.end());
    QList<QUuid> expected = listed.keys();
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(asked, expected);

    // It answers with each as it has it: the store ends as the phone is.
    ContactSyncModel dora = onThePhone(QStringLiteral("Dora"), QStringLiteral("Fay"), QStringLiteral("Fern"), doraId, doraSyncId);
    dora.notes = { note };
    const ContactSyncModel ben = onThePhone(QStringLiteral("Ben"), QStringLiteral("Ode"), QStringLiteral("Bolt"), benId, benSyncId);
    phoneSends(SyncMessageType::eventSnapshot, EventSnapshotPayload{ wireEvent(QStringLiteral("Berlin"), berlin), { dora }, std::nullopt });
    phoneSends(SyncMessageType::eventSnapshot,
               EventSnapshotPayload{ wireEvent(QStringLiteral("Paris"), paris), { ben, annAsThePhoneHasHer() }, std::nullopt });
    phoneSends(SyncMessageType::eventSnapshot, EventSnapshotPayload{ oslo, { cleo }, std::nullopt });
    phoneSends(SyncMessageType::eventSnapshot, EventSnapshotPayload{ wireEvent(QStringLiteral("Lyon"), lyon), {}, std::nullopt });
    phoneSends(SyncMessageType::eventSnapshot, EventSnapshotPayload{ wireEvent(QStringLiteral("Rome"), rome), {}, std::nullopt });
    ASSERT_TRUE(eventually([&] { return service->eventsToAskAgain().isEmpty(); }, 15000)) << log.texts().join('\n').toStdString();
    EXPECT_FALSE(service->lastSyncError());
    EXPECT_TRUE(listedToAskAgain().isEmpty());

    restart();
    EXPECT_EQ(ctx->find<Contact>(annId)->event()->id(), paris);
    EXPECT_EQ(notesOf(doraId), QStringList{ QStringLiteral("Send the catalogue") });
    const Event* stored = ctx->find<Event>(oslo.id);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->contacts().size(), 1);
    EXPECT_EQ(stored->contacts()[0]->id(), cleo.id);
}

TEST_F(FullDiskTest, AListThatCouldNotBeSavedIsToldUntilItIs)
{
    // The disk was full before the run started: the list's room could not
    // be made.
    storeExpos();
    dropPhone();
    service.reset();
    QFile::remove(listPath());
    ASSERT_TRUE(journalDisk->fill());
    makeService();
    connectPhone();
    EXPECT_FALSE(QFile::exists(listPath()));
    // Nothing is listed: nothing is lost, nothing is told.
    EXPECT_TRUE(service->eventsToAskAgainNotKept().isEmpty());

    vfs.refuseWrites(SQLITE_FULL);
    service->setWaitingRetryMsec(10);
    phoneSends(SyncMessageType::deltaNote,
               DeltaNotePayload{ berlin, annSyncId, datedWireNote(QStringLiteral("Call on Monday")), QStringLiteral("Sam") });
    ASSERT_TRUE(eventually([&] { return !service->eventsToAskAgainNotKept().isEmpty(); }));
    EXPECT_TRUE(service->eventsToAskAgainNotKept().contains(QStringLiteral("No space left on device")))
        << service->eventsToAskAgainNotKept().toStdString();
    EXPECT_TRUE(service->changesWaitForStore());

    // Saved at the next try once the list has space, while the note still waits.
    journalDisk->free();
    ASSERT_TRUE(eventually([&] { return service->eventsToAskAgainNotKept().isEmpty(); }));
    EXPECT_EQ(listedToAskAgain().keys(), QList<QUuid>{ berlin });
    EXPECT_TRUE(service->changesWaitForStore());

    vfs.writesAgain();
    ASSERT_TRUE(eventually([&] { return service->waitingChangeCount() == 0; }));
    EXPECT_TRUE(listedToAskAgain().isEmpty());
    EXPECT_EQ(notesOf(annId), QStringList{ QStringLiteral("Call on Monday") });
}

TEST_F(FullDiskTest, AThousandEventsToAskAgainAreKeptInTheRoomMadeAtTheStart)
{
    // The list's room was made when the run started; then the disk filled
    // up. A note waits for the store, and the snapshots of a thousand new
    // events that come meanwhile are set aside, their events asked again.
    storeExpos();
    ASSERT_TRUE(journalDisk->fill());
    vfs.refuseWrites(SQLITE_FULL);
    service->setWaitingRetryMsec(10);
    service->setMaxWaitingChanges(1);
    phoneSends(SyncMessageType::deltaNote,
               DeltaNotePayload{ berlin, annSyncId, datedWireNote(QStringLiteral("Call on Monday")), QStringLiteral("Sam") });
    ASSERT_TRUE(eventually([&] { return service->changesWaitForStore(); }));
    QMap<QUuid, bool> listed{ { berlin, false } };
    for (int i = 0; i < 1000; ++i) {
        const EventSyncModel expo = wireEvent(QStringLiteral("Expo %1").arg(i));
        listed.insert(expo.id, true);
        phoneSends(SyncMessageType::eventSnapshot, EventSnapshotPayload{ expo, {}, std::nullopt });
    }
    ASSERT_TRUE(eventually([&] { return service->eventsToAskAgain().size() == 1000; }, 60000))
        << service->eventsToAskAgain().size();

    // All of them kept, nothing told; a run killed now would ask for each.
    EXPECT_TRUE(service->eventsToAskAgainNotKept().isEmpty()) << service->eventsToAskAgainNotKept().toStdString();
    EXPECT_EQ(listedToAskAgain(), listed);
    EXPECT_EQ(QFileInfo(listPath()).size(), 2 * SyncService::eventsToAskAgainSlotBytes);
}

// More events than the list's room holds, on a disk that has no room to
// grow it: as many as fit are written (the new events' first) with every
// event asked again, so a run killed now loses none, and nothing is told;
// the whole list is written once there is room (on a disk large enough for
// the grown room).
class ListPastItsRoomTest : public FullDiskTest {
protected:
    ListPastItsRoomTest() { journalDiskBytes = 1 << 20; }
};

TEST_F(ListPastItsRoomTest, EventsPastTheListsRoomAreKeptByAskingEveryEventAgain)
{
    storeExpos();
    ASSERT_TRUE(journalDisk->fill());
    vfs.refuseWrites(SQLITE_FULL);
    service->setWaitingRetryMsec(10);
    service->setMaxWaitingChanges(1);
    phoneSends(SyncMessageType::deltaNote,
               DeltaNotePayload{ berlin, annSyncId, datedWireNote(QStringLiteral("Call on Monday")), QStringLiteral("Sam") });
    ASSERT_TRUE(eventually([&] { return service->changesWaitForStore(); }));
    QMap<QUuid, bool> listed{ { berlin, false } };
    for (int i = 0; i < 2500; ++i) {
        const EventSyncModel expo = wireEvent(QStringLiteral("Expo %1").arg(i));
        listed.insert(expo.id, true);
        phoneSends(SyncMessageType::eventSnapshot, EventSnapshotPayload{ expo, {}, std::nullopt });
    }
    ASSERT_TRUE(eventually([&] { return service->eventsToAskAgain().size() == 2500; }, 120000))
        << service->eventsToAskAgain().size();
    const qint64 room = (SyncService::eventsToAskAgainSlotBytes - ReservedFile::headerBytes - AskAgainList::headerBytes)
                        / AskAgainList::eventBytes;
    ASSERT_TRUE(eventually([&] { return listedToAskAgain().size() == room; }));
    EXPECT_TRUE(listSaysEveryEvent());
    // The new events first: Berlin, asked only were it stored here, is not among them.
    const QMap<QUuid, bool> kept = listedToAskAgain();
    for (auto it = kept.cbegin(); it != kept.cend(); ++it)
        EXPECT_TRUE(listed.value(it.key()) && it.value()) << uuidText(it.key()).toStdString();
    EXPECT_TRUE(service->eventsToAskAgainNotKept().isEmpty()) << service->eventsToAskAgainNotKept().toStdString();
    EXPECT_EQ(QFileInfo(listPath()).size(), 2 * SyncService::eventsToAskAgainSlotBytes);

    // Room again: the whole list, every event no longer said.
    journalDisk->free();
    vfs.writesAgain();
    ASSERT_TRUE(eventually([&] { return !listSaysEveryEvent(); }, 15000)) << log.texts().join('\n').toStdString();
    QMap<QUuid, bool> left = listed;
    left.remove(berlin); // its note is stored
    EXPECT_EQ(listedToAskAgain(), left);
}

TEST_F(FullDiskTest, AListThatCannotBeReadWholeNorKeptAsideIsNotWrittenOverAndIsKeptAsideOnceItCanBe)
{
    // An earlier run left a list cut short, in a folder that has turned
    // read-only since.
    storeExpos();
    dropPhone();
    service.reset();
    const QByteArray cut = "{\"6F1C2D3E-";
    {
        QFile file(listPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(cut), cut.size());
    }
    const QDir folder(journalDir.path());
    const QStringList damagedNames{ QStringLiteral("events_to_ask_again.damaged-*.json") };
    ASSERT_TRUE(journalDisk->setReadOnly(true));
    makeService();
    // Told, not taken for an empty list, and every event is asked for all
    // the same.
    EXPECT_TRUE(service->eventsToAskAgainNotKept().contains(QStringLiteral("could not be read whole")))
        << service->eventsToAskAgainNotKept().toStdString();
    EXPECT_TRUE(service->asksEveryEventAgain());
    EXPECT_TRUE(service->eventsToAskAgainKeptAside().isEmpty());
    // Every event is the events stored here.
    connectPhone();
    EXPECT_EQ(snapshotsAsked(phoneReceives(2)), sorted({ berlin, paris }));
    QFile file(listPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), cut);
    file.close();
    EXPECT_TRUE(folder.entryList(damagedNames, QDir::Files).isEmpty());

    // The folder can be written again: the next save keeps it aside first.
    ASSERT_TRUE(journalDisk->setReadOnly(false));
    vfs.refuseWrites(SQLITE_FULL);
    service->setWaitingRetryMsec(10);
    phoneSends(SyncMessageType::deltaNote,
               DeltaNotePayload{ berlin, annSyncId, datedWireNote(QStringLiteral("Call on Monday")), QStringLiteral("Sam") });
    // (Kept aside as the note is taken off the link; listed once it waits.)
    ASSERT_TRUE(eventually([&] { return !service->eventsToAskAgainKeptAside().isEmpty() && service->changesWaitForStore(); }));
    EXPECT_TRUE(service->eventsToAskAgainNotKept().isEmpty()) << service->eventsToAskAgainNotKept().toStdString();
    const QStringList kept = folder.entryList(damagedNames, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(folder.filePath(kept[0]), service->eventsToAskAgainKeptAside());
    QFile keptFile(service->eventsToAskAgainKeptAside());
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(keptFile.readAll(), cut);
    // Those asked and not yet sent are listed too.
    EXPECT_EQ(listedToAskAgain().keys(), sorted({ berlin, paris }));
    EXPECT_TRUE(service->asksEveryEventAgain());
}

// The first changes on a full disk are tried at once, before it is known
// full: each is in the list from the moment the link takes it (in the room
// the list has), then listed by its event as it waits, and the list is
// emptied once each is stored.
TEST_F(FullDiskTest, TheFirstChangesOnAFullDiskAreInTheListFromTheirTakingUntilTheyAreStored)
{
    storeExpos();
    service->setWaitingRetryMsec(10);
    ASSERT_TRUE(journalDisk->fill());
    vfs.refuseWrites(SQLITE_FULL);
    ListWatch watch(*link, *service, listPath());
    const auto merged = [this](const QString& line) { return int(log.texts().filter(line).size()); };
    watch.expect(paris, [&] { return merged(QStringLiteral("Delta contact merged")) == 1; }, QStringLiteral("the move"));
    phoneSends(SyncMessageType::deltaContact,
               DeltaContactPayload{ paris, annAsThePhoneHasHer(), QStringLiteral("Sam's iPhone"), QStringLiteral("P1") });
    watch.expect(paris, [&] { return merged(QStringLiteral("Delta note merged: true")) == 1; }, QStringLiteral("the note"));
    phoneSends(SyncMessageType::deltaNote,
               DeltaNotePayload{ paris, annSyncId, datedWireNote(QStringLiteral("Full")), QStringLiteral("Sam") });
    ASSERT_TRUE(eventually([&] { return service->waitingChangeCount() == 2 && !listSaysEveryEvent(); }, 15000))
        << log.texts().join('\n').toStdString();
    EXPECT_EQ(listedToAskAgain(), (QMap<QUuid, bool>{ { paris, false } }));
    EXPECT_TRUE(service->eventsToAskAgainNotKept().isEmpty());

    journalDisk->free();
    vfs.writesAgain();
    ASSERT_TRUE(eventually([&] { return watch.allStored(); }, 15000)) << log.texts().join('\n').toStdString();
    ASSERT_TRUE(eventually([&] { return listedToAskAgain().isEmpty(); }));
    watch.check("the end");
    EXPECT_TRUE(watch.lapses().isEmpty()) << watch.lapses().join('\n').toStdString();
}

// Many snapshots of new events, and a move, sent while the store's disk is
// full: the first is written and meets it, the others wait behind it untried
// (no new event is built only to meet the full disk), every event is listed
// for the next run, and once the disk has room each is stored once.
TEST_F(FullDiskTest, ManySnapshotsSentWhileTheStoreIsFullAreAllListedAndEachStoredOnceItHasRoom)
{
    storeExpos();
    service->setWaitingRetryMsec(3'600'000); // no round of retries until the disk has room
    vfs.refuseWrites(SQLITE_FULL);
    QList<EventSyncModel> fairs;
    QList<QUuid> all{ paris };
    for (int i = 0; i < 40; ++i) {
        fairs << wireEvent(QStringLiteral("Fair %1").arg(i));
        all << fairs.last().id;
        eventsWithMedia << fairs.last().id;
        phoneSends(SyncMessageType::eventSnapshot,
                   EventSnapshotPayload{ fairs.last(),
                                         { metWireContact(QStringLiteral("P%1").arg(i), QStringLiteral("Lee"),
                                                          QStringLiteral("Acme")) },
                                         std::nullopt });
    }
    phoneSends(SyncMessageType::deltaContact,
               DeltaContactPayload{ paris, annAsThePhoneHasHer(), QStringLiteral("Sam's iPhone"), QStringLiteral("P1") });
    std::sort(all.begin(), all.end());
    ASSERT_TRUE(eventually([&] { return service->waitingChangeCount() == 41; }, 15000))
        << log.texts().join('\n').toStdString();
    EXPECT_EQ(service->changesWaitFor(), QList<StoreCondition>{ StoreCondition::diskFull });
    EXPECT_EQ(log.texts().filter(QStringLiteral("waits until the store can be read")).size(), 1)
        << log.texts().join('\n').toStdString();
    // What the next run reads, however this one ends.
    EXPECT_EQ(listedToAskAgain().keys(), all);
    EXPECT_TRUE(service->eventsToAskAgainNotKept().isEmpty());

    vfs.writesAgain();
    service->setWaitingRetryMsec(10);
    ASSERT_TRUE(eventually([&] { return service->waitingChangeCount() == 0; }, 30000))
        << log.texts().join('\n').toStdString();
    EXPECT_FALSE(service->lastSyncError());
    for (const EventSyncModel& f : fairs)
        EXPECT_EQ(log.texts().count(QStringLiteral("Processed event snapshot: ") + f.name), 1) << f.name.toStdString();
    EXPECT_TRUE(listedToAskAgain().isEmpty());
    restart();
    for (const EventSyncModel& f : fairs) EXPECT_TRUE(ctx->find<Event>(f.id)) << f.name.toStdString();
    EXPECT_EQ(ctx->find<Contact>(annId)->event()->id(), paris);
}

// The store's own folder is a small file system that fills up (its writes
// refused as a full disk refuses them, through the faulty VFS, so that
// nothing of the open store needs new room): a round of retries looks at
// the disk's free room first and tries nothing while it has no more than
// when the store met it full; once room is made, the next round stores them.
class StoreOnAFullDiskTest : public FullDiskTest {
protected:
    void SetUp() override
    {
        storeDisk = std::make_unique<SmallFileSystem>(storeDir.path(), 8 << 20);
        ASSERT_TRUE(storeDisk->isMounted()) << storeDisk->error().toStdString();
        FullDiskTest::SetUp();
    }
    void TearDown() override
    {
        FullDiskTest::TearDown();
        storeDisk.reset();
    }
    std::unique_ptr<SmallFileSystem> storeDisk;
};

TEST_F(StoreOnAFullDiskTest, RoundsOfRetriesTryNothingUntilTheDiskHasMoreRoom)
{
    storeExpos();
    service->setWaitingRetryMsec(1);
    ASSERT_TRUE(storeDisk->fill());
    vfs.refuseWrites(SQLITE_FULL);
    const QString tried = QStringLiteral("waits until the store can be read");
    const QString lookedOnly = QStringLiteral("no more room than when it was full");
    for (const char* text : { "First", "Second", "Third" })
        phoneSends(SyncMessageType::deltaNote,
                   DeltaNotePayload{ berlin, annSyncId, datedWireNote(QString::fromLatin1(text)), QStringLiteral("Sam") });
    ASSERT_TRUE(eventually([&] { return log.texts().filter(lookedOnly).size() >= 5; }, 15000))
        << log.texts().join('\n').toStdString();
    EXPECT_EQ(service->waitingChangeCount(), 3);
    EXPECT_EQ(log.texts().filter(tried).size(), 1) << log.texts().join('\n').toStdString();
    EXPECT_EQ(listedToAskAgain().keys(), QList<QUuid>{ berlin });

    storeDisk->free();
    vfs.writesAgain();
    ASSERT_TRUE(eventually([&] { return service->waitingChangeCount() == 0; }, 15000))
        << log.texts().join('\n').toStdString();
    EXPECT_FALSE(service->lastSyncError());
    EXPECT_EQ(notesOf(annId), (QStringList{ QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Third") }));
    EXPECT_TRUE(listedToAskAgain().isEmpty());
}

// A photos folder that cannot take a file for a while, and how a test
// makes and ends that.
struct PhotosFolderCondition {
    const char* name;
    StoreCondition waitsFor;
    bool (*begin)(SmallFileSystem& disk);
    bool (*end)(SmallFileSystem& disk);
};

void PrintTo(const PhotosFolderCondition& c, std::ostream* out) { *out << c.name; }

class PhotosFolderTest : public FullDiskTest, public ::testing::WithParamInterface<PhotosFolderCondition> {};

TEST_P(PhotosFolderTest, AnImageWhoseFileCannotBeWrittenWaitsAndIsStoredOnceWithItsFileWhenItCan)
{
    storeExpos(true);
    service->setWaitingRetryMsec(10);
    ASSERT_TRUE(GetParam().begin(*photosDisk));
    MediaBlobPayload image = imageOf(annSyncId, QStringLiteral("card.jpg"));
    image.imageData = QByteArray(1 << 20, 'j');
    phoneSends(SyncMessageType::mediaBlob, image);
    ASSERT_TRUE(eventually([&] { return service->changesWaitForStore(); })) << log.texts().join('\n').toStdString();
    EXPECT_EQ(service->changesWaitFor(), QList<StoreCondition>{ GetParam().waitsFor });
    EXPECT_FALSE(service->lastSyncError());
    // Neither its record nor anything of its file.
    EXPECT_TRUE(capturesOf(annId).isEmpty());
    const QDir photos(eventPhotosDirectory(berlin));
    EXPECT_TRUE(photos.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    // Its event is listed, to be asked for should the run end now.
    EXPECT_EQ(listedToAskAgain().keys(), QList<QUuid>{ berlin });
    // A note for Ben in Paris, which came while the image waits (listed as
    // it came), is stored: Paris leaves the list, Berlin stays.
    phoneSends(SyncMessageType::deltaNote,
               DeltaNotePayload{ paris, benSyncId, datedWireNote(QStringLiteral("Call back")), QStringLiteral("Sam") });
    ASSERT_TRUE(eventually([&] { return notesOf(benId) == QStringList{ QStringLiteral("Call back") }; }))
        << log.texts().join('\n').toStdString();
    EXPECT_EQ(listedToAskAgain().keys(), QList<QUuid>{ berlin });
    EXPECT_TRUE(service->changesWaitForStore());

    ASSERT_TRUE(GetParam().end(*photosDisk));
    ASSERT_TRUE(eventually([&] { return service->waitingChangeCount() == 0; })) << log.texts().join('\n').toStdString();
    EXPECT_FALSE(service->lastSyncError());
    EXPECT_EQ(photos.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{ "card.jpg" });
    QFile file(photos.filePath(QStringLiteral("card.jpg")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), image.imageData);
    EXPECT_TRUE(listedToAskAgain().isEmpty());
    restart();
    EXPECT_EQ(capturesOf(annId), QStringList{ QStringLiteral("card.jpg") });
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, PhotosFolderTest,
    ::testing::Values(PhotosFolderCondition{ "full disk", StoreCondition::diskFull,
                                             [](SmallFileSystem& d) { return d.fill(); },
                                             [](SmallFileSystem& d) {
                                                 d.free();
                                                 return true;
                                             } },
                      PhotosFolderCondition{ "read-only folder", StoreCondition::readOnly,
                                             [](SmallFileSystem& d) { return d.setReadOnly(true); },
                                             [](SmallFileSystem& d) { return d.setReadOnly(false); } }));

} // namespace
} // namespace qm::test
