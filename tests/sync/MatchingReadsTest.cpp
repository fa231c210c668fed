// An incoming message is matched against what the store holds; when a read
// of the store fails during that matching (a list read short, a record not
// found), the message changes nothing, waits, and merges as it should by
// itself once the store reads again: nothing stored twice, nothing newer
// overwritten by an older edit.
#include "StoredExpoFixture.h"

#include "model/SavedReport.h"
#include "peer/DeltaContactPayload.h"
#include "peer/DeltaNotePayload.h"
#include "peer/DeltaOpportunityPayload.h"
#include "peer/DeltaReportPayload.h"
#include "peer/EventSnapshotPayload.h"
#include "peer/MediaBlobPayload.h"
#include "platform/FailedReadStores.h"
#include "platform/MediaFolders.h"
#include "platform/store/StoredChange.h"
#include "sync/SnapshotIngester.h"
#include "sync/SyncService.h"

#include "support/LoopWait.h"

#include <QDir>
#include <QFile>

using namespace qm;
using namespace qm::test;

namespace {

class MatchingReadsTest : public StoredExpoFixture {
protected:
    // Takes the table away on another connection, and gives it back as soon
    // as a read of it has failed here: the read fails once.
    void failOnce(const QString& table) { ASSERT_TRUE(tableAway.takeAway(ctx, storePath(), table)); }
    void giveBack() { ASSERT_TRUE(tableAway.giveBack()); }
    test::TableAwayOnce tableAway;

    // Anna as the iPhone knows her: another id, the same e-mail, a title.
    ContactSyncModel annaFromPhone() const
    {
        ContactSyncModel w = wireContact(QStringLiteral("Anna"), QStringLiteral("Lee"), QStringLiteral("Acme"));
        w.email = QStringLiteral("ANNA@acme.test");
        w.title = QStringLiteral("CEO");
        return w;
    }
};

struct Incoming {
    const char* name;
    const char* table; // the table whose read fails once
    void (*deliver)(const StoredIds& t, const ContactSyncModel& anna, SyncService& service);
    bool changesAnna;  // merged, Anna has the title; otherwise the store stays as it was
};

void PrintTo(const Incoming& c, std::ostream* out) { *out << c.name; }

class IncomingMatchTest : public MatchingReadsTest, public ::testing::WithParamInterface<Incoming> {};

TEST_P(IncomingMatchTest, ChangesNothingWhenAReadFailsAndMergesByItselfOnceTheStoreReads)
{
    const Incoming& c = GetParam();
    const QStringList before = stored();
    ASSERT_EQ(before, (QStringList{ "event Expo", "contact Anna Lee anna@acme.test in Expo title -", "note Stored note",
                                    "opportunity Proposal", "report v2" }));
    const ContactSyncModel anna = annaFromPhone();
    NoPhoneLink link;
    SyncService service(link, *container, nullptr, dir.filePath(QStringLiteral("journal")));

    // Refused whole and kept: no failure is shown, the change waits.
    LogCatcher log;
    ctx->setRetryIntervals(10, 40);
    failOnce(QString::fromLatin1(c.table));
    c.deliver(ids(), anna, service);
    EXPECT_FALSE(tableAway.isAway()) << "no read of the table failed";
    giveBack();
    const QString because = refusal::unreadStore(QStringLiteral("no such table: %1").arg(c.table));
    EXPECT_TRUE(service.changesWaitForStore());
    EXPECT_FALSE(service.lastSyncError()) << service.lastSyncError()->toStdString();
    EXPECT_EQ(log.lines().filter(QStringLiteral("waits until the store can be read: ") + because).size(), 1)
        << log.lines().join('\n').toStdString();
    EXPECT_FALSE(ctx->hasChanges());
    EXPECT_EQ(stored(), before);

    // Once the store reads, the kept message merges by itself, as it should.
    ASSERT_TRUE(waitUntil([&] { return !service.changesWaitForStore(); }));
    EXPECT_FALSE(ctx->hasChanges());
    QStringList after = before;
    if (c.changesAnna) after[1] = QStringLiteral("contact Anna Lee anna@acme.test in Expo title CEO");
    EXPECT_EQ(stored(), after);
    EXPECT_EQ(service.waitingChangeCount(), 0);
    EXPECT_FALSE(service.lastSyncError());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, IncomingMatchTest,
    ::testing::Values(
        Incoming{ "snapshot of a stored event", "Contact",
                  [](const StoredIds& t, const ContactSyncModel& anna, SyncService& service) {
                      EventSnapshotPayload p;
                      p.event.id = t.eventId;
                      p.event.name = QStringLiteral("Expo");
                      p.event.createdAt = at(0);
                      p.event.updatedAt = at(0);
                      p.contacts = { anna };
                      service.handleEventSnapshot(p);
                  },
                  true },
        Incoming{ "contact delta", "Contact",
                  [](const StoredIds& t, const ContactSyncModel& anna, SyncService& service) {
                      service.handleDeltaContact(DeltaContactPayload{ t.eventId, anna, QStringLiteral("Pat's iPhone"),
                                                                      QStringLiteral("PHONE-1") });
                  },
                  true },
        Incoming{ "note delta of a stored note", "ContactNote",
                  [](const StoredIds& t, const ContactSyncModel&, SyncService& service) {
                      // Known by its sync id: the same note, under another record id.
                      ContactSyncModel::NoteSyncModel note = wireNote(QStringLiteral("Sent again"));
                      note.syncID = t.noteSyncId;
                      service.handleDeltaNote(DeltaNotePayload{ t.eventId, t.annaSyncId, note, QStringLiteral("Pat") });
                  },
                  false },
        Incoming{ "opportunity delta older than the stored edit", "Opportunity",
                  [](const StoredIds& t, const ContactSyncModel&, SyncService& service) {
                      ContactSyncModel::OpportunitySyncModel o = wireOpportunity(QStringLiteral("Acme"), 300);
                      o.id = t.opportunityId;
                      o.stage = QStringLiteral("Lost");
                      service.handleDeltaOpportunity(DeltaOpportunityPayload{ t.eventId, o, QStringLiteral("Acme"),
                                                                              QStringLiteral("Pat") });
                  },
                  false },
        Incoming{ "report delta older than the stored one", "SavedReport",
                  [](const StoredIds& t, const ContactSyncModel&, SyncService& service) {
                      service.handleDeltaReport(DeltaReportPayload{ t.eventId, t.reportId, QStringLiteral("event"),
                                                                    at(100), std::nullopt, QStringLiteral("v1"),
                                                                    std::nullopt, std::nullopt, std::nullopt });
                  },
                  false }));

// Anna's card, stored with its file; the phone sends it again under the same
// name (with other bytes) while a read of the images' table fails once.
// The parameter: the list of Anna's images is in memory, so that the read that
// fails is that of the stored image's name (otherwise it is that of the list).
class ImageSentAgainTest : public MatchingReadsTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        MatchingReadsTest::SetUp();
        Contact* anna = ctx->find<Contact>(annaId);
        ASSERT_TRUE(anna);
        ctx->insert(new CaptureMedia(anna, at(20), CaptureMedia::CaptureType::businessCard, QStringLiteral("card.jpg")));
        save();
        folder = QDir(eventPhotosDirectory(eventId));
        ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
        QFile file(folder.filePath(QStringLiteral("card.jpg")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("stored card") == 11);
        file.close();
        openStore();
    }
    void TearDown() override
    {
        deleteEventMediaFolder(eventId);
        MatchingReadsTest::TearDown();
    }
    // What the card's file holds.
    QString card() const
    {
        QFile file(folder.filePath(QStringLiteral("card.jpg")));
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QStringLiteral("<no file>");
    }
    MediaBlobPayload sentAgain() const
    {
        MediaBlobPayload b;
        b.eventID = eventId;
        b.contactSyncID = annaSyncId;
        b.fileName = QStringLiteral("card.jpg");
        b.imageData = QByteArray("card sent again");
        b.mimeType = QStringLiteral("image/jpeg");
        b.captureType = QStringLiteral("businessCard");
        b.capturedAt = at(20);
        return b;
    }
    QDir folder;
};

TEST_P(ImageSentAgainTest, KeepsTheStoredFileAndRecordAndMatchesThemByItselfOnceTheStoreReads)
{
    const QStringList before = stored();
    ASSERT_EQ(before.filter(QStringLiteral("capture ")), QStringList{ QStringLiteral("capture card.jpg") });
    NoPhoneLink link;
    SyncService service(link, *container, nullptr, dir.filePath(QStringLiteral("journal")));
    if (GetParam()) {
        ASSERT_EQ(ctx->find<Contact>(annaId)->captures().size(), 1);
    }

    ctx->setRetryIntervals(10, 40);
    failOnce(CaptureMedia::entity().name);
    service.handleMediaBlob(sentAgain());
    EXPECT_FALSE(tableAway.isAway()) << "no read of the images failed";
    giveBack();
    // Refused and kept: the stored file and record as they were, nothing
    // left beside them.
    EXPECT_TRUE(service.changesWaitForStore());
    EXPECT_FALSE(ctx->hasChanges());
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(card(), "stored card");
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden), QStringList{ QStringLiteral("card.jpg") });

    // Once the store reads, by itself: the stored record, the new bytes.
    ASSERT_TRUE(waitUntil([&] { return !service.changesWaitForStore(); }));
    EXPECT_FALSE(service.lastSyncError());
    EXPECT_FALSE(ctx->hasChanges());
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(card(), "card sent again");
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden), QStringList{ QStringLiteral("card.jpg") });
}

INSTANTIATE_TEST_SUITE_P(Reads, ImageSentAgainTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "OfTheStoredName" : "OfTheList"); });

TEST_F(MatchingReadsTest, AnEventThatCouldNotBeLookedForIsNotBuiltAsANewOne)
{
    // The look-up of the event fails once: it is not taken for an event the
    // store does not hold (whose rows would be written beside the stored
    // one); ingest() reads it again and merges.
    EventSnapshotPayload p;
    p.event.id = eventId;
    p.event.name = QStringLiteral("Expo");
    p.event.createdAt = at(0);
    p.event.updatedAt = at(0);
    p.contacts = { annaFromPhone() };
    const SnapshotIngester ingester([] { return QStringLiteral("Pat's iPhone"); }, pipeline.get());
    failOnce(Event::entity().name);
    auto snapshot = std::make_shared<const EventSnapshotPayload>(p);
    EXPECT_FALSE(ingester.beginNewEvent(snapshot, ctx));
    EXPECT_FALSE(tableAway.isAway()) << "the look-up did not fail";
    giveBack();
    ASSERT_FALSE(ingester.beginNewEvent(snapshot, ctx));
    QString error;
    EXPECT_TRUE(ingester.ingest(p, ctx, &error)) << error.toStdString();
    EXPECT_EQ(stored(), (QStringList{ "event Expo", "contact Anna Lee anna@acme.test in Expo title CEO", "note Stored note",
                                      "opportunity Proposal", "report v2" }));
}

} // namespace
