// What the phone sends while the store cannot take it (a read that fails,
// a full disk, a lock held elsewhere, a read-only file) is not lost: the
// changes wait and apply by themselves once it can, each once, the changes
// of one record in the order they came; a run that ends before then asks
// the phone for the events concerned at its next connection. A waiting
// change holds back only the changes that touch what it touches, and a
// look-up by sync id reads only the row it needs, so one unreadable contact
// page holds back only the changes that need it. What waits is bounded by
// its bytes; the events of the changes set aside are asked for again, until
// a snapshot sent after them is stored. A change met by a store found
// damaged is refused and told, never kept. End to end over the loopback
// link, on a real store file. (On a full disk of a file system's own:
// tests/filesystems.)
#include "peer/DeltaContactPayload.h"
#include "peer/DeltaNotePayload.h"
#include "peer/EventSnapshotRequestPayload.h"
#include "platform/UuidText.h"
#include "platform/store/StoreHealth.h"
#include "support/FaultyVfs.h"
#include "support/HeldStore.h"
#include "sync/BerlinParisFixture.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <sqlite3.h>

namespace qm::test {
namespace {

class WaitingPhoneChangesTest : public BerlinParisFixture {};

TEST_F(WaitingPhoneChangesTest, AMoveAndANoteThatMetAnUnreadableStoreApplyOnceItReadsInOrderAndOnce)
{
    storeExpos();
    takeAway("Contact");
    // Ann moved to Paris on the phone, then a note taken there: the note
    // finds her only once she is in Paris.
    phoneSends(SyncMessageType::deltaContact,
               DeltaContactPayload{ paris, annAsThePhoneHasHer(), QStringLiteral("Sam's iPhone"), QStringLiteral("P1") });
    ASSERT_TRUE(eventually([&] { return service->changesWaitForStore(); }));
    // Were the program to end now, the phone would be asked for Paris next time.
    EXPECT_EQ(listedToAskAgain().keys(), QList<QUuid>{ paris });
    const ContactSyncModel::NoteSyncModel note = datedWireNote(QStringLiteral("Met again in Paris"));
    phoneSends(SyncMessageType::deltaNote, DeltaNotePayload{ paris, annSyncId, note, QStringLiteral("Sam") });
    ASSERT_TRUE(eventually([&] { return service->waitingChangeCount() == 2; }));
    EXPECT_TRUE(service->changesWaitForStore());
    EXPECT_FALSE(service->lastSyncError()) << service->lastSyncError()->toStdString();

    giveBack();
    ASSERT_TRUE(eventually([&] { return service->waitingChangeCount() == 0; }));
    EXPECT_FALSE(service->changesWaitForStore());
    EXPECT_FALSE(service->lastSyncError());
    EXPECT_EQ(log.texts().filter(QStringLiteral("Delta contact merged")).size(), 1);
    EXPECT_EQ(log.texts().filter(QStringLiteral("Delta note merged: true")).size(), 1);
    // Nothing asked of the phone, and nothing left to ask.
    spinFor(50);
    EXPECT_TRUE(phone->messages().isEmpty());
    EXPECT_TRUE(service->eventsToAskAgain().isEmpty());
    EXPECT_TRUE(listedToAskAgain().isEmpty());

    restart();
    Contact* ann = ctx->find<Contact>(annId);
    ASSERT_TRUE(ann);
    ASSERT_TRUE(ann->event());
    EXPECT_EQ(ann->event()->id(), paris);
    EXPECT_EQ(notesOf(annId), QStringList{ QStringLiteral("Met again in Paris") });
}

// The run ends right after the link took messages from the phone, before the
// main thread took any of them up: each is read to its end, and the events of
// its changes are listed for the next connection.
TEST_F(WaitingPhoneChangesTest, MessagesTakenFromTheLinkButNotYetTakenUpAreListedWhenTheRunEnds)
{
    storeExpos();
    QList<QUuid> sent{ berlin };
    auto received = [&](SyncMessageType type, const auto& payload) {
        const std::optional<SyncEnvelope> env = SyncEnvelope::make(type, payload);
        ASSERT_TRUE(env);
        const std::optional<QByteArray> bytes = env->signedCopy(bondKey()).encode();
        ASSERT_TRUE(bytes);
        Q_EMIT link->didReceiveSyncData(*bytes);
    };
    for (int i = 0; i < 5; ++i) {
        const EventSyncModel fair = wireEvent(QStringLiteral("Fair %1").arg(i));
        sent << fair.id;
        received(SyncMessageType::eventSnapshot, EventSnapshotPayload{ fair, {}, std::nullopt });
    }
    received(SyncMessageType::deltaNote,
             DeltaNotePayload{ berlin, annSyncId, datedWireNote(QStringLiteral("Call back")), QStringLiteral("Sam") });
    service.reset();

    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(listedToAskAgain().keys(), sent);
}

TEST_F(WaitingPhoneChangesTest, ARunThatEndsBeforeTheStoreReadsAsksThePhoneForTheEventAtItsNextConnection)
{
    storeExpos();
    takeAway("Contact");
    const ContactSyncModel::NoteSyncModel note = datedWireNote(QStringLiteral("Asked for budget"));
    phoneSends(SyncMessageType::deltaNote, DeltaNotePayload{ berlin, annSyncId, note, QStringLiteral("Sam") });
    ASSERT_TRUE(eventually([&] { return service->changesWaitForStore(); }));

    // The program ends while the note waits; it starts again with a store
    // that reads, and the phone connects.
    dropPhone();
    service.reset();
    giveBack();
    openStore();
    makeService();
    EXPECT_EQ(service->eventsToAskAgain(), QList<QUuid>{ berlin });
    connectPhone();
    const QList<SyncEnvelope> asked = ofType(phoneReceives(1), SyncMessageType::eventSnapshotRequest);
    ASSERT_EQ(asked.size(), 1);
    const std::optional<EventSnapshotRequestPayload> request = asked[0].decodePayload<EventSnapshotRequestPayload>();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->eventID, berlin);

    // The snapshot that answers carries the note: stored, and Berlin forgotten.
    ContactSyncModel ann = annAsThePhoneHasHer();
    ann.notes = { note };
    phoneSends(SyncMessageType::eventSnapshot,
               EventSnapshotPayload{ wireEvent(QStringLiteral("Berlin"), berlin), { ann }, std::nullopt });
    ASSERT_TRUE(eventually([&] { return service->eventsToAskAgain().isEmpty(); }));
    EXPECT_TRUE(listedToAskAgain().isEmpty());
    EXPECT_EQ(notesOf(annId), QStringList{ QStringLiteral("Asked for budget") });
}

TEST_F(WaitingPhoneChangesTest, AChangePastTheMostKeptIsAskedForAgainOnceTheWaitingOnesAreApplied)
{
    storeExpos();
    service->setMaxWaitingChanges(2);
    takeAway("Contact");
    QList<ContactSyncModel::NoteSyncModel> notes;
    for (const char* text : { "First", "Second", "Third" }) {
        notes << datedWireNote(QString::fromLatin1(text));
        phoneSends(SyncMessageType::deltaNote, DeltaNotePayload{ berlin, annSyncId, notes.last(), QStringLiteral("Sam") });
    }
    // Two kept; the third is not, and its event is to be asked for again.
    ASSERT_TRUE(eventually([&] { return !service->eventsToAskAgain().isEmpty(); }));
    EXPECT_EQ(service->waitingChangeCount(), 2);
    EXPECT_EQ(service->eventsToAskAgain(), QList<QUuid>{ berlin });

    giveBack();
    const QList<SyncEnvelope> asked = ofType(phoneReceives(1), SyncMessageType::eventSnapshotRequest);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].decodePayload<EventSnapshotRequestPayload>()->eventID, berlin);
    EXPECT_EQ(service->waitingChangeCount(), 0);
    EXPECT_EQ(notesOf(annId), (QStringList{ QStringLiteral("First"), QStringLiteral("Second") }));

    // The snapshot that answers brings the third.
    ContactSyncModel ann = annAsThePhoneHasHer();
    ann.notes = notes;
    phoneSends(SyncMessageType::eventSnapshot,
               EventSnapshotPayload{ wireEvent(QStringLiteral("Berlin"), berlin), { ann }, std::nullopt });
    ASSERT_TRUE(eventually([&] { return service->eventsToAskAgain().isEmpty(); }));
    QStringList stored = notesOf(annId);
    stored.sort();
    EXPECT_EQ(stored, (QStringList{ QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Third") }));
}

// The contacts' rows in table order, one a leaf page: Ann (Berlin), Ben
// (Paris), Dora (Berlin).
enum class Row { ann, ben, dora };

// A change for a contact whose row reads, sent while the page of another
// contact's row (or image) cannot be read and that contact's image waits for
// it, and what shows that it is stored. A change for Dora while Ann's page is
// bad needs her row found without reading the table in order: her row lies
// after the bad page.
struct ChangeOfAReadableRow {
    const char* name;
    Row badRow;
    void (*send)(class BadContactPageTest& t);
    bool (*stored)(class BadContactPageTest& t);
    // The bad page is that of the contact's stored image (each contact has
    // one, one a page), not of its row.
    bool badImagePage = false;
};

void PrintTo(const ChangeOfAReadableRow& c, std::ostream* out) { *out << c.name; }

// Every connection of the test goes through the VFS, which outlives them.
class BadContactPageTest : public WaitingPhoneChangesTest,
                           public ::testing::WithParamInterface<ChangeOfAReadableRow> {
public:
    using WaitingPhoneChangesTest::annAsThePhoneHasHer;
    using WaitingPhoneChangesTest::capturesOf;
    using WaitingPhoneChangesTest::imageOf;
    using WaitingPhoneChangesTest::notesOf;
    using WaitingPhoneChangesTest::phoneSends;
    ModelContext* context() const { return ctx; }
    QUuid berlinId() const { return berlin; }
    QUuid annKey() const { return annId; }
    QUuid annSyncKey() const { return annSyncId; }
    QUuid doraKey() const { return doraId; }
    QUuid doraSyncKey() const { return doraSyncId; }
    QUuid cleoId;

protected:
    FaultyVfs vfs;
};

TEST_P(BadContactPageTest, AChangeOfAContactWhoseRowReadsIsStoredWhileAnotherContactsChangeWaitsForItsBadPage)
{
    // One contact a page: rows of about three thousand bytes.
    storeExpos(true, 3000);
    const char* table = "Contact";
    if (GetParam().badImagePage) {
        table = "CaptureMedia";
        for (const QUuid& id : { annId, benId, doraId }) {
            auto* image = new CaptureMedia(ctx->find<Contact>(id), wireTime(3), CaptureMedia::CaptureType::badge,
                                           uuidText(id) + QStringLiteral(".jpg"));
            image->setOcrExtractedText(QString(3000, QLatin1Char('o')));
            ctx->insert(image);
        }
        save();
    }
    service.reset();
    container.reset();
    // The bad row's page: Ann's is the first leaf of the table in key order,
    // Ben's the second, Dora's the third.
    qint64 pageSize = 0, badPage = 0;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(storePath()).constData(), &db, SQLITE_OPEN_READONLY,
                                  vfs.wrappedName()),
                  SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            pageSize = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        if (sqlite3_prepare_v2(db, "SELECT pageno FROM dbstat WHERE name = ? AND pagetype = 'leaf' ORDER BY path", -1,
                               &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, table, -1, SQLITE_STATIC);
            QList<qint64> leaves;
            while (sqlite3_step(st) == SQLITE_ROW) leaves << sqlite3_column_int64(st, 0);
            ASSERT_EQ(leaves.size(), 3);
            badPage = leaves[int(GetParam().badRow)];
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    ASSERT_GT(pageSize, 0);
    ASSERT_GT(badPage, 0);
    openStore();
    ctx->setRetryIntervals(10, 40);
    makeService();
    vfs.armPlace(FaultyVfs::Kind::Read, QFileInfo(storePath()).canonicalFilePath().toStdString(),
                 (badPage - 1) * pageSize);

    // The bad row's own image needs the bad page: it waits.
    const int bad = int(GetParam().badRow);
    const QUuid badSyncId = QList<QUuid>{ annSyncId, benSyncId, doraSyncId }[bad];
    const QUuid badId = QList<QUuid>{ annId, benId, doraId }[bad];
    const QUuid badEvent = GetParam().badRow == Row::ben ? paris : berlin;
    phoneSends(SyncMessageType::mediaBlob, imageOf(badSyncId, QStringLiteral("bad.jpg")));
    ASSERT_TRUE(eventually([&] { return service->changesWaitForStore(); }));
    EXPECT_TRUE(vfs.reached());

    // The change, sent after it, is stored while the page is still bad and
    // the image still waits.
    GetParam().send(*this);
    ASSERT_TRUE(eventually([&] { return GetParam().stored(*this); })) << log.texts().join('\n').toStdString();
    EXPECT_TRUE(service->changesWaitForStore());
    EXPECT_EQ(service->waitingChangeCount(), 1);
    EXPECT_FALSE(service->lastSyncError());

    // Once the page reads again the image is stored, once.
    vfs.disarm();
    ASSERT_TRUE(eventually([&] { return service->waitingChangeCount() == 0; }));
    EXPECT_FALSE(service->changesWaitForStore());
    EXPECT_FALSE(service->lastSyncError());
    EXPECT_EQ(capturesOf(badId).count(QStringLiteral("bad.jpg")), 1);
    EXPECT_TRUE(QFileInfo::exists(QDir(eventPhotosDirectory(badEvent)).filePath(QStringLiteral("bad.jpg"))));
    EXPECT_TRUE(service->eventsToAskAgain().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BadContactPageTest,
    ::testing::Values(
        ChangeOfAReadableRow{ "image", Row::ben,
                    [](BadContactPageTest& t) {
                        t.phoneSends(SyncMessageType::mediaBlob, t.imageOf(t.annSyncKey(), QStringLiteral("ann.jpg")));
                    },
                    [](BadContactPageTest& t) { return t.capturesOf(t.annKey()) == QStringList{ "ann.jpg" }; } },
        ChangeOfAReadableRow{ "contact change", Row::dora,
                    [](BadContactPageTest& t) {
                        ContactSyncModel ann = t.annAsThePhoneHasHer();
                        ann.title = QStringLiteral("CEO");
                        t.phoneSends(SyncMessageType::deltaContact,
                                     DeltaContactPayload{ t.berlinId(), ann, QStringLiteral("Sam's iPhone"),
                                                          QStringLiteral("P1") });
                    },
                    [](BadContactPageTest& t) {
                        Contact* ann = t.context()->find<Contact>(t.annKey());
                        return ann && ann->title() == QStringLiteral("CEO");
                    } },
        ChangeOfAReadableRow{ "note", Row::dora,
                    [](BadContactPageTest& t) {
                        t.phoneSends(SyncMessageType::deltaNote,
                                     DeltaNotePayload{ t.berlinId(), t.annSyncKey(), datedWireNote(QStringLiteral("Hi")),
                                                       QStringLiteral("Sam") });
                    },
                    [](BadContactPageTest& t) { return t.notesOf(t.annKey()) == QStringList{ "Hi" }; } },
        ChangeOfAReadableRow{ "snapshot with a new contact", Row::ben,
                    [](BadContactPageTest& t) {
                        ContactSyncModel cleo = metWireContact(QStringLiteral("Cleo"), QStringLiteral("Ray"),
                                                               QStringLiteral("Cray"));
                        t.cleoId = cleo.id;
                        t.phoneSends(SyncMessageType::eventSnapshot,
                                     EventSnapshotPayload{ wireEvent(QStringLiteral("Berlin"), t.berlinId()),
                                                           { t.annAsThePhoneHasHer(), cleo }, std::nullopt });
                    },
                    [](BadContactPageTest& t) { return t.context()->find<Contact>(t.cleoId) != nullptr; } },
        // Dora's row is read through the sync id's index, never by reading
        // the table (or the event's rows) from the start, past Ann's page.
        ChangeOfAReadableRow{ "image of a row after the bad page", Row::ann,
                    [](BadContactPageTest& t) {
                        t.phoneSends(SyncMessageType::mediaBlob, t.imageOf(t.doraSyncKey(), QStringLiteral("dora.jpg")));
                    },
                    [](BadContactPageTest& t) { return t.capturesOf(t.doraKey()) == QStringList{ "dora.jpg" }; } },
        ChangeOfAReadableRow{ "note of a row after the bad page", Row::ann,
                    [](BadContactPageTest& t) {
                        t.phoneSends(SyncMessageType::deltaNote,
                                     DeltaNotePayload{ t.berlinId(), t.doraSyncKey(), datedWireNote(QStringLiteral("Hi")),
                                                       QStringLiteral("Sam") });
                    },
                    [](BadContactPageTest& t) { return t.notesOf(t.doraKey()) == QStringList{ "Hi" }; } },
        // Dora's new image is checked against the images of its name in their
        // index, never by reading every image, past Ann's image's page.
        ChangeOfAReadableRow{ "image while another image's page is bad", Row::ann,
                    [](BadContactPageTest& t) {
                        t.phoneSends(SyncMessageType::mediaBlob, t.imageOf(t.doraSyncKey(), QStringLiteral("dora.jpg")));
                    },
                    [](BadContactPageTest& t) { return t.capturesOf(t.doraKey()).contains(QStringLiteral("dora.jpg")); },
                    true }));

TEST_F(WaitingPhoneChangesTest, ChangesOfAContactWhoseImageWaitsAreHeldBehindItAndEndWhereThePhoneLeftThem)
{
    storeExpos(true);
    Event* lyonEvent = addEvent(QStringLiteral("Lyon"));
    save();
    const QUuid lyon = lyonEvent->id();
    takeAway("CaptureMedia");
    // Ann's image waits for the images' table; then two changes of Ann
    // (moved from Berlin to Paris, then from Paris to Lyon), and one of Ben.
    phoneSends(SyncMessageType::mediaBlob, imageOf(annSyncId, QStringLiteral("ann.jpg")));
    ASSERT_TRUE(eventually([&] { return service->changesWaitForStore(); }));
    for (const QUuid& to : { paris, lyon })
        phoneSends(SyncMessageType::deltaContact,
                   DeltaContactPayload{ to, annAsThePhoneHasHer(), QStringLiteral("Sam's iPhone"), QStringLiteral("P1") });
    ContactSyncModel ben = metWireContact(QStringLiteral("Ben"), QStringLiteral("Ode"), QStringLiteral("Bolt"));
    ben.id = benId;
    ben.syncID = benSyncId;
    ben.title = QStringLiteral("CFO");
    phoneSends(SyncMessageType::deltaContact,
               DeltaContactPayload{ paris, ben, QStringLiteral("Sam's iPhone"), QStringLiteral("P1") });

    // Ben's is stored in its turn; Ann's wait behind her image, untried.
    ASSERT_TRUE(eventually([&] {
        const Contact* b = ctx->find<Contact>(benId);
        return b && b->title() == QStringLiteral("CFO");
    }));
    EXPECT_EQ(service->waitingChangeCount(), 3);
    EXPECT_TRUE(service->changesWaitForStore());
    EXPECT_EQ(ctx->find<Contact>(annId)->event()->id(), berlin);
    EXPECT_FALSE(service->lastSyncError());

    giveBack();
    ASSERT_TRUE(eventually([&] { return service->waitingChangeCount() == 0; }));
    EXPECT_FALSE(service->changesWaitForStore());
    EXPECT_FALSE(service->lastSyncError());
    EXPECT_EQ(log.texts().filter(QStringLiteral("Delta contact merged")).size(), 3);
    restart();
    EXPECT_EQ(ctx->find<Contact>(annId)->event()->id(), lyon);
    EXPECT_EQ(capturesOf(annId), QStringList{ QStringLiteral("ann.jpg") });
}

// A condition of the store that passes, and how a test makes and ends it.
struct PassingCondition {
    const char* name;
    int code; // the code every write fails with; SQLITE_BUSY: another connection holds the write lock
    StoreCondition waitsFor; // what the window says the changes wait for
};

void PrintTo(const PassingCondition& c, std::ostream* out) { *out << c.name; }

class PassingConditionTest : public WaitingPhoneChangesTest, public ::testing::WithParamInterface<PassingCondition> {
protected:
    void TearDown() override
    {
        endCondition();
        WaitingPhoneChangesTest::TearDown();
    }
    void beginCondition()
    {
        if (GetParam().code != SQLITE_BUSY) {
            vfs.refuseWrites(GetParam().code);
            return;
        }
        ASSERT_TRUE(holder.hold(storePath(), vfs.wrappedName()));
    }
    void endCondition()
    {
        vfs.writesAgain();
        holder.letGo();
    }

    FaultyVfs vfs;
    HeldStore holder;
};

TEST_P(PassingConditionTest, ChangesSentWhileItLastsWaitAndAreEachStoredOnceWhenItEnds)
{
    storeExpos(true);
    service->setWaitingRetryMsec(10);
    beginCondition();
    // An image of Ben, whose record cannot be written either.
    phoneSends(SyncMessageType::mediaBlob, imageOf(benSyncId, QStringLiteral("ben.jpg")));
    // A contact change, a note for her and the snapshot of a new event.
    ContactSyncModel ann = annAsThePhoneHasHer();
    ann.title = QStringLiteral("CEO");
    phoneSends(SyncMessageType::deltaContact,
               DeltaContactPayload{ berlin, ann, QStringLiteral("Sam's iPhone"), QStringLiteral("P1") });
    phoneSends(SyncMessageType::deltaNote,
               DeltaNotePayload{ berlin, annSyncId, datedWireNote(QStringLiteral("Budget in May")), QStringLiteral("Sam") });
    const EventSyncModel lyon = wireEvent(QStringLiteral("Lyon"));
    eventsWithMedia << lyon.id;
    const ContactSyncModel cleo = metWireContact(QStringLiteral("Cleo"), QStringLiteral("Ray"), QStringLiteral("Cray"));
    phoneSends(SyncMessageType::eventSnapshot, EventSnapshotPayload{ lyon, { cleo }, std::nullopt });
    ASSERT_TRUE(eventually([&] {
        return log.mentions(QStringLiteral("Delta contact waits")) && log.mentions(QStringLiteral("Snapshot of Lyon waits"))
            && log.mentions(QStringLiteral("Media blob 'ben.jpg' waits"));
    }, 30000)) << log.texts().join('\n').toStdString();
    EXPECT_EQ(service->waitingChangeCount(), 4);
    EXPECT_TRUE(service->changesWaitForStore());
    EXPECT_EQ(service->changesWaitFor(), QList<StoreCondition>{ GetParam().waitsFor });
    EXPECT_TRUE(QDir(eventPhotosDirectory(paris)).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_FALSE(service->lastSyncError()) << service->lastSyncError()->toStdString();

    endCondition();
    ASSERT_TRUE(eventually([&] { return service->waitingChangeCount() == 0; }, 30000))
        << log.texts().join('\n').toStdString();
    EXPECT_FALSE(service->changesWaitForStore());
    EXPECT_TRUE(service->changesWaitFor().isEmpty());
    EXPECT_FALSE(service->lastSyncError());
    EXPECT_EQ(log.texts().filter(QStringLiteral("Delta contact merged")).size(), 1);
    EXPECT_EQ(log.texts().filter(QStringLiteral("Delta note merged: true")).size(), 1);
    EXPECT_EQ(log.texts().filter(QStringLiteral("Processed event snapshot: Lyon")).size(), 1);
    EXPECT_EQ(QDir(eventPhotosDirectory(paris)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{ QStringLiteral("ben.jpg") });
    EXPECT_TRUE(service->eventsToAskAgain().isEmpty());
    // Nothing was asked of the phone again.
    spinFor(50);
    EXPECT_TRUE(ofType(phoneReceives(0, 10), SyncMessageType::eventSnapshotRequest).isEmpty());

    restart();
    EXPECT_EQ(ctx->find<Contact>(annId)->title(), std::optional<QString>(QStringLiteral("CEO")));
    EXPECT_EQ(notesOf(annId), QStringList{ QStringLiteral("Budget in May") });
    EXPECT_EQ(capturesOf(benId), QStringList{ QStringLiteral("ben.jpg") });
    const Event* stored = ctx->find<Event>(lyon.id);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->contacts().size(), 1);
    EXPECT_EQ(stored->contacts()[0]->id(), cleo.id);
}

// A change that needs what a waiting change makes waits behind it, and is
// applied after it once the condition ends: a contact of a new event behind
// the event's snapshot, and a note for a contact in the event she moves to
// behind her move. Run early, each would find nothing to join and be lost.
TEST_P(PassingConditionTest, ChangesThatNeedWhatAWaitingChangeMakesAreHeldBehindItAndAppliedAfterIt)
{
    storeExpos();
    service->setWaitingRetryMsec(10);
    beginCondition();
    const EventSyncModel lyon = wireEvent(QStringLiteral("Lyon"));
    eventsWithMedia << lyon.id;
    const ContactSyncModel cleo = metWireContact(QStringLiteral("Cleo"), QStringLiteral("Ray"), QStringLiteral("Cray"));
    phoneSends(SyncMessageType::eventSnapshot, EventSnapshotPayload{ lyon, { cleo }, std::nullopt });
    phoneSends(SyncMessageType::deltaContact,
               DeltaContactPayload{ paris, annAsThePhoneHasHer(), QStringLiteral("Sam's iPhone"), QStringLiteral("P1") });
    ASSERT_TRUE(eventually([&] {
        return log.mentions(QStringLiteral("Snapshot of Lyon waits")) && log.mentions(QStringLiteral("Delta contact waits"));
    }, 30000)) << log.texts().join('\n').toStdString();
    const ContactSyncModel dan = metWireContact(QStringLiteral("Dan"), QStringLiteral("Moe"), QStringLiteral("Dyn"));
    phoneSends(SyncMessageType::deltaContact,
               DeltaContactPayload{ lyon.id, dan, QStringLiteral("Sam's iPhone"), QStringLiteral("P1") });
    phoneSends(SyncMessageType::deltaNote,
               DeltaNotePayload{ paris, annSyncId, datedWireNote(QStringLiteral("Met again in Paris")), QStringLiteral("Sam") });
    // Both held behind the one they need, untried.
    EXPECT_TRUE(eventually([&] { return service->waitingChangeCount() == 4; }, 30000))
        << log.texts().join('\n').toStdString();
    EXPECT_FALSE(service->lastSyncError()) << service->lastSyncError()->toStdString();

    endCondition();
    ASSERT_TRUE(eventually([&] { return service->waitingChangeCount() == 0; }, 30000))
        << log.texts().join('\n').toStdString();
    EXPECT_FALSE(service->lastSyncError());
    EXPECT_EQ(log.texts().filter(QStringLiteral("Delta contact merged")).size(), 2);
    EXPECT_EQ(log.texts().filter(QStringLiteral("Delta note merged: true")).size(), 1);

    restart();
    const Event* stored = ctx->find<Event>(lyon.id);
    ASSERT_TRUE(stored);
    QList<QUuid> inLyon;
    for (const Contact* c : stored->contacts()) inLyon << c->id();
    std::sort(inLyon.begin(), inLyon.end());
    QList<QUuid> expected{ cleo.id, dan.id };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(inLyon, expected);
    Contact* ann = ctx->find<Contact>(annId);
    ASSERT_TRUE(ann);
    ASSERT_TRUE(ann->event());
    EXPECT_EQ(ann->event()->id(), paris);
    EXPECT_EQ(notesOf(annId), QStringList{ QStringLiteral("Met again in Paris") });
}

INSTANTIATE_TEST_SUITE_P(Conditions, PassingConditionTest,
                         ::testing::Values(PassingCondition{ "full disk", SQLITE_FULL, StoreCondition::diskFull },
                                           PassingCondition{ "read-only file", SQLITE_READONLY, StoreCondition::readOnly },
                                           PassingCondition{ "write I/O error", SQLITE_IOERR_WRITE,
                                                             StoreCondition::unreadable },
                                           PassingCondition{ "lock held by another program", SQLITE_BUSY,
                                                             StoreCondition::heldElsewhere }));

TEST_F(WaitingPhoneChangesTest, AChangeInAStoreFoundDamagedIsRefusedAndToldNotKeptWaiting)
{
    // An edit typed meanwhile is pending when the store is found damaged:
    // nothing is saved to it any more, that edit included.
    storeExpos();
    ctx->find<Contact>(annId)->setTitle(QStringLiteral("CTO"));
    ctx->storeHealth()->markDamaged(QStringLiteral("database disk image is malformed"));
    phoneSends(SyncMessageType::deltaNote,
               DeltaNotePayload{ berlin, annSyncId, datedWireNote(QStringLiteral("Too late")), QStringLiteral("Sam") });
    ASSERT_TRUE(eventually([&] { return service->lastSyncError().has_value(); }));
    EXPECT_TRUE(service->lastSyncError()->contains(QStringLiteral("The store was found damaged")))
        << service->lastSyncError()->toStdString();
    EXPECT_EQ(service->waitingChangeCount(), 0);
    EXPECT_FALSE(service->changesWaitForStore());
    EXPECT_TRUE(service->eventsToAskAgain().isEmpty());
}

TEST_F(WaitingPhoneChangesTest, AChangeSetAsideBehindAWaitingSnapshotOfItsEventIsAskedForAgainOnceThatSnapshotIsStored)
{
    storeExpos();
    service->setMaxWaitingChanges(1);
    takeAway("Contact");
    // A snapshot of Berlin waits; a note sent after it is past the bound.
    const EventSyncModel berlinOnThePhone = wireEvent(QStringLiteral("Berlin"), berlin);
    phoneSends(SyncMessageType::eventSnapshot,
               EventSnapshotPayload{ berlinOnThePhone, { annAsThePhoneHasHer() }, std::nullopt });
    ASSERT_TRUE(eventually([&] { return service->changesWaitForStore(); }));
    const ContactSyncModel::NoteSyncModel note = datedWireNote(QStringLiteral("Sent after the snapshot"));
    phoneSends(SyncMessageType::deltaNote, DeltaNotePayload{ berlin, annSyncId, note, QStringLiteral("Sam") });
    ASSERT_TRUE(eventually([&] { return service->changesSetAside(); }));
    EXPECT_EQ(service->eventsToAskAgain(), QList<QUuid>{ berlin });

    // The snapshot, which does not hold the note, is stored once the table
    // reads: Berlin is still to be asked for, and is asked.
    giveBack();
    const QList<SyncEnvelope> asked = ofType(phoneReceives(1), SyncMessageType::eventSnapshotRequest);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].decodePayload<EventSnapshotRequestPayload>()->eventID, berlin);
    EXPECT_EQ(log.texts().filter(QStringLiteral("Processed event snapshot: Berlin")).size(), 1);
    EXPECT_TRUE(service->changesSetAside());
    EXPECT_EQ(service->eventsToAskAgain(), QList<QUuid>{ berlin });
    EXPECT_EQ(listedToAskAgain().keys(), QList<QUuid>{ berlin });
    EXPECT_TRUE(notesOf(annId).isEmpty());

    // The snapshot that answers holds the note: stored, and Berlin forgotten.
    ContactSyncModel ann = annAsThePhoneHasHer();
    ann.notes = { note };
    phoneSends(SyncMessageType::eventSnapshot, EventSnapshotPayload{ berlinOnThePhone, { ann }, std::nullopt });
    ASSERT_TRUE(eventually([&] { return !service->changesSetAside(); }));
    EXPECT_TRUE(service->eventsToAskAgain().isEmpty());
    EXPECT_TRUE(listedToAskAgain().isEmpty());
    EXPECT_EQ(notesOf(annId), QStringList{ QStringLiteral("Sent after the snapshot") });
    EXPECT_FALSE(service->lastSyncError());
}

// Another program holds the store's write lock (another connection in an
// exclusive transaction). The first change from the phone meets it at once,
// with nothing on the main thread waiting for it (SQLite sleeps nowhere
// there); the changes that come after it join the wait untried, and no round
// of retries tries any while the lock is held; once the lock is let go the
// lock watch brings them back, with the retry timer out of the way, each
// applied once.
class LockHeldElsewhereTest : public WaitingPhoneChangesTest {
protected:
    void TearDown() override
    {
        holder.letGo();
        WaitingPhoneChangesTest::TearDown();
    }
    void phoneSendsTitle(const QUuid& event, ContactSyncModel contact, const QString& title)
    {
        contact.title = title;
        phoneSends(SyncMessageType::deltaContact,
                   DeltaContactPayload{ event, contact, QStringLiteral("Sam's iPhone"), QStringLiteral("P1") });
    }
    // Changes made and met by the lock (those that join the wait untried
    // say so in other words).
    qsizetype attempts() const { return log.texts().filter(QStringLiteral("waits until the store can be read")).size(); }
    qsizetype roundsPassedOver() const
    {
        return log.texts().filter(QStringLiteral("another program still holds the store's write lock")).size();
    }

    FaultyVfs vfs; // the store opens again through it in storeExpos()
    HeldStore holder;
};

TEST_F(LockHeldElsewhereTest, OnlyTheFirstChangeMeetsItTheOthersWaitUntriedAndTheLockLetGoBringsThemBack)
{
    storeExpos(true);
    service->setWaitingRetryMsec(1);
    ASSERT_TRUE(holder.hold(storePath(), vfs.wrappedName()));
    // Three changes of three contacts: none holds back another.
    ContactSyncModel ben = metWireContact(QStringLiteral("Ben"), QStringLiteral("Ode"), QStringLiteral("Bolt"));
    ben.id = benId;
    ben.syncID = benSyncId;
    ContactSyncModel dora = metWireContact(QStringLiteral("Dora"), QStringLiteral("Fay"), QStringLiteral("Fern"));
    dora.id = doraId;
    dora.syncID = doraSyncId;
    phoneSendsTitle(berlin, annAsThePhoneHasHer(), QStringLiteral("CEO"));
    phoneSendsTitle(paris, ben, QStringLiteral("CFO"));
    phoneSendsTitle(berlin, dora, QStringLiteral("COO"));
    ASSERT_TRUE(eventually([&] { return service->waitingChangeCount() == 3 && !service->changesWaitFor().isEmpty(); },
                           30000))
        << log.texts().join('\n').toStdString();
    EXPECT_EQ(service->changesWaitFor(), QList<StoreCondition>{ StoreCondition::heldElsewhere });
    // Rounds of retries come and go; none makes a change only to meet the lock.
    ASSERT_TRUE(eventually([&] { return roundsPassedOver() >= 5; }, 30000)) << log.texts().join('\n').toStdString();
    EXPECT_EQ(attempts(), 1) << log.texts().join('\n').toStdString();
    EXPECT_EQ(log.texts().filter(QStringLiteral("Delta contact waits, untried")).size(), 2);
    EXPECT_EQ(vfs.sleepsOnItsThread(), 0);
    service->setWaitingRetryMsec(3'600'000);

    holder.letGo();
    ASSERT_TRUE(eventually([&] { return service->waitingChangeCount() == 0; }, 30000))
        << log.texts().join('\n').toStdString();
    EXPECT_FALSE(service->changesWaitForStore());
    EXPECT_FALSE(service->lastSyncError());
    EXPECT_EQ(log.texts().filter(QStringLiteral("Delta contact merged")).size(), 3);
    restart();
    EXPECT_EQ(ctx->find<Contact>(annId)->title(), std::optional<QString>(QStringLiteral("CEO")));
    EXPECT_EQ(ctx->find<Contact>(benId)->title(), std::optional<QString>(QStringLiteral("CFO")));
    EXPECT_EQ(ctx->find<Contact>(doraId)->title(), std::optional<QString>(QStringLiteral("COO")));
}

// The phone sends the snapshots of twenty new events and a move of a stored
// contact while the lock is held. Each is accounted for as it comes: the
// first, written apart, meets the lock after the writer's busy time, and
// while it is written, with the others in hand behind it, the list says
// every event, so a run killed then asks the phone for all of them. The
// others wait untried, and once all wait each is listed by its event; the
// lock let go, each is stored once, in the order they came, and the list is
// emptied.
TEST_F(LockHeldElsewhereTest, EverythingSentWhileItIsHeldIsListedAsItComesAndStoredOnceInOrderWhenLetGo)
{
    storeExpos();
    service->setWaitingRetryMsec(1);
    int received = 0;
    QObject::connect(link.get(), &SyncLink::didReceiveSyncData, service.get(), [&received] { ++received; });
    ASSERT_TRUE(holder.hold(storePath(), vfs.wrappedName()));
    QList<EventSyncModel> fairs;
    QList<ContactSyncModel> met;
    for (int i = 0; i < 20; ++i) {
        fairs << wireEvent(QStringLiteral("Fair %1").arg(i));
        met << metWireContact(QStringLiteral("P%1").arg(i), QStringLiteral("Lee"), QStringLiteral("Acme"));
        eventsWithMedia << fairs.last().id;
        phoneSends(SyncMessageType::eventSnapshot, EventSnapshotPayload{ fairs.last(), { met.last() }, std::nullopt });
    }
    phoneSends(SyncMessageType::deltaContact,
               DeltaContactPayload{ paris, annAsThePhoneHasHer(), QStringLiteral("Sam's iPhone"), QStringLiteral("P1") });
    QList<QUuid> all{ paris };
    for (const EventSyncModel& f : fairs) all << f.id;
    std::sort(all.begin(), all.end());

    // Every event said while the first is still being written, all of them come.
    ASSERT_TRUE(eventually([&] { return service->isApplyingSnapshot() && received == 21; }, 30000))
        << log.texts().join('\n').toStdString();
    EXPECT_TRUE(listSaysEveryEvent());
    EXPECT_TRUE(holder.holds());
    // The next run, over a copy of the list as a kill would leave it, asks
    // every event again.
    {
        QTemporaryDir nextRun;
        ASSERT_TRUE(QFile::copy(QDir(journalDir.path()).filePath(QLatin1String(SyncService::eventsToAskAgainFileName)),
                                QDir(nextRun.path()).filePath(QLatin1String(SyncService::eventsToAskAgainFileName))));
        SyncService next(*link, *container, nullptr, nextRun.path());
        EXPECT_TRUE(next.asksEveryEventAgain());
    }

    // Every change waits, one of them tried; rounds of retries try none.
    ASSERT_TRUE(eventually([&] { return service->waitingChangeCount() == 21 && roundsPassedOver() >= 5; }, 30000))
        << log.texts().join('\n').toStdString();
    EXPECT_EQ(attempts(), 1) << log.texts().join('\n').toStdString();
    EXPECT_EQ(listedToAskAgain().keys(), all);
    EXPECT_FALSE(listSaysEveryEvent());
    EXPECT_FALSE(service->lastSyncError());

    holder.letGo();
    ASSERT_TRUE(eventually([&] { return service->waitingChangeCount() == 0; }, 60000))
        << log.texts().join('\n').toStdString();
    EXPECT_FALSE(service->lastSyncError());
    QStringList stored = log.texts().filter(QRegularExpression(QStringLiteral("^Processed event snapshot|^Delta contact merged")));
    QStringList expected;
    for (const EventSyncModel& f : fairs) expected << QStringLiteral("Processed event snapshot: ") + f.name;
    expected << QStringLiteral("Delta contact merged: new=0, merged=1");
    EXPECT_EQ(stored, expected);
    EXPECT_TRUE(service->eventsToAskAgain().isEmpty());
    EXPECT_TRUE(listedToAskAgain().isEmpty());

    restart();
    for (int i = 0; i < 20; ++i) {
        const Event* fair = ctx->find<Event>(fairs[i].id);
        ASSERT_TRUE(fair) << i;
        ASSERT_EQ(fair->contacts().size(), 1) << i;
        EXPECT_EQ(fair->contacts()[0]->id(), met[i].id);
    }
    EXPECT_EQ(ctx->find<Contact>(annId)->event()->id(), paris);
}

// A new event's snapshot is written apart, on a worker of its own, which
// waits out its busy time there (its event listed meanwhile): when another
// program holds the lock past it, the snapshot waits, and the lock let go
// brings it back (the retry timer out of the way), stored once.
TEST_F(LockHeldElsewhereTest, ANewEventWrittenApartThatMetItIsWrittenOnceTheLockIsLetGo)
{
    storeExpos(true);
    service->setWaitingRetryMsec(3'600'000);
    ASSERT_TRUE(holder.hold(storePath(), vfs.wrappedName()));
    const EventSyncModel lyon = wireEvent(QStringLiteral("Lyon"));
    eventsWithMedia << lyon.id;
    const ContactSyncModel cleo = metWireContact(QStringLiteral("Cleo"), QStringLiteral("Ray"), QStringLiteral("Cray"));
    phoneSends(SyncMessageType::eventSnapshot, EventSnapshotPayload{ lyon, { cleo }, std::nullopt });
    // Accounted for while it is being written (the list says every event),
    // then listed once it waits: a run killed at any time asks for it.
    ASSERT_TRUE(eventually([&] { return service->isApplyingSnapshot(); }, 30000)) << log.texts().join('\n').toStdString();
    EXPECT_TRUE(listSaysEveryEvent());
    ASSERT_TRUE(eventually([&] { return log.mentions(QStringLiteral("Snapshot of Lyon waits")); }, 30000))
        << log.texts().join('\n').toStdString();
    EXPECT_EQ(service->waitingChangeCount(), 1);
    EXPECT_EQ(listedToAskAgain(), (QMap<QUuid, bool>{ { lyon.id, true } }));
    EXPECT_FALSE(listSaysEveryEvent());

    holder.letGo();
    ASSERT_TRUE(eventually([&] { return service->waitingChangeCount() == 0; }, 30000))
        << log.texts().join('\n').toStdString();
    EXPECT_FALSE(service->lastSyncError());
    EXPECT_EQ(log.texts().filter(QStringLiteral("Processed event snapshot: Lyon")).size(), 1);
    restart();
    const Event* stored = ctx->find<Event>(lyon.id);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->contacts().size(), 1);
    EXPECT_EQ(stored->contacts()[0]->id(), cleo.id);
}

TEST_F(WaitingPhoneChangesTest, ANoteForAContactNotStoredWaitsForNothing)
{
    // Nothing the store could not do: the note has no contact to join here
    // (told in the log), and nothing of it waits or is asked again.
    storeExpos();
    phoneSends(SyncMessageType::deltaNote, DeltaNotePayload{ berlin, QUuid::createUuid(),
                                                            datedWireNote(QStringLiteral("Who?")), QStringLiteral("Sam") });
    ASSERT_TRUE(eventually([&] { return log.mentions(QStringLiteral("Delta note merged: false")); }));
    EXPECT_EQ(service->waitingChangeCount(), 0);
    EXPECT_FALSE(service->changesWaitForStore());
    EXPECT_TRUE(service->eventsToAskAgain().isEmpty());
    EXPECT_TRUE(listedToAskAgain().isEmpty());
}

TEST_F(WaitingPhoneChangesTest, WaitingSnapshotsCountByTheirBytesAndTheEventsOfThoseSetAsideAreAskedForAgain)
{
    // Eight stored events of one contact each.
    QList<QUuid> events;
    QList<ContactSyncModel> people;
    for (int i = 0; i < 8; ++i) {
        Event* e = addEvent(QStringLiteral("Expo %1").arg(i));
        Contact* c = addContact(e, QStringLiteral("P%1").arg(i), QStringLiteral("Lee"));
        ContactSyncModel w = metWireContact(c->firstName(), QStringLiteral("Lee"), QStringLiteral("Acme"));
        w.id = c->id();
        w.syncID = c->syncID();
        events << e->id();
        people << w;
    }
    save();
    restart();
    ctx->setRetryIntervals(10, 40);
    service->setMaxWaitingBytes(200 * 1024);
    int told = 0;
    QObject::connect(service.get(), &SyncService::changesSetAsideChanged, [&told] { ++told; });
    takeAway("Contact");
    auto snapshotOf = [&](int i) {
        ContactSyncModel w = people[i];
        w.companySummary = QString(64 * 1024, QLatin1Char(char('a' + i)));
        return EventSnapshotPayload{ wireEvent(QStringLiteral("Expo %1").arg(i), events[i]), { w }, std::nullopt };
    };
    for (int i = 0; i < 8; ++i) phoneSends(SyncMessageType::eventSnapshot, snapshotOf(i));
    ASSERT_TRUE(eventually([&] { return service->waitingChangeCount() + service->eventsToAskAgain().size() == 8; }));
    EXPECT_LE(service->waitingChangeCount(), 3);
    EXPECT_TRUE(service->changesWaitForStore());
    EXPECT_TRUE(service->changesSetAside());
    EXPECT_EQ(told, 1);
    const QList<QUuid> setAside = service->eventsToAskAgain();
    EXPECT_GE(setAside.size(), 5);

    // Once the table reads, the kept ones are stored and the others asked for.
    giveBack();
    const QList<SyncEnvelope> asked = ofType(phoneReceives(int(setAside.size())), SyncMessageType::eventSnapshotRequest);
    QList<QUuid> askedFor;
    for (const SyncEnvelope& e : asked) askedFor << e.decodePayload<EventSnapshotRequestPayload>()->eventID;
    std::sort(askedFor.begin(), askedFor.end());
    QList<QUuid> expected = setAside;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(askedFor, expected);
    ASSERT_TRUE(eventually([&] { return service->waitingChangeCount() == 0; }));
    EXPECT_FALSE(service->lastSyncError());
    EXPECT_TRUE(service->changesSetAside());

    // The phone answers: every event is stored, and nothing is set aside.
    for (int i = 0; i < 8; ++i)
        if (setAside.contains(events[i])) phoneSends(SyncMessageType::eventSnapshot, snapshotOf(i));
    ASSERT_TRUE(eventually([&] { return !service->changesSetAside(); }));
    EXPECT_TRUE(service->eventsToAskAgain().isEmpty());
    EXPECT_EQ(told, 2);
    for (int i = 0; i < 8; ++i) {
        const Contact* c = ctx->find<Contact>(people[i].id);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->companySummary().value_or(QString()).size(), 64 * 1024) << i;
    }
}

} // namespace
} // namespace qm::test
