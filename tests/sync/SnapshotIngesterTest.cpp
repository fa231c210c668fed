// Whole event snapshots into a real store file: the event found or made,
// contacts merged or created, one save, the counts line and the pipeline
// stages.
#include "SyncFixture.h"

#include "model/PipelineManager.h"
#include "peer/EventSnapshotPayload.h"
#include "peer/LogRecorder.h"
#include "peer/PairingBond.h"
#include "platform/store/BackgroundInsert.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/StoreFile.h"
#include "support/EventMadeApart.h"
#include "support/LoopWait.h"
#include "sync/SnapshotIngester.h"
#include "sync/SyncMergeEngine.h"

#include <QSettings>

using namespace qm;
using namespace qm::test;

namespace {

using O = std::optional<QString>;

// These tests hand whole snapshots to an ingester working on the fixture's context and check what
// comes out. The helpers build the wire payload. The checks then read the log lines, the stored
// objects and the names of the pipeline's stages. The store and the pipeline are shared state, so
// a second ingest within one test meets what the first left behind. Where durability matters, the
// store is reopened, or a second container reads the same file.
class SnapshotIngesterTest : public PipelineFixture {
protected:
    // The name the ingester is given for the phone. It comes back as capturedBy on contacts the
    // snapshot creates, and in alsoMetBy on those with status "met".
    QString sender = QStringLiteral("Pat's iPhone");

    void TearDown() override
    {
        // The bond goes before the base teardown, so that one saved by a test does not name the
        // sender in a later one. The test of the "iPhone" fallback needs to start with no bond
        // stored.
        PairingBond::remove();
        PipelineFixture::TearDown();
    }

    // The sender is passed as a callback that captures the fixture, and the pipeline as a plain
    // pointer, so neither may be used once the fixture is gone. The tests mostly use the result as
    // a temporary that dies with the statement.
    SnapshotIngester ingester() { return SnapshotIngester([this] { return sender; }, pipeline.get()); }

    // The default argument is evaluated anew at each call, so two calls without an id describe two
    // different events. Pass a stored event's id to reach the update path instead.
    static EventSnapshotPayload snapshot(const QUuid& eventID = QUuid::createUuid())
    {
        EventSnapshotPayload p;
        p.event.id = eventID;
        p.event.name = QStringLiteral("Expo");
        p.event.location = QStringLiteral("Hall 7");
        p.event.createdAt = at(-3600);
        p.event.updatedAt = at(-60);
        p.event.teamMemberDeviceIDs = { QStringLiteral("PHONE-1") };
        return p;
    }

    // Keeps the stages in the order they are listed, without sorting by the given number, so that
    // a test can hand over an unsorted list and see the sorting done by the ingest.
    static QList<PipelineStageSyncModel> stages(std::initializer_list<std::pair<const char*, int>> list)
    {
        QList<PipelineStageSyncModel> out;
        for (const auto& [name, order] : list)
            out.append({ QUuid::createUuid(), QString::fromLatin1(name), order, QStringLiteral("2D5F3F") });
        return out;
    }

    // Names in the manager's own order, so comparing two such lists checks the order of the stages
    // as well as which ones there are.
    static QStringList stageNames(const PipelineManager& m)
    {
        QStringList names;
        for (const PipelineStage& s : m.stages()) names.append(s.name);
        return names;
    }
};

TEST_F(SnapshotIngesterTest, NewEventWithItsContactsNotesAndOpportunitiesSurvivesAReopen)
{
    EventSnapshotPayload p = snapshot();
    for (const char* name : { "Anna", "Bo", "Cy" }) {
        ContactSyncModel c = wireContact(QString::fromLatin1(name), QStringLiteral("Smith"), QStringLiteral("Acme"));
        c.notes = { wireNote(), wireNote() };
        p.contacts.append(c);
    }
    // Every contact of one company carries the same opportunity.
    const auto deal = wireOpportunity();
    // The same value, id included, goes to all three contacts. That shared id is what lets the
    // ingest recognise one opportunity carried three times.
    for (ContactSyncModel& c : p.contacts) c.opportunities = { deal };

    LogCatcher log;
    ingester().ingest(p, ctx);
    EXPECT_TRUE(log.contains(QStringLiteral("Created new event: Expo")));
    EXPECT_FALSE(log.contains(QStringLiteral("Updated existing event")));
    EXPECT_EQ(log.first(QStringLiteral("Snapshot ingested")),
              QStringLiteral("Snapshot ingested for Expo: 3 new, 0 merged, 0 unchanged"));
    // The ingest saves by itself: nothing is left pending that a later save would have to write.
    EXPECT_FALSE(ctx->hasChanges());

    // From here on the objects are read from the reopened store, so the checks below see what was
    // written and not what was still in memory. The payload is a plain value and stays usable for
    // comparison.
    openStore();
    const auto events = ctx->fetch<Event>();
    ASSERT_EQ(events.size(), 1);
    Event* e = events.first();
    EXPECT_EQ(e->id(), p.event.id);
    EXPECT_EQ(e->createdAt(), at(-3600));
    // The event keeps the times the phone sent, not the time of the ingest.
    EXPECT_EQ(e->updatedAt(), at(-60));
    EXPECT_EQ(e->location(), O("Hall 7"));
    EXPECT_EQ(e->teamMemberDeviceIDs(), QStringList{ QStringLiteral("PHONE-1") });
    ASSERT_EQ(e->contacts().size(), 3);
    for (Contact* c : e->contacts()) {
        EXPECT_EQ(c->capturedBy(), O(sender));
        EXPECT_EQ(c->notes().size(), 2);
    }
    // Three contacts with two notes each give 6, so no note was dropped or stored twice.
    EXPECT_EQ(ctx->fetch<ContactNote>().size(), 6);
    ASSERT_EQ(e->opportunities().size(), 1);
    EXPECT_EQ(e->opportunities().first()->id(), deal.id);
}

TEST_F(SnapshotIngesterTest, StoredEventIsUpdatedAndItsContactsMergedOrLeftUnchanged)
{
    Event* event = makeEvent(QStringLiteral("Old name"));
    const QUuid eventID = event->id();
    Contact* anna = makeContact(event, QStringLiteral("Anna"), QStringLiteral("Smith"), QStringLiteral("Acme"));
    Contact* bo = makeContact(event, QStringLiteral("Bo"), QStringLiteral("Berg"), QStringLiteral("Beta"));
    // The address is the only thing that ties this contact to the incoming "Robert Berg", whose
    // first name differs.
    bo->setEmail(QStringLiteral("bo@beta.com"));
    save();

    EventSnapshotPayload p = snapshot(eventID);
    // Differs from the stored Anna only in letter case, so it has to match by name and company.
    // The title is what she lacks, which makes this one count as merged.
    ContactSyncModel annaIn = wireContact(QStringLiteral("anna"), QStringLiteral("SMITH"), QStringLiteral("acme"));
    annaIn.title = QStringLiteral("CEO");
    ContactSyncModel boIn = wireContact(QStringLiteral("Robert"), QStringLiteral("Berg"), QStringLiteral("Beta"));
    // Matches the stored address apart from case and brings nothing that changes the contact, so
    // it counts as unchanged and not as merged.
    boIn.email = QStringLiteral("BO@beta.com");
    p.contacts = { annaIn, boIn, wireContact(QStringLiteral("Cy"), QString(), QString()) };

    LogCatcher log;
    ingester().ingest(p, ctx);
    EXPECT_TRUE(log.contains(QStringLiteral("Updated existing event: Expo")));
    EXPECT_FALSE(log.contains(QStringLiteral("Created new event")));
    EXPECT_EQ(log.first(QStringLiteral("Snapshot ingested")),
              QStringLiteral("Snapshot ingested for Expo: 1 new, 1 merged, 1 unchanged"));
    // Compares pointers: the event object held since before the ingest is the one updated, and no
    // second event was made beside it.
    EXPECT_EQ(ctx->fetch<Event>(), QList<Event*>{ event });
    EXPECT_EQ(event->name(), QStringLiteral("Expo"));
    EXPECT_EQ(anna->title(), O("CEO"));
    EXPECT_EQ(anna->syncCount(), 2);
    // A match that changes nothing is still counted as a sync: Bo reaches 2 just as the merged
    // Anna does.
    EXPECT_EQ(bo->syncCount(), 2);
    // Two stored contacts plus the one new arrival, Cy.
    EXPECT_EQ(event->contacts().size(), 3);
}

TEST_F(SnapshotIngesterTest, OnlyContactsStoredBeforeTheSnapshotAreCandidates)
{
    Event* event = makeEvent();
    Contact* anna = makeContact(event, QStringLiteral("Anna"), QStringLiteral("Smith"), QStringLiteral("Acme"));
    save();

    EventSnapshotPayload p = snapshot(event->id());
    // Two new people who share an e-mail: both created, not merged together.
    ContactSyncModel x = wireContact(QStringLiteral("Xi"), QString(), QString());
    // The two addresses differ only in case, so they would match if contacts created by this same
    // snapshot were candidates. Neither is stored beforehand, so both are created.
    x.email = QStringLiteral("shared@x.com");
    ContactSyncModel y = wireContact(QStringLiteral("Yu"), QString(), QString());
    y.email = QStringLiteral("SHARED@x.com");
    // Anna arrives by name with her e-mail, then again under another name
    // with that e-mail: the second finds her by the address the first added.
    ContactSyncModel annaByName = wireContact();
    annaByName.email = QStringLiteral("anna@acme.com");
    ContactSyncModel annaByEmail = wireContact(QStringLiteral("A."), QStringLiteral("S."), QStringLiteral("ACME SA"));
    annaByEmail.email = QStringLiteral("Anna@Acme.com");
    annaByEmail.phone = QStringLiteral("+33 1");
    // The order matters for Anna: her address has to be merged in before the entry that can be
    // matched by nothing else. With the last two swapped, "A. S." would find no stored address to
    // match.
    p.contacts = { x, y, annaByName, annaByEmail };

    LogCatcher log;
    ingester().ingest(p, ctx);
    EXPECT_EQ(log.first(QStringLiteral("Snapshot ingested")),
              QStringLiteral("Snapshot ingested for Expo: 2 new, 2 merged, 0 unchanged"));
    // Four entries arrive, but two of them land on the stored Anna: 1 stored + 2 new = 3.
    EXPECT_EQ(event->contacts().size(), 3);
    EXPECT_EQ(anna->email(), O("anna@acme.com"));
    EXPECT_EQ(anna->phone(), O("+33 1"));
    // Both matches count separately: the count starts at 1 and goes up once for each of the two
    // entries that found her.
    EXPECT_EQ(anna->syncCount(), 3);
}

TEST_F(SnapshotIngesterTest, OpportunitiesOfNewContactsNeverDuplicateOrOverwriteStoredOnes)
{
    Event* event = makeEvent();
    Opportunity* stored = makeOpportunity(event, QStringLiteral("Acme"), 0);
    save();

    EventSnapshotPayload p = snapshot(event->id());
    auto known = wireOpportunity(QStringLiteral("Acme"), 500);
    // Takes the stored opportunity's id but carries another stage, so an ingest that overwrote by
    // id would show in the checks below.
    known.id = stored->id();
    known.stage = QStringLiteral("Committed");
    const auto fresh = wireOpportunity(QStringLiteral("Acme"));
    ContactSyncModel a = wireContact(QStringLiteral("Anna"));
    a.opportunities = { known, fresh };
    ContactSyncModel b = wireContact(QStringLiteral("Bo"));
    // The same two opportunities in the opposite order, so the outcome cannot depend on which one
    // is met first.
    b.opportunities = { fresh, known };
    p.contacts = { a, b };

    ingester().ingest(p, ctx);
    // The four mentions add a single row: the known one is stored already, and the fresh one is
    // added once for the two contacts, making 1 + 1 = 2.
    EXPECT_EQ(event->opportunities().size(), 2);
    // The stored stage wins over the incoming "Committed": for an id already stored, the copy
    // carried by a new contact is ignored.
    EXPECT_EQ(stored->stage(), QStringLiteral("Exploring"));
    EXPECT_EQ(stored->updatedAt(), at(0));
}

TEST_F(SnapshotIngesterTest, SenderNameComesFromTheStoredBondOrIsIPhone)
{
    Event* event = makeEvent();
    save();
    EventSnapshotPayload p = snapshot(event->id());
    ContactSyncModel c = wireContact();
    c.status = QStringLiteral("met");
    p.contacts = { c };

    // Checked before a bond is saved, since the fallback name is given only when there is none.
    EXPECT_EQ(SnapshotIngester::storedSenderName(), QStringLiteral("iPhone"));
    SnapshotIngester().ingest(p, ctx);
    ASSERT_EQ(event->contacts().size(), 1);
    EXPECT_EQ(event->contacts().first()->capturedBy(), O("iPhone"));
    // Status "met" is what puts the sender in this list; capturedBy is set for a new contact
    // whatever its status.
    EXPECT_EQ(event->contacts().first()->alsoMetBy(), QStringList{ QStringLiteral("iPhone") });

    PairingBond bond{ QStringLiteral("PHONE-UUID"), QStringLiteral("Kim's iPhone"),
                      QString::fromLatin1(QByteArray(32, 'k').toBase64()), at(0) };
    ASSERT_TRUE(bond.save());
    // Has to be another person: the first contact would be matched and merged, and capturedBy is
    // checked here on a newly created one. The event is found again by its id.
    p.contacts = { wireContact(QStringLiteral("Bo"), QStringLiteral("Berg"), QStringLiteral("Beta")) };
    SnapshotIngester().ingest(p, ctx);
    ASSERT_EQ(event->contacts().size(), 2);
    EXPECT_EQ(event->contacts().last()->capturedBy(), O("Kim's iPhone"));
}

TEST_F(SnapshotIngesterTest, PipelineStagesAreTakenOverSortedWhenTheSnapshotCarriesAny)
{
    struct Case {
        const char* name;
        // Two ways of carrying no stages: nullopt when the snapshot has no such member, an empty
        // list when it has one without entries. Both leave the stages in use alone.
        std::optional<QList<PipelineStageSyncModel>> stages;
        QStringList expected;
        bool logged;
    };
    // Read before the first ingest, as the expected result of the cases that must change nothing.
    const QStringList defaults = stageNames(*pipeline);
    // The case that replaces the stages comes last, because the pipeline is not reset between
    // cases and the first two expect the defaults. In that case A (0) moves to the front, while B
    // and C share order 2 and keep the order they arrived in.
    const Case cases[] = {
        { "absent", std::nullopt, defaults, false },
        { "empty", QList<PipelineStageSyncModel>{}, defaults, false },
        { "stable sort by order", stages({ { "B", 2 }, { "A", 0 }, { "C", 2 } }),
          { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new event id for each case, so every round takes the path that creates an event, and
        // with no contacts the counts line stays at zero.
        EventSnapshotPayload p = snapshot();
        p.pipelineStages = c.stages;
        LogCatcher log;
        ingester().ingest(p, ctx);
        EXPECT_EQ(stageNames(*pipeline), c.expected);
        EXPECT_EQ(log.contains(QStringLiteral("Applied 3 pipeline stages from snapshot")), c.logged);
        EXPECT_EQ(log.first(QStringLiteral("Snapshot ingested")),
                  QStringLiteral("Snapshot ingested for Expo: 0 new, 0 merged, 0 unchanged"));
    }
    // Persisted: a fresh manager over the same settings reads them back.
    PipelineManager reread(settings.get());
    // The new manager shares nothing with the first but the settings, so the names can only have
    // come from there.
    EXPECT_EQ(stageNames(reread), (QStringList{ QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") }));
}

TEST_F(SnapshotIngesterTest, AFailedSaveIsLoggedAndTakesTheWholeSnapshotBack)
{
    EventSnapshotPayload p = snapshot();
    p.contacts = { wireContact() };
    // A snapshot with stages as well as contacts, so that both the store and the pipeline have
    // something to take back when the save fails.
    p.pipelineStages = stages({ { "Only", 0 } });
    const QStringList stagesBefore = stageNames(*pipeline);

    // Another connection holds the write lock, so the save cannot commit.
    QString error;
    auto blocker = StoreFile::open(storePath(), modelTypes(), &error);
    ASSERT_TRUE(blocker) << error.toStdString();
    // Beginning a transaction on the second connection takes the write lock and keeps it until the
    // rollback after the ingest.
    ASSERT_TRUE(blocker->begin(&error));
    LogCatcher log;
    EXPECT_FALSE(ingester().ingest(p, ctx, &error));
    // Lets go of the lock, without which the retry at the end of the test could not commit either.
    blocker->rollback();
    blocker.reset();

    EXPECT_TRUE(log.contains(QStringLiteral("Failed to save snapshot: ")));
    EXPECT_FALSE(log.contains(QStringLiteral("Snapshot ingested")));
    // Nothing of it waits for a later save, its stages included: the store
    // is as before, and the same snapshot applies whole when asked again.
    EXPECT_EQ(stageNames(*pipeline), stagesBefore);
    EXPECT_FALSE(ctx->hasChanges());
    EXPECT_TRUE(ctx->fetch<Event>().isEmpty());
    EXPECT_TRUE(ctx->fetch<Contact>().isEmpty());
    ASSERT_TRUE(ingester().ingest(p, ctx, &error)) << error.toStdString();
    // One contact and not two: the failed attempt left nothing behind that the retry could double.
    EXPECT_EQ(ctx->fetch<Contact>().size(), 1);
    EXPECT_EQ(stageNames(*pipeline), QStringList{ QStringLiteral("Only") });
}

// The bytes a phone sends: decoded by the shared decoder, ingested into the
// store file, and still there after the store is opened again.
TEST_F(SnapshotIngesterTest, PhoneSnapshotBytesIngestAndSurviveAReopen)
{
    // Mixes the shapes the decoder has to accept: ids in either letter case, an explicit null, a
    // key the model does not know, and optional members left out.
    const QByteArray json = R"({
      "event": {"id": "6b1f3c2e-0d4a-4c55-9a63-0f2b8e9d7a10", "name": "Trade Fair", "createdAt": "2025-01-01T00:00:00Z",
                "updatedAt": "2025-02-01T08:00:00Z", "isAdminDevice": false, "teamMemberDeviceIDs": [],
                "isArchived": false, "location": null, "newerKey": 1},
      "contacts": [
        {"id": "0C2A4E6F-1B3D-4F5A-8C7E-9D1B2A3C4E5F", "syncID": "1D3B5F70-2C4E-4A6B-9D8F-0E2C3B4D5F60",
         "firstName": "Ada", "lastName": "Lovelace", "company": "Acme", "email": "ada@acme.com",
         "source": "scanned", "status": "met", "metAt": "2025-03-14T09:30:00Z", "interactionRating": 4,
         "isTarget": true, "isFavorite": false, "actionPlanEditedByUser": false, "alsoMetBy": ["Kim"],
         "notes": [{"id": "2E4C6081-3D5F-4B7C-8E90-1F3D4C5E6071", "syncID": "3F5D7192-4E60-4C8D-9FA1-204E5D6F7182",
                    "createdAt": "2025-03-14T09:31:00Z", "noteType": "voice", "audioFileName": "n.m4a",
                    "authorName": "Kim"}],
         "opportunities": [{"id": "40607E8F-5F71-4D9E-A0B2-315F6E708293", "createdAt": "2025-03-14T09:00:00Z",
                            "updatedAt": "2025-03-14T10:00:00Z", "title": "Pilot", "companyName": "Acme",
                            "value": 12000, "currency": "EUR", "stage": "Interested", "timeline": "Next year",
                            "nextStep": "", "suggestedByAI": false}],
         "captureFileNames": ["card.jpg"]}
      ],
      "pipelineStages": [{"id": "51718F90-6082-4EAF-B1C3-42607F8193A4", "name": "Qualified", "sortOrder": 1}]
    })";
    QString error;
    const auto payload = syncDecode<EventSnapshotPayload>(json, &error);
    ASSERT_TRUE(payload.has_value()) << error.toStdString();

    ingester().ingest(*payload, ctx);
    openStore();

    const auto events = ctx->fetch<Event>();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.first()->id(), QUuid::fromString(QStringLiteral("6b1f3c2e-0d4a-4c55-9a63-0f2b8e9d7a10")));
    // The null in the JSON arrives as no value, not as an empty string, and stays so through the
    // store.
    EXPECT_EQ(events.first()->location(), std::nullopt);
    ASSERT_EQ(events.first()->contacts().size(), 1);
    Contact* ada = events.first()->contacts().first();
    EXPECT_EQ(ada->fullName(), QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(ada->statusValue(), Contact::MeetingStatus::met);
    EXPECT_EQ(ada->interactionRating(), 4);
    // The names from the wire come first, and the sender is added after them because the status is
    // "met".
    EXPECT_EQ(ada->alsoMetBy(), (QStringList{ QStringLiteral("Kim"), sender }));
    ASSERT_EQ(ada->notes().size(), 1);
    EXPECT_EQ(ada->notes().first()->noteTypeValue(), ContactNote::NoteType::voice);
    // The note's authorName is kept as its creator, and the sender's name does not replace it.
    EXPECT_EQ(ada->notes().first()->createdByName(), O("Kim"));
    ASSERT_EQ(events.first()->opportunities().size(), 1);
    Opportunity* pilot = events.first()->opportunities().first();
    EXPECT_EQ(pilot->value(), 12000.0);
    EXPECT_EQ(pilot->timelineValue(), OpportunityTimeline::nextYear);
    EXPECT_EQ(stageNames(*pipeline), QStringList{ QStringLiteral("Qualified") });

    // The same snapshot again merges into what is stored and adds nothing.
    LogCatcher log;
    // Runs against the reopened store, so the match is made with rows read back from the file.
    // Sending identical data must count as unchanged and leave the notes and opportunities at one
    // each.
    ingester().ingest(*payload, ctx);
    EXPECT_EQ(log.first(QStringLiteral("Snapshot ingested")),
              QStringLiteral("Snapshot ingested for Trade Fair: 0 new, 0 merged, 1 unchanged"));
    EXPECT_EQ(ctx->fetch<ContactNote>().size(), 1);
    EXPECT_EQ(ctx->fetch<Opportunity>().size(), 1);
}

} // namespace

TEST_F(SnapshotIngesterTest, ASnapshotIsReportedAppliedOnlyOnceItIsStoredBehindRowsWrittenApart)
{
    // Another import's rows are being written apart: the snapshot waits for
    // them, not waited for (the writer is not finished by it), is applied
    // once they are written, and is reported applied only once stored; one
    // whose save then fails is reported as a failure and taken back whole.
    enum class End { stored, saveFails };
    for (const End end : { End::stored, End::saveFails }) {
        SCOPED_TRACE(end == End::stored ? "stored" : "the save fails");
        // Held keeps the writer from going ahead until release() is called, so the checks in
        // between see a pending write however fast the machine is.
        auto writer = std::make_unique<BackgroundInsert>(ctx, eventMadeApart(20), BackgroundInsert::Start::Held);
        ASSERT_TRUE(ctx->isWritingApart());
        EventSnapshotPayload p = snapshot();
        p.contacts = { wireContact(QStringLiteral("Anna"), QStringLiteral("Smith"), QStringLiteral("Acme")) };
        LogCatcher log;
        // Empty until the callback has run, which tells "not answered yet" apart from an answer of
        // false.
        std::optional<bool> told;
        QString toldError;
        QString toldName;
        QObject receiver;
        // The ingester is a temporary, gone when this statement ends, while the callback comes
        // much later. The waiting work therefore has to carry what it needs itself.
        ingester().ingest(p, ctx, &receiver,
                          [&](const EventSnapshotPayload& applied, bool saved, const QString& error, int,
                              StoreCondition, const QStringList&) {
                              told = saved;
                              toldError = error;
                              toldName = applied.event.name;
                          });
        EXPECT_FALSE(told.has_value());
        EXPECT_EQ(writer->outcome(), BackgroundInsert::Outcome::Pending);
        EXPECT_FALSE(ctx->hasChanges());
        EXPECT_FALSE(log.contains(QStringLiteral("Snapshot ingested")));
        // The answer at once says it is not applied yet.
        QString error;
        // This overload has no callback to answer through, so while rows are written apart it can
        // only return false with an error text.
        EXPECT_FALSE(ingester().ingest(p, ctx, &error));
        EXPECT_FALSE(error.isEmpty());

        // The writer's owner finishes it; another connection may then hold
        // the write lock before the snapshot is saved.
        std::unique_ptr<StoreFile> blocker;
        // Connected before release() so that the signal cannot be missed. The writer is also the
        // context object, so the connection ends with it.
        QObject::connect(writer.get(), &BackgroundInsert::written, writer.get(), [&] {
            // Finishing comes before the lock is taken: the writer's own rows must be stored in
            // both rounds, and only the snapshot's save may fail.
            writer->finish();
            if (end != End::saveFails) return;
            blocker = StoreFile::open(storePath(), modelTypes(), &error);
            // A failed assertion here leaves only the lambda, not the test. The lock is held from
            // this point until the rollback below.
            ASSERT_TRUE(blocker && blocker->begin(&error)) << error.toStdString();
        });
        writer->release();
        ASSERT_TRUE(waitUntil([&] { return told.has_value(); }, 20000));
        EXPECT_EQ(toldName, p.event.name);
        EXPECT_EQ(writer->outcome(), BackgroundInsert::Outcome::Stored);
        if (end == End::stored) {
            EXPECT_TRUE(*told) << toldError.toStdString();
            EXPECT_TRUE(log.contains(QStringLiteral("Snapshot ingested for Expo: 1 new")));
            // A separate container on the same file sees only what was committed, so finding the
            // event there proves that "saved" was not reported early.
            auto other = makeContainer(storePath(), &error);
            ASSERT_TRUE(other) << error.toStdString();
            EXPECT_TRUE(other->mainContext()->find<Event>(p.event.id));
        } else {
            EXPECT_FALSE(*told);
            EXPECT_FALSE(toldError.isEmpty());
            EXPECT_TRUE(log.contains(QStringLiteral("Failed to save snapshot: ")));
            EXPECT_FALSE(log.contains(QStringLiteral("Snapshot ingested")));
            blocker->rollback();
            blocker.reset();
            EXPECT_FALSE(ctx->find<Event>(p.event.id));
        }
        // The snapshot asked again while the writer wrote ran after it, told
        // to no one; nothing of either waits for a later save.
        EXPECT_FALSE(ctx->hasChanges());
        // Destroys the writer, and its connection with it, before the locals its slot captured by
        // reference go out of scope.
        writer.reset();
    }
}

TEST_F(SnapshotIngesterTest, AnImportNotStoredAsTheRunEndsIsLoggedNamingItsEvent)
{
    // A contact of the snapshot is stored already: the write finds it and
    // stores nothing. At the end of the run no owner hears it; the end's save
    // logs it by the event's name.
    EventSnapshotPayload p = snapshot();
    p.event.name = QStringLiteral("Trade Fair");
    p.contacts = { wireContact(QStringLiteral("Anna"), QStringLiteral("Smith"), QStringLiteral("Acme")) };
    Contact* anna = makeContact(makeEvent(QStringLiteral("Other")), QStringLiteral("Anna"), QStringLiteral("Smith"),
                                QStringLiteral("Acme"));
    // The clash is made by id: the contact is stored under the event "Other", while the snapshot
    // brings the same id for its own event. It must be saved first, so that the write finds it in
    // the file.
    p.contacts.first().id = anna->id();
    save();
    std::unique_ptr<NewEventBuild> build =
        ingester().beginNewEvent(std::make_shared<const EventSnapshotPayload>(p), ctx);
    ASSERT_TRUE(build);
    // Starts the write and leaves it: nothing in the test finishes it, so the save below is what
    // has to deal with the writer.
    ingester().write(*build, ctx);

    LogRecorder log; // the store's category
    QString error;
    // Succeeds although the import was not stored. The import's failure shows in the writer's
    // outcome and in the log, not in this result.
    EXPECT_TRUE(ctx->saveWaitingForWriters(&error)) << error.toStdString();
    EXPECT_EQ(build->writer()->outcome(), BackgroundInsert::Outcome::Conflict);
    EXPECT_TRUE(log.mentions(QStringLiteral("Writing the imported event \"Trade Fair\" was not finished as the run "
                                            "ended; none of it is stored: ")))
        << log.texts().join('\n').toStdString();
}
