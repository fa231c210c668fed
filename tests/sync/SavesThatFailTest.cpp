// An incoming message whose save fails is refused whole: it is logged and
// told as a failure with SQLite's words, nothing of it is marked done (no
// sync time, no media request, no "merged" line), nothing of it is left for
// a later save, and the same message applies whole once the store takes
// writes again. A save is made to fail by another program that refuses
// every write to one table (RefusedWrites).
#include "StoredExpoFixture.h"

#include "peer/DeltaContactPayload.h"
#include "peer/DeltaNotePayload.h"
#include "peer/DeltaOpportunityPayload.h"
#include "peer/DeltaReportPayload.h"
#include "peer/EventSnapshotPayload.h"
#include "peer/MediaBlobPayload.h"
#include "platform/MediaFolders.h"
#include "support/LoopWait.h"
#include "support/RefusedWrites.h"
#include "sync/SyncService.h"

#include <QDir>
#include <QFileInfo>

using namespace qm;
using namespace qm::test;

namespace {

// The phone's end of a paired link: what the desktop sends it is kept.
class PairedPhoneLink : public SyncLink {
public:
    bool isPaired() const override { return true; }
    bool send(const SyncEnvelope& envelope, QString*) override
    {
        sent.append(envelope);
        return true;
    }
    void handleHandshake(const PairHandshakePayload&) override {}
    QList<SyncEnvelope> sent;
};

class SavesThatFailTest : public StoredExpoFixture {
protected:
    void TearDown() override
    {
        refused.reset();
        deleteEventMediaFolder(eventId);
        PipelineFixture::TearDown();
    }

    void refuseWrites(const QString& table)
    {
        refused = std::make_unique<RefusedWrites>(storePath(), table);
        ASSERT_TRUE(refused->isActive());
    }
    void allowWrites() { ASSERT_TRUE(refused->end()); }
    std::unique_ptr<RefusedWrites> refused;
};

struct RefusedMessage {
    const char* name;
    const char* table; // whose writes are refused
    void (*deliver)(const StoredIds& t, SyncService& service);
    // What the store holds once it applied, beside what it held before.
    QStringList (*applied)(QStringList before);
    const char* toldAs;    // the line logged when the save failed (with SQLite's words)
    const char* shownAs;   // in the sync error shown, when one is
    const char* doneAs;    // the line logged once it is stored
    bool timed;            // once stored, its event's sync time is set
    int asked;             // once stored, the images asked for
    const char* mediaFile; // written by the message, kept only with its record
};

void PrintTo(const RefusedMessage& c, std::ostream* out) { *out << c.name; }

ContactSyncModel ben()
{
    ContactSyncModel w = wireContact(QStringLiteral("Ben"), QStringLiteral("Ode"), QStringLiteral("Acme"));
    w.captureFileNames = { QStringLiteral("card.jpg") };
    return w;
}

class IncomingSaveTest : public SavesThatFailTest, public ::testing::WithParamInterface<RefusedMessage> {};

TEST_P(IncomingSaveTest, IsRefusedWholeAndAppliesWholeWhenItComesAgain)
{
    const RefusedMessage& c = GetParam();
    const QStringList before = stored();
    ASSERT_EQ(before, (QStringList{ "event Expo", "contact Anna Lee anna@acme.test in Expo title -", "note Stored note",
                                    "opportunity Proposal", "report v2" }));
    PairedPhoneLink link;
    SyncService service(link, *container, nullptr, dir.filePath(QStringLiteral("journal")));
    const QString media = c.mediaFile ? QDir(eventPhotosDirectory(eventId)).filePath(QString::fromLatin1(c.mediaFile))
                                      : QString();

    LogCatcher log;
    refuseWrites(QString::fromLatin1(c.table));
    c.deliver(ids(), service);
    const QString shown = service.lastSyncError().value_or(QStringLiteral("<none>"));
    if (c.shownAs) {
        EXPECT_TRUE(shown.contains(QLatin1String(c.shownAs))) << shown.toStdString();
    }
    EXPECT_EQ(log.lines().filter(QString::fromLatin1(c.toldAs)).size(), 1) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.first(QString::fromLatin1(c.toldAs)).contains(QLatin1String(refusedWriteText())))
        << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.lines().filter(QString::fromLatin1(c.doneAs)).isEmpty());
    EXPECT_TRUE(service.eventSyncTimestamps().isEmpty());
    EXPECT_TRUE(link.sent.isEmpty());
    if (!media.isEmpty()) {
        EXPECT_FALSE(QFileInfo::exists(media));
    }
    // Nothing of it waits for a later save, nor as a change to try again:
    // the write was refused for what it holds.
    EXPECT_FALSE(ctx->hasChanges());
    EXPECT_FALSE(service.changesWaitForStore());
    EXPECT_EQ(service.waitingChangeCount(), 0);
    allowWrites();
    save();
    EXPECT_EQ(stored(), before);

    // Once the store takes writes, the same message applies whole.
    c.deliver(ids(), service);
    EXPECT_FALSE(ctx->hasChanges());
    EXPECT_EQ(stored(), c.applied(before));
    EXPECT_EQ(log.lines().filter(QString::fromLatin1(c.doneAs)).size(), 1) << log.lines().join('\n').toStdString();
    EXPECT_EQ(service.eventSyncTimestamps().size(), c.timed ? 1 : 0);
    EXPECT_EQ(link.sent.size(), c.asked);
    if (!media.isEmpty()) {
        EXPECT_TRUE(QFileInfo::exists(media));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, IncomingSaveTest,
    ::testing::Values(
        RefusedMessage{ "contact delta of a new person", "Contact",
                  [](const StoredIds& t, SyncService& service) {
                      service.handleDeltaContact(DeltaContactPayload{ t.eventId, ben(), QStringLiteral("Pat's iPhone"),
                                                                      QStringLiteral("PHONE-1") });
                  },
                  [](QStringList s) {
                      s.insert(2, QStringLiteral("contact Ben Ode - in Expo title -"));
                      return s;
                  },
                  "Delta contact could not be saved: ", refusedWriteText(), "Delta contact merged: new=1", true, 1, nullptr },
        RefusedMessage{ "contact delta of a stored person", "Contact",
                  [](const StoredIds& t, SyncService& service) {
                      ContactSyncModel anna = wireContact(QStringLiteral("Anna"), QStringLiteral("Lee"),
                                                          QStringLiteral("Acme"));
                      anna.id = t.annaId;
                      anna.title = QStringLiteral("CEO");
                      anna.captureFileNames = { QStringLiteral("card.jpg") };
                      service.handleDeltaContact(DeltaContactPayload{ t.eventId, anna, QStringLiteral("Pat's iPhone"),
                                                                      QStringLiteral("PHONE-1") });
                  },
                  [](QStringList s) {
                      s[1] = QStringLiteral("contact Anna Lee anna@acme.test in Expo title CEO");
                      return s;
                  },
                  "Delta contact could not be saved: ", refusedWriteText(), "Delta contact merged: new=0, merged=1", true, 1,
                  nullptr },
        RefusedMessage{ "note delta", "ContactNote",
                  [](const StoredIds& t, SyncService& service) {
                      service.handleDeltaNote(DeltaNotePayload{ t.eventId, t.annaSyncId,
                                                                wireNote(QStringLiteral("Call in May")),
                                                                QStringLiteral("Pat") });
                  },
                  [](QStringList s) {
                      s.insert(3, QStringLiteral("note Call in May"));
                      return s;
                  },
                  "Delta note could not be saved: ", refusedWriteText(), "Delta note merged: true", false, 0, nullptr },
        RefusedMessage{ "opportunity delta newer than the stored edit", "Opportunity",
                  [](const StoredIds& t, SyncService& service) {
                      ContactSyncModel::OpportunitySyncModel o = wireOpportunity(QStringLiteral("Acme"), 2000);
                      o.id = t.opportunityId;
                      o.stage = QStringLiteral("Won");
                      service.handleDeltaOpportunity(DeltaOpportunityPayload{ t.eventId, o, QStringLiteral("Acme"),
                                                                              QStringLiteral("Pat") });
                  },
                  [](QStringList s) {
                      s[3] = QStringLiteral("opportunity Won");
                      return s;
                  },
                  "Delta opportunity could not be saved: ", refusedWriteText(), "Delta opportunity merged: true", false, 0,
                  nullptr },
        RefusedMessage{ "report delta newer than the stored one", "SavedReport",
                  [](const StoredIds& t, SyncService& service) {
                      service.handleDeltaReport(DeltaReportPayload{ t.eventId, t.reportId, QStringLiteral("event"),
                                                                    at(1000), std::nullopt, QStringLiteral("v3"),
                                                                    std::nullopt, std::nullopt, std::nullopt });
                  },
                  [](QStringList s) {
                      s[4] = QStringLiteral("report v3");
                      return s;
                  },
                  "Delta report could not be saved: ", refusedWriteText(), "Delta report processed: ", false, 0, nullptr },
        RefusedMessage{ "snapshot of the stored event", "Contact",
                  [](const StoredIds& t, SyncService& service) {
                      EventSnapshotPayload p;
                      p.event.id = t.eventId;
                      p.event.name = QStringLiteral("Expo");
                      p.event.createdAt = at(0);
                      p.event.updatedAt = at(0);
                      p.contacts = { ben() };
                      service.handleEventSnapshot(p);
                  },
                  [](QStringList s) {
                      s.insert(2, QStringLiteral("contact Ben Ode - in Expo title -"));
                      return s;
                  },
                  "Failed to save snapshot: ", "\"Expo\" could not be saved", "Snapshot ingested for Expo: 1 new", true, 1,
                  nullptr },
        RefusedMessage{ "snapshot of a new event that Anna moved to", "Event",
                  [](const StoredIds& t, SyncService& service) {
                      EventSnapshotPayload p;
                      p.event.id = QUuid::fromString(QStringLiteral("{5d4c3b2a-1111-4222-8333-944455556666}"));
                      p.event.name = QStringLiteral("Fair");
                      p.event.createdAt = at(0);
                      p.event.updatedAt = at(0);
                      ContactSyncModel anna = wireContact(QStringLiteral("Anna"), QStringLiteral("Lee"),
                                                          QStringLiteral("Acme"));
                      anna.id = t.annaId;
                      p.contacts = { anna };
                      service.handleEventSnapshot(p);
                  },
                  [](QStringList s) {
                      s.insert(1, QStringLiteral("event Fair"));
                      s[2] = QStringLiteral("contact Anna Lee anna@acme.test in Fair title -");
                      return s;
                  },
                  "Failed to save snapshot: ", "\"Fair\" could not be saved", "Snapshot ingested for Fair: 0 new, 1 merged",
                  true, 0, nullptr },
        RefusedMessage{ "capture image", "CaptureMedia",
                  [](const StoredIds& t, SyncService& service) {
                      MediaBlobPayload b;
                      b.eventID = t.eventId;
                      b.contactSyncID = t.annaSyncId;
                      b.fileName = QStringLiteral("badge.jpg");
                      b.imageData = QByteArray("jpeg bytes");
                      b.mimeType = QStringLiteral("image/jpeg");
                      b.captureType = QStringLiteral("badge");
                      b.capturedAt = at(30);
                      service.handleMediaBlob(b);
                  },
                  [](QStringList s) {
                      s.append(QStringLiteral("capture badge.jpg"));
                      return s;
                  },
                  "Failed to save the record of media blob 'badge.jpg': ", nullptr, "Saved media blob 'badge.jpg'",
                  false, 0, "badge.jpg" }));

TEST_F(SavesThatFailTest, AnEditWaitingToBeSavedThatCannotBeKeepsADeltaWaitingUntilBothAreStored)
{
    // The user changed Anna and the automatic save has not run: that edit is
    // saved first, apart from the delta. It fails, so the delta is not made;
    // the failure is not the delta's, so the delta waits (no sync error).
    // The edit still waits too; once the store takes writes, both are
    // stored, the delta once.
    PairedPhoneLink link;
    SyncService service(link, *container, nullptr, dir.filePath(QStringLiteral("journal")));
    service.setWaitingRetryMsec(10);
    Contact* anna = ctx->find<Contact>(annaId);
    ASSERT_TRUE(anna);
    anna->setTitle(QStringLiteral("CTO"));
    LogCatcher log;
    refuseWrites(QStringLiteral("Contact"));
    const DeltaNotePayload note{ eventId, annaSyncId, wireNote(QStringLiteral("Call in May")), QStringLiteral("Pat") };
    service.handleDeltaNote(note);
    EXPECT_TRUE(service.changesWaitForStore());
    EXPECT_FALSE(service.lastSyncError());
    EXPECT_EQ(log.lines().filter(QStringLiteral("Delta note waits until the store can be read: ")).size(), 1);
    EXPECT_TRUE(ctx->hasChanges());
    EXPECT_EQ(anna->title(), std::optional<QString>(QStringLiteral("CTO")));
    EXPECT_EQ(anna->notes().size(), 1);

    allowWrites();
    ASSERT_TRUE(waitUntil([&] { return service.waitingChangeCount() == 0; }));
    EXPECT_FALSE(service.changesWaitForStore());
    EXPECT_FALSE(service.lastSyncError());
    EXPECT_FALSE(ctx->hasChanges());
    EXPECT_EQ(stored()[1], QStringLiteral("contact Anna Lee anna@acme.test in Expo title CTO"));
    EXPECT_EQ(stored().filter(QStringLiteral("note Call in May")).size(), 1);
}

TEST_F(SavesThatFailTest, ADeltaWaitingForAnEarlierEditIsTriedAgainOnceASaveSucceedsWithNoTimerRound)
{
    // As above, with no round of retries to come: the user's edit saved at
    // last (by the user, or the automatic save) brings the delta back.
    PairedPhoneLink link;
    SyncService service(link, *container, nullptr, dir.filePath(QStringLiteral("journal")));
    service.setWaitingRetryMsec(3'600'000);
    Contact* anna = ctx->find<Contact>(annaId);
    ASSERT_TRUE(anna);
    anna->setTitle(QStringLiteral("CTO"));
    refuseWrites(QStringLiteral("Contact"));
    service.handleDeltaNote(
        DeltaNotePayload{ eventId, annaSyncId, wireNote(QStringLiteral("Call in May")), QStringLiteral("Pat") });
    ASSERT_EQ(service.changesWaitFor(), QList<StoreCondition>{ StoreCondition::earlierEdits });

    allowWrites();
    QString error;
    ASSERT_TRUE(ctx->save(&error)) << error.toStdString();
    ASSERT_TRUE(waitUntil([&] { return service.waitingChangeCount() == 0; }));
    EXPECT_FALSE(service.lastSyncError());
    EXPECT_EQ(stored().filter(QStringLiteral("note Call in May")).size(), 1);
}

} // namespace
