// Event import end to end: the phone answers snapshot requests over the
// loopback link and the events land in a real store file; imports that cannot
// complete still come to an end; full sync and the journal drain.
#include "model/CaptureMedia.h"
#include "model/ContactNote.h"
#include "model/Opportunity.h"
#include "peer/DeltaContactPayload.h"
#include "peer/DeltaJournal.h"
#include "peer/DeltaNotePayload.h"
#include "peer/EventListResponsePayload.h"
#include "peer/SyncJson.h"
#include "platform/peerlink/PeerLinkFrame.h"
#include "platform/UuidText.h"
#include "platform/store/BackgroundInsert.h"
#include "platform/store/StoreFile.h"
#include "sync/SyncServiceHarness.h"
#include "sync/SyncServiceInternal.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QScopeGuard>
#include <QThread>
#include <functional>
#include <sqlite3.h>

namespace qm::test {
namespace {

// Shared ground for the import tests, in which the service plays the Mac and the harness plays the
// phone at the other end of the link. Most tests take the same path: importEvents sends the
// requests, phoneReceives takes them off the link, phoneSends answers, and the test waits on the
// pending count or the applying flag. A restart then makes the last checks read what the store
// file holds and not what was left in memory.
class SyncServiceImportTest : public SyncServiceTestBase {
protected:
    // A payload that does not decode gives a null id, which then differs from the id the caller
    // expects, so the failure shows there. The type check is an EXPECT because an ASSERT cannot be
    // used in a function that returns a value.
    QUuid requestedEventID(const SyncEnvelope& env)
    {
        EXPECT_EQ(env.type, SyncMessageType::eventSnapshotRequest);
        const auto p = env.decodePayload<EventSnapshotRequestPayload>();
        return p ? p->eventID : QUuid();
    }
    // Runs the main loop one turn at a time until the condition holds, so
    // that no state between two turns is missed.
    static bool turnsUntil(const std::function<bool()>& condition, int maxTurns = 50000)
    {
        // The condition is tested before the first turn, so a state already reached is reported
        // without running the loop again. With the default limit the sleeps alone add up to 50000
        // x 100 microseconds, so the helper gives up after five seconds at the earliest.
        for (int i = 0; i < maxTurns; ++i) {
            if (condition()) return true;
            QCoreApplication::processEvents();
            // The pause leaves time for work on other threads between two turns, and keeps the
            // loop from using up its turns at full speed.
            QThread::usleep(100);
        }
        return condition();
    }
    // Puts a file of that name in the event's photo folder, so that the service finds the image
    // present. The ASSERT leaves this helper alone, not the test that called it. The file is
    // closed when the helper returns, before any snapshot is sent.
    void touchPhoto(const QUuid& eventID, const QString& name)
    {
        QDir().mkpath(eventPhotosDirectory(eventID));
        QFile f(QDir(eventPhotosDirectory(eventID)).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("jpeg");
    }
};

TEST_F(SyncServiceImportTest, TwoEventsArriveInTheStoreWithTheirContacts)
{
    const EventSyncModel berlin = wireEvent(QStringLiteral("Berlin Expo"));
    const EventSyncModel lisbon = wireEvent(QStringLiteral("Lisbon Summit"));
    eventsWithMedia << berlin.id << lisbon.id;

    // Ann has two capture images and one of them is put on disk below, Bob has none and Cy has
    // one. Two media requests are therefore expected from three contacts: card-ann.jpg and
    // card-cy.jpg.
    ContactSyncModel ann = metWireContact("Ann", "Lee", "Acme", { "card-ann.jpg", "badge-ann.jpg" });
    ann.notes = { datedWireNote("Wants a pilot", 3), datedWireNote("Budget in Q3", 4) };
    ann.opportunities = { wireOpportunity("Fleet pilot", "Acme") };
    const ContactSyncModel bob = metWireContact("Bob", "Ng", "Initech");
    const ContactSyncModel cy = metWireContact("Cy", "Ro", "Globex", { "card-cy.jpg" });
    touchPhoto(berlin.id, QStringLiteral("badge-ann.jpg")); // already on this Mac

    service->importEvents({ berlin.id, lisbon.id });
    EXPECT_EQ(service->totalImportCount(), 2);
    EXPECT_EQ(service->pendingImportCount(), 2);
    // Both requests go out before any answer comes, in the order of the ids passed to
    // importEvents.
    const QList<SyncEnvelope> requests = phoneReceives(2);
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requestedEventID(requests[0]), berlin.id);
    EXPECT_EQ(requestedEventID(requests[1]), lisbon.id);

    // The second snapshot is held back until the first is counted, so that the halfway state, one
    // pending and one name imported, can be checked.
    phoneSends(SyncMessageType::eventSnapshot, EventSnapshotPayload{ berlin, { ann, bob }, std::nullopt });
    ASSERT_TRUE(eventually([&] { return service->pendingImportCount() == 1; }));
    EXPECT_EQ(service->importedEventNames(), QStringList{ "Berlin Expo" });
    phoneSends(SyncMessageType::eventSnapshot, EventSnapshotPayload{ lisbon, { cy }, std::nullopt });
    ASSERT_TRUE(eventually([&] { return service->pendingImportCount() == 0; }));
    EXPECT_EQ(service->importedEventNames(), (QStringList{ "Berlin Expo", "Lisbon Summit" }));
    EXPECT_TRUE(service->failedImportEventNames().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("Import batch complete: 2 events imported")));
    EXPECT_TRUE(service->eventSyncTimestamps().contains(berlin.id));
    EXPECT_TRUE(service->eventSyncTimestamps().contains(lisbon.id));

    // Only the capture images missing from each event's folder are asked for.
    const QList<SyncEnvelope> media = phoneReceives(2);
    QStringList asked;
    for (const SyncEnvelope& e : ofType(media, SyncMessageType::mediaRequest)) {
        const auto p = e.decodePayload<MediaRequestPayload>();
        ASSERT_TRUE(p);
        asked << p->fileName;
        // Any name other than card-ann.jpg is compared with Cy and Lisbon here. A name that should
        // not be asked for at all is caught by the list comparison after the loop.
        EXPECT_EQ(p->contactSyncID, p->fileName == "card-ann.jpg" ? ann.syncID : cy.syncID);
        EXPECT_EQ(p->eventID, p->fileName == "card-ann.jpg" ? berlin.id : lisbon.id);
    }
    EXPECT_EQ(asked, (QStringList{ "card-ann.jpg", "card-cy.jpg" }));

    // The store file holds it all after a restart.
    restart();
    const QList<Event*> events = all<Event>();
    ASSERT_EQ(events.size(), 2);
    const QList<Contact*> contacts = all<Contact>();
    ASSERT_EQ(contacts.size(), 3);
    // Ann is looked up by id, so the test does not depend on the order in which the store returns
    // its contacts.
    Contact* storedAnn = nullptr;
    for (Contact* c : contacts)
        if (c->id() == ann.id) storedAnn = c;
    ASSERT_TRUE(storedAnn);
    EXPECT_EQ(storedAnn->event()->name(), "Berlin Expo");
    EXPECT_EQ(storedAnn->notes().size(), 2);
    ASSERT_EQ(all<Opportunity>().size(), 1);
    EXPECT_EQ(all<Opportunity>().first()->title(), "Fleet pilot");
    // Sync times are not persisted.
    EXPECT_TRUE(service->eventSyncTimestamps().isEmpty());
}

TEST_F(SyncServiceImportTest, ANewEventIsBuiltInStepsAndJoinsTheStoreWhole)
{
    service->setImportStepMsec(0); // one contact per step
    const EventSyncModel expo = wireEvent(QStringLiteral("Expo"));
    QList<ContactSyncModel> contacts;
    for (int i = 0; i < 12; ++i) {
        ContactSyncModel c = metWireContact(QStringLiteral("P%1").arg(i), QStringLiteral("Q"), QStringLiteral("Acme"));
        c.notes = { datedWireNote(QStringLiteral("note %1").arg(i)) };
        // The indexes 0, 4 and 8 get an opportunity, which gives the three expected below. The
        // twelve notes made here and the one in the delta give the thirteen counted after the
        // restart.
        if (i % 4 == 0) c.opportunities = { wireOpportunity(QStringLiteral("Deal %1").arg(i), QStringLiteral("Acme")) };
        contacts << c;
    }
    service->importEvents({ expo.id });
    phoneReceives(1);
    phoneSends(SyncMessageType::eventSnapshot, EventSnapshotPayload{ expo, contacts, std::nullopt });
    // A delta right behind it, for one of its contacts: it waits for the event.
    DeltaNotePayload later{ expo.id, contacts[3].syncID, datedWireNote(QStringLiteral("after the snapshot")), QString() };
    phoneSends(SyncMessageType::deltaNote, later);

    // The turns are run singly here so that the loop below starts as soon as the build is seen,
    // while most of its steps are still to come.
    ASSERT_TRUE(turnsUntil([&] { return service->isApplyingSnapshot(); }));
    int turnsWhileBuilding = 0;
    while (service->isApplyingSnapshot()) {
        // Nothing of the event is seen, nor saved, until it is whole.
        ASSERT_FALSE(ctx->find<Event>(expo.id));
        ASSERT_EQ(ctx->fetchCount<Contact>(), 0);
        // The context has no unsaved changes either, so the half-built event is not sitting in it
        // where some other save could write it out.
        ASSERT_FALSE(ctx->hasChanges());
        QCoreApplication::processEvents();
        ++turnsWhileBuilding;
        // Ends the test with a failure, and not with a hang, if the applying flag never drops.
        ASSERT_LT(turnsWhileBuilding, 10000);
    }
    // Twelve contacts at one per step would take about twelve turns. The bound of six leaves room
    // for turns that run more than one step.
    EXPECT_GE(turnsWhileBuilding, 6); // the main loop ran between the steps
    // No turn is run between the end of the loop and these checks. The event must be whole and
    // saved by the time the applying flag is seen to drop.
    Event* event = ctx->find<Event>(expo.id);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->contacts().size(), 12);
    EXPECT_EQ(event->opportunities().size(), 3);
    EXPECT_FALSE(ctx->hasChanges());
    EXPECT_EQ(service->importedEventNames(), QStringList{ "Expo" });

    // Then the delta that waited.
    Contact* fourth = ctx->find<Contact>(contacts[3].id);
    ASSERT_TRUE(fourth);
    // This contact came with one note in the snapshot, so a second one can only be the note of the
    // delta. It is waited for because the delta is applied after the event, perhaps some turns
    // later.
    ASSERT_TRUE(eventually([&] { return fourth->notes().size() == 2; }));

    restart();
    EXPECT_EQ(all<Contact>().size(), 12);
    EXPECT_EQ(all<ContactNote>().size(), 13);
    EXPECT_EQ(all<Opportunity>().size(), 3);
}

// The service is destroyed while a snapshot is being built. The context is checked first, since it
// outlives the service, and then the store file is read again after a restart.
TEST_F(SyncServiceImportTest, AnEventBeingBuiltLeavesNothingWhenTheServiceEnds)
{
    service->setImportStepMsec(0);
    const EventSyncModel expo = wireEvent(QStringLiteral("Expo"));
    QList<ContactSyncModel> contacts;
    // Fifty contacts at one per step leave the build far from its end when the first turn that
    // shows it returns. With a few contacts it might be complete before the service is destroyed.
    for (int i = 0; i < 50; ++i) contacts << metWireContact(QStringLiteral("P%1").arg(i), QStringLiteral("Q"), QStringLiteral("Acme"));
    phoneSends(SyncMessageType::eventSnapshot, EventSnapshotPayload{ expo, contacts, std::nullopt });
    ASSERT_TRUE(turnsUntil([&] { return service->isApplyingSnapshot(); }));
    service.reset();
    EXPECT_FALSE(ctx->find<Event>(expo.id));
    EXPECT_FALSE(ctx->hasChanges());
    restart();
    EXPECT_TRUE(all<Event>().isEmpty());
    EXPECT_TRUE(all<Contact>().isEmpty());
}

// A large new event is written in steps, each stored whole on its own. A run
// that ends after the first leaves the event in part; the import is asked
// again at the next start, and its snapshot then completes the event, each
// of its records once.
TEST_F(SyncServiceImportTest, ANewEventThatARunEndsMidwayIsCompletedWhenItsSnapshotComesAgain)
{
    // The steps are set on the class and not on one writer, so they would carry over into later
    // tests. setSteps returns the values in force before, and the guard puts them back even when
    // an ASSERT leaves the test early.
    const BackgroundInsert::Steps before = BackgroundInsert::setSteps({ 0, 4, std::chrono::milliseconds(0) });
    const auto restore = qScopeGuard([&] { BackgroundInsert::setSteps(before); });
    const EventSyncModel expo = wireEvent(QStringLiteral("Expo"));
    QList<ContactSyncModel> contacts;
    for (int i = 0; i < 20; ++i) {
        ContactSyncModel c = metWireContact(QStringLiteral("P%1").arg(i), QStringLiteral("Q"), QStringLiteral("Acme"));
        c.notes = { datedWireNote(QStringLiteral("note %1").arg(i)) };
        contacts << c;
    }
    // The same payload is sent twice, so its contacts and notes have the same ids both times. That
    // is what lets the second arrival be matched with the records the first run stored.
    const EventSnapshotPayload snapshot{ expo, contacts, std::nullopt };
    service->importEvents({ expo.id });
    ASSERT_EQ(requestedEventID(phoneReceives(1).value(0)), expo.id);
    phoneSends(SyncMessageType::eventSnapshot, snapshot);

    // Its first step is stored and seen, the rest not yet: the run ends.
    ASSERT_TRUE(turnsUntil([&] { return ctx->fetchCount<Contact>() > 0; }));
    EXPECT_TRUE(service->isApplyingSnapshot());
    EXPECT_TRUE(ctx->find<Event>(expo.id));
    restart();
    const qint64 part = ctx->fetchCount<Contact>();
    // Both bounds matter. With no contact stored there would be nothing to complete, and with all
    // twenty the run would not have ended midway.
    EXPECT_GT(part, 0);
    EXPECT_LT(part, 20);

    // Asked again at the start; the phone sends it again.
    ASSERT_EQ(requestedEventID(phoneReceives(1).value(0)), expo.id);
    phoneSends(SyncMessageType::eventSnapshot, snapshot);
    // The count alone could reach twenty while the service is still at work, so the end of the
    // applying state is waited for as well. The log is printed if the wait fails.
    ASSERT_TRUE(eventually([&] { return ctx->fetchCount<Contact>() == 20 && !service->isApplyingSnapshot(); }))
        << log.texts().join('\n').toStdString();
    EXPECT_FALSE(service->lastSyncError());

    restart();
    ASSERT_EQ(all<Event>().size(), 1);
    EXPECT_EQ(all<Event>().first()->contacts().size(), 20);
    // Twenty and not twenty plus the part stored by the first run: the records already there were
    // matched and not added again. The notes are counted for the same reason.
    EXPECT_EQ(all<Contact>().size(), 20);
    EXPECT_EQ(all<ContactNote>().size(), 20);
}

TEST_F(SyncServiceImportTest, ANewEventThatTakesAStoredContactIsMergedAsAWhole)
{
    // A contact the phone moved from an event this Mac holds to a new one:
    // the new event cannot be written as new rows alone.
    Event* fair = addEvent(QStringLiteral("Fair"));
    Contact* ann = addContact(fair, QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("Acme"));
    save();
    // The id is copied now so that the check after the restart does not go through an object
    // fetched before it.
    const QUuid fairId = fair->id();
    ContactSyncModel movedAnn = metWireContact("Ann", "Lee", "Acme");
    // Taking over both ids makes this the contact the store already holds. With the ids
    // metWireContact gave it, Ann would be a new record and the import would not touch the other
    // event at all.
    movedAnn.id = ann->id();
    movedAnn.syncID = ann->syncID();
    const EventSyncModel expo = wireEvent(QStringLiteral("Expo"));
    service->importEvents({ expo.id });
    phoneReceives(1);
    phoneSends(SyncMessageType::eventSnapshot,
               EventSnapshotPayload{ expo, { metWireContact("Bob", "Ng", "Initech"), movedAnn }, std::nullopt });
    ASSERT_TRUE(eventually([&] { return service->pendingImportCount() == 0; }));
    EXPECT_EQ(service->importedEventNames(), QStringList{ "Expo" });

    restart();
    Event* stored = ctx->find<Event>(expo.id);
    ASSERT_TRUE(stored);
    QStringList names;
    for (Contact* c : stored->contacts()) names << c->firstName();
    // Sorted because the order of an event's contacts is not what is tested here.
    names.sort();
    EXPECT_EQ(names, QStringList({ QStringLiteral("Ann"), QStringLiteral("Bob") }));
    // Two contacts in the whole store show that Ann was moved. A third would mean she had been
    // copied into the new event and left in the old one too.
    EXPECT_EQ(all<Contact>().size(), 2);
    EXPECT_TRUE(ctx->find<Event>(fairId)->contacts().isEmpty());
}

TEST_F(SyncServiceImportTest, ASnapshotArrivingWhileANewEventIsWrittenWaitsForIt)
{
    // The same new event twice, the second with one contact more: the second
    // is merged into the first once that is in the store, never beside it.
    const EventSyncModel expo = wireEvent(QStringLiteral("Expo"));
    QList<ContactSyncModel> contacts;
    for (int i = 0; i < 400; ++i) {
        ContactSyncModel c = metWireContact(QStringLiteral("P%1").arg(i), QStringLiteral("Q"), QStringLiteral("Acme"));
        c.notes = { datedWireNote(QStringLiteral("note %1").arg(i)) };
        contacts << c;
    }
    service->importEvents({ expo.id });
    phoneReceives(1);
    phoneSends(SyncMessageType::eventSnapshot, EventSnapshotPayload{ expo, contacts, std::nullopt });
    // The copy keeps the ids of all 400 contacts, so the second snapshot differs from the first by
    // the one contact added here.
    QList<ContactSyncModel> more = contacts;
    more << metWireContact(QStringLiteral("Late"), QStringLiteral("Q"), QStringLiteral("Acme"));
    phoneSends(SyncMessageType::eventSnapshot, EventSnapshotPayload{ expo, more, std::nullopt });
    // The log line accounts for all 401 contacts of the second snapshot: Late is new and the other
    // 400 match what the first one stored. It can read so only if the first event was complete in
    // the store when the second was compared with it.
    ASSERT_TRUE(eventually([&] { return log.mentions(QStringLiteral("1 new, 0 merged, 400 unchanged")); }, 15000));
    EXPECT_FALSE(service->isApplyingSnapshot());
    // The name is listed once although two snapshots arrived, because the first one already ended
    // the import of that event.
    EXPECT_EQ(service->importedEventNames(), QStringList{ "Expo" });

    restart();
    ASSERT_EQ(all<Event>().size(), 1);
    EXPECT_EQ(all<Event>().first()->contacts().size(), 401);
    EXPECT_EQ(all<Contact>().size(), 401);
    // Late carries no note, so the number of notes stays at 400 while the contacts grow to 401.
    EXPECT_EQ(all<ContactNote>().size(), 400);
}

TEST_F(SyncServiceImportTest, ANewEventThatRepeatsARecordImportsItOnceWithItsLaterValues)
{
    // The phone may name one record twice in a snapshot (a later edit of the
    // first entry, or every contact of a company carrying its opportunity).
    // The new event is imported whole, each record once, as a save of the
    // context merges repeated unique values: the later entry's values win.
    const ContactSyncModel::NoteSyncModel metNote = datedWireNote(QStringLiteral("Met at booth"));
    // The copy keeps the note's id, so this is the same record with a later text and not a second
    // note.
    ContactSyncModel::NoteSyncModel metNoteEdited = metNote;
    metNoteEdited.textContent = QStringLiteral("Met at booth 7");
    const ContactSyncModel::OpportunitySyncModel pilot = wireOpportunity(QStringLiteral("Pilot"), QStringLiteral("Acme"));

    ContactSyncModel ann = metWireContact("Ann", "Lee", "Acme");
    ann.notes = { metNote };
    // The same contact again, by id, with a title and a longer list of notes. Its first note is
    // the edited one, so two notes are expected in the end and not three.
    ContactSyncModel annLater = ann;
    annLater.title = QStringLiteral("CTO");
    annLater.notes = { metNoteEdited, datedWireNote(QStringLiteral("Wants a pilot")) };
    // One note under two contacts (within one contact the first is kept).
    ContactSyncModel cy = metWireContact("Cy", "Ro", "Globex"), dan = metWireContact("Dan", "Ro", "Globex");
    cy.notes = { metNote };
    // Dan comes after Cy in the snapshot, so his entry decides both the text of the note and the
    // contact it belongs to.
    dan.notes = { metNoteEdited };
    ContactSyncModel dee = metWireContact("Dee", "Fox", "Acme"), eve = metWireContact("Eve", "Fox", "Acme");
    dee.opportunities = eve.opportunities = { pilot };

    struct Case {
        // The counts are those of the stored event, and check looks at what differs from case to
        // case. An ASSERT inside check leaves just that function, so the removal at the end of the
        // round still runs.
        const char* name;
        QList<ContactSyncModel> contacts;
        int expectedContacts, expectedNotes, expectedOpportunities;
        std::function<void()> check;
    };
    const std::vector<Case> cases{
        { "a contact twice", { ann, metWireContact("Bob", "Ng", "Initech"), annLater }, 2, 2, 0,
          [&] {
              Contact* stored = ctx->find<Contact>(ann.id);
              ASSERT_TRUE(stored);
              EXPECT_EQ(stored->title(), QStringLiteral("CTO"));
              QStringList texts;
              for (ContactNote* n : stored->notes()) texts << n->textContent().value_or(QString());
              texts.sort();
              EXPECT_EQ(texts, QStringList({ QStringLiteral("Met at booth 7"), QStringLiteral("Wants a pilot") }));
          } },
        { "a note twice", { cy, dan }, 2, 1, 0,
          [&] {
              ContactNote* note = ctx->find<ContactNote>(metNote.id);
              ASSERT_TRUE(note);
              EXPECT_EQ(note->textContent(), QStringLiteral("Met at booth 7"));
              ASSERT_TRUE(note->contact());
              EXPECT_EQ(note->contact()->id(), dan.id);
          } },
        { "an opportunity on two contacts", { dee, eve }, 2, 0, 1, [] {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EventSyncModel event = wireEvent(QString::fromLatin1(c.name));
        service->importEvents({ event.id });
        phoneReceives(1);
        phoneSends(SyncMessageType::eventSnapshot, EventSnapshotPayload{ event, c.contacts, std::nullopt });
        ASSERT_TRUE(eventually([&] { return service->pendingImportCount() == 0; }, 15000));
        // The list holds this round's event alone although the service is the same for all cases,
        // so importEvents must start a new batch once the one before it has ended.
        EXPECT_EQ(service->importedEventNames(), QStringList{ event.name });
        EXPECT_TRUE(service->failedImportEventNames().isEmpty());
        Event* stored = ctx->find<Event>(event.id);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->contacts().size(), c.expectedContacts);
        // The notes are counted through the contacts, so a note that hung on two of them would be
        // counted twice and miss the expected number.
        qsizetype notes = 0;
        for (Contact* contact : stored->contacts()) notes += contact->notes().size();
        EXPECT_EQ(notes, c.expectedNotes);
        EXPECT_EQ(stored->opportunities().size(), c.expectedOpportunities);
        c.check();
        // The contacts of a later case are new records again.
        for (Contact* contact : stored->contacts()) ctx->remove(contact);
        save();
    }
}

TEST_F(SyncServiceImportTest, AWriterIsDeletedOnlyAfterItsWrittenSignalIsHandled)
{
    // Every slot of the writer's written() runs, whichever finishes the
    // import; the writer goes afterwards.
    QList<ContactSyncModel> contacts;
    // The large number of contacts keeps the writer open long enough for the test to find it among
    // the open inserts before it has finished.
    for (int i = 0; i < 2000; ++i) contacts << metWireContact(QStringLiteral("P%1").arg(i), QStringLiteral("Q"), QStringLiteral("Acme"));
    const EventSyncModel expo = wireEvent(QStringLiteral("Expo"));
    service->importEvents({ expo.id });
    phoneReceives(1);
    phoneSends(SyncMessageType::eventSnapshot, EventSnapshotPayload{ expo, contacts, std::nullopt });
    ASSERT_TRUE(turnsUntil([&] { return !ctx->openInserts().empty(); }));
    // A QPointer turns null when the object it watches is deleted, so the test can follow the
    // writer's life without owning it or touching freed memory.
    QPointer<BackgroundInsert> writer = ctx->openInserts().front();
    bool laterSlotRan = false;
    // Qt runs slots in the order they were connected, so this one comes after those that were
    // there when the test found the writer. The flag stays false if the slot is never reached, or
    // if the writer is already gone when it runs.
    QObject::connect(writer, &BackgroundInsert::written, [&] { laterSlotRan = !writer.isNull(); });
    ASSERT_TRUE(eventually([&] { return service->pendingImportCount() == 0; }));
    EXPECT_TRUE(laterSlotRan);
    EXPECT_EQ(service->importedEventNames(), QStringList{ "Expo" });
    // The deletion may come some turns after the import has ended, so it is waited for and not
    // checked at once.
    ASSERT_TRUE(eventually([&] { return writer.isNull(); }));
}

TEST_F(SyncServiceImportTest, ASnapshotOverTheLinksSizeLimitIsTooLargeToImport)
{
    // With the default deadline the import cannot run out of time within the five seconds waited
    // below, so its end must come from the closed link.
    service->setImportTimeoutMsec(SyncService::defaultImportTimeoutMsec);
    const EventSyncModel fair = wireEvent(QStringLiteral("Trade Fair"));
    // The phone offers the event first so that the service knows its name. The snapshot is never
    // read, so the error text could not take the name from there.
    phoneSends(SyncMessageType::eventListResponse,
               EventListResponsePayload{ { EventListItem{ fair.id, fair.name, {}, {}, {}, 1 } } });
    ASSERT_TRUE(eventually([&] { return service->availableEvents().size() == 1; }));
    service->importEvents({ fair.id });
    phoneReceives(1);
    // The header of an 80 MiB frame: the link closes at once, unread.
    phone->sendRaw(peerlink::encodeFrameHeader(peerlink::FrameKind::data, 80ll * 1024 * 1024) + QByteArray(100, '{'));
    ASSERT_TRUE(eventually([&] { return service->pendingImportCount() == 0; }, 5000));
    EXPECT_EQ(service->failedImportEventNames(), QStringList{ "Trade Fair" });
    ASSERT_TRUE(service->lastSyncError());
    // The 80 MB can only come from the frame header, which announces 83886080 bytes, or 80 x 1024
    // x 1024. No more than 100 bytes of the frame itself were sent.
    EXPECT_EQ(*service->lastSyncError(),
              QStringLiteral("The iPhone's data for Trade Fair is too large to import (80 MB; the limit is 64 MB)"));
}

TEST_F(SyncServiceImportTest, AnImportComesToAnEndWhateverHappensToItsSnapshots)
{
    // Long enough for the snapshot that is sent to arrive on a loaded
    // machine; the one never sent ends the import when it runs out.
    service->setImportTimeoutMsec(2000);
    const EventSyncModel asked = wireEvent(QStringLiteral("Asked"));
    const EventSyncModel never = wireEvent(QStringLiteral("Never sent"));
    const EventSyncModel other = wireEvent(QStringLiteral("Not asked"));
    // Only the event that will never be sent is offered. The other requested event brings its name
    // in its own snapshot.
    phoneSends(SyncMessageType::eventListResponse,
               EventListResponsePayload{ { EventListItem{ never.id, never.name, {}, {}, {}, 0 } } });
    ASSERT_TRUE(eventually([&] { return service->availableEvents().size() == 1; }));

    service->importEvents({ asked.id, never.id });
    phoneReceives(2);

    // A snapshot nobody asked for is applied but does not count.
    phoneSends(SyncMessageType::eventSnapshot, EventSnapshotPayload{ other, {}, std::nullopt });
    // The sync time is what shows that this snapshot was applied. The pending count cannot be
    // waited on, because it must not change.
    ASSERT_TRUE(eventually([&] { return service->eventSyncTimestamps().contains(other.id); }));
    EXPECT_EQ(service->pendingImportCount(), 2);
    EXPECT_TRUE(service->importedEventNames().isEmpty());

    // A snapshot without contacts completes its import like any other.
    phoneSends(SyncMessageType::eventSnapshot, EventSnapshotPayload{ asked, {}, std::nullopt });
    ASSERT_TRUE(eventually([&] { return service->pendingImportCount() == 1; }));

    // The other one never comes: the import ends with it failed, by the name
    // the phone offered.
    ASSERT_TRUE(eventually([&] { return service->pendingImportCount() == 0; }, 30000));
    EXPECT_EQ(service->importedEventNames(), QStringList{ "Asked" });
    EXPECT_EQ(service->failedImportEventNames(), QStringList{ "Never sent" });
    ASSERT_TRUE(service->lastSyncError());
    EXPECT_TRUE(service->lastSyncError()->contains("Never sent"));

    // When it turns up late it is applied like any snapshot, without counting.
    phoneSends(SyncMessageType::eventSnapshot, EventSnapshotPayload{ never, {}, std::nullopt });
    ASSERT_TRUE(eventually([&] { return service->eventSyncTimestamps().contains(never.id); }));
    EXPECT_EQ(service->importedEventNames(), QStringList{ "Asked" });
    // The count had already reached zero when the import ended, and the late arrival must not take
    // it any lower.
    EXPECT_EQ(service->pendingImportCount(), 0);
}

TEST_F(SyncServiceImportTest, ASnapshotThatCannotBeReadOrALostLinkFailsTheImportAtOnce)
{
    // The deadline is far away: only the failure itself can end these imports.
    service->setImportTimeoutMsec(SyncService::defaultImportTimeoutMsec);
    struct Case {
        const char* name;
        const char* reason; // the end of the error the views show
        std::function<void(const EventSyncModel&)> spoil;
    };
    // Returns a valid payload together with the contact's id as it stands in the JSON text, quotes
    // included, so that a case can replace exactly that value.
    auto snapshotBytes = [](const EventSyncModel& event) {
        const ContactSyncModel ann = metWireContact("Ann", "Lee", "Acme");
        QByteArray bytes = *syncEncode(EventSnapshotPayload{ event, { ann }, std::nullopt });
        return std::pair{ bytes, SyncJson::quote(uuidText(ann.id)) };
    };
    const std::vector<Case> cases{
        { "a contact id that is not a UUID", "contacts[0].id: not a UUID",
          [&](const EventSyncModel& event) {
              auto [bytes, id] = snapshotBytes(event);
              // The id is replaced before the envelope is signed with the right key. The signature
              // therefore matches, and the failure comes from reading the payload, which names the
              // path of the bad value.
              bytes.replace(id, "\"not-a-uuid\"");
              phoneSendsEnvelope(SyncEnvelope::make(SyncMessageType::eventSnapshot, bytes).signedCopy(bondKey()));
          } },
        { "a wrong signature", "its signature does not match the pairing",
          [&](const EventSyncModel& event) {
              // The payload is intact and just the key is wrong, so the signature check is the one
              // thing that can refuse it.
              phoneSendsEnvelope(SyncEnvelope::make(SyncMessageType::eventSnapshot, snapshotBytes(event).first)
                                     .signedCopy(QByteArray(32, '\x11')));
          } },
        { "a payload that is not JSON, with one event awaited", "",
          [&](const EventSyncModel&) {
              // The payload breaks off before any event id, so the envelope itself cannot tell
              // which import it belongs to. The one event awaited is the one that fails.
              phoneSendsEnvelope(SyncEnvelope::make(SyncMessageType::eventSnapshot, QByteArray("{\"event\":")).signedCopy(bondKey()));
          } },
        { "the link drops in the middle of a frame", "the connection to the iPhone was lost",
          [&](const EventSyncModel&) {
              // The header announces 4096 bytes and 100 follow, so the service is still waiting
              // for the rest when the link drops. This case has to stay last, as nothing in the
              // loop connects the phone again for a further round.
              phone->sendRaw(peerlink::encodeFrameHeader(peerlink::FrameKind::data, 4096) + QByteArray(100, '{'));
              dropPhone();
          } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EventSyncModel event = wireEvent(QString::fromLatin1(c.name));
        // The event is offered so that the error can give its name, which the spoiled snapshots do
        // not deliver in a readable form.
        phoneSends(SyncMessageType::eventListResponse,
                   EventListResponsePayload{ { EventListItem{ event.id, event.name, {}, {}, {}, 1 } } });
        ASSERT_TRUE(eventually([&] { return service->availableEvents().size() == 1; }));
        service->importEvents({ event.id });
        phoneReceives(1);
        c.spoil(event);
        ASSERT_TRUE(eventually([&] { return service->pendingImportCount() == 0; }, 5000));
        EXPECT_EQ(service->failedImportEventNames(), QStringList{ event.name });
        EXPECT_TRUE(service->importedEventNames().isEmpty());
        ASSERT_TRUE(service->lastSyncError());
        const QString expected = QStringLiteral("The iPhone's data for %1 could not be read: ").arg(event.name);
        EXPECT_TRUE(service->lastSyncError()->startsWith(expected)) << service->lastSyncError()->toStdString();
        EXPECT_TRUE(service->lastSyncError()->endsWith(QLatin1String(c.reason))) << service->lastSyncError()->toStdString();
        // A refused snapshot leaves no event behind, not even an empty one.
        EXPECT_EQ(ctx->find<Event>(event.id), nullptr);
    }
}

// Both ways of being unable to send are tried, and the checks follow importEvents without a turn
// of the main loop. The failures must therefore be recorded before that call returns.
TEST_F(SyncServiceImportTest, RequestsThatCannotBeSentFailTheirEventsAtOnce)
{
    struct Case {
        const char* name;
        bool pairedButLinkDown;
    };
    for (const Case c : { Case{ "not paired", false }, Case{ "paired but the link is gone", true } }) {
        SCOPED_TRACE(c.name);
        // Clears the results of the round before, so that the counts below belong to this round
        // alone.
        service->resetImportState();
        if (c.pairedButLinkDown) {
            // The unpaired case runs first while the phone is still connected. Here the link is
            // really gone and the override still reports a pairing, so the two conditions are
            // tested apart.
            dropPhone();
            link->setPairedOverride(true);
        } else {
            link->setPairedOverride(false);
        }
        const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
        service->importEvents({ a, b });
        EXPECT_EQ(service->totalImportCount(), 2);
        EXPECT_EQ(service->pendingImportCount(), 0);
        // Neither id was ever offered by the phone, so the number of failed entries is checked and
        // not their names.
        EXPECT_EQ(service->failedImportEventNames().size(), 2);
        EXPECT_TRUE(service->importedEventNames().isEmpty());
        EXPECT_TRUE(service->lastSyncError().has_value());
    }
}

TEST_F(SyncServiceImportTest, ASnapshotMetByALockHeldElsewhereWaitsAndIsImportedOnceWhenItIsReleased)
{
    const EventSyncModel fair = wireEvent(QStringLiteral("Trade Fair"));
    eventsWithMedia << fair.id;
    // A short retry interval lets the waiting snapshot be tried again soon after the lock is
    // released.
    service->setWaitingRetryMsec(10);
    service->importEvents({ fair.id });
    phoneReceives(1);

    // A second connection holds the store's write lock while the snapshot
    // is applied: a condition that passes, so the snapshot waits.
    QString error;
    auto blocker = StoreFile::open(storeDir.filePath(QStringLiteral("QuillmereMac.store")), modelTypes(), &error);
    ASSERT_TRUE(blocker) << error.toStdString();
    ASSERT_TRUE(blocker->begin(&error));
    phoneSends(SyncMessageType::eventSnapshot,
               EventSnapshotPayload{ fair, { metWireContact("Ann", "Lee", "Acme", { "card.jpg" }) }, std::nullopt });
    // The long limit allows for the store's own wait for a lock, about two seconds, which has to
    // run out before the service learns that the snapshot must wait.
    ASSERT_TRUE(eventually([&] { return service->changesWaitForStore(); }, 15000));
    EXPECT_TRUE(log.mentions(QStringLiteral("database is locked")));
    // While it waits the snapshot counts neither as failed nor as processed, and no error is shown
    // to the user.
    EXPECT_FALSE(service->lastSyncError());
    EXPECT_TRUE(service->failedImportEventNames().isEmpty());
    EXPECT_FALSE(log.mentions(QStringLiteral("Processed event snapshot")));
    // The rollback gives up the write lock without changing the store, and the reset then closes
    // the second connection.
    blocker->rollback();
    blocker.reset();

    // Stored once, by itself, with nothing sent again by the phone.
    ASSERT_TRUE(eventually([&] { return service->pendingImportCount() == 0; }, 15000));
    EXPECT_EQ(service->importedEventNames(), QStringList{ "Trade Fair" });
    EXPECT_TRUE(service->failedImportEventNames().isEmpty());
    EXPECT_FALSE(service->changesWaitForStore());
    EXPECT_FALSE(service->lastSyncError());
    EXPECT_TRUE(service->eventSyncTimestamps().contains(fair.id));
    // Attempts that met the lock must not have logged success, so the line appears once however
    // often the snapshot was tried.
    EXPECT_EQ(log.texts().filter(QStringLiteral("Processed event snapshot")).size(), 1);
    EXPECT_EQ(ctx->fetch<Contact>().size(), 1);
    const QList<SyncEnvelope> after = phoneReceives(1);
    // The missing image is asked for once, after the snapshot is stored. The absence of another
    // snapshot request shows that the service kept the data it had received.
    EXPECT_EQ(ofType(after, SyncMessageType::mediaRequest).size(), 1);
    EXPECT_TRUE(ofType(after, SyncMessageType::eventSnapshotRequest).isEmpty());
}

TEST(SnapshotSaveFailureText, SaysWhyInWordsOrGivesTheCode)
{
    // The result code decides the wording, and the engine's text only names the record type. The
    // UNIQUE and NOT NULL entries both mention Contact.id, yet just the first is told as a contact
    // sent twice. Codes without words of their own are shown as SQLite's extended numbers: 778 is
    // 10 + 3 x 256 and 1299 is 19 + 5 x 256. With code 0 the engine's text is shown as it is.
    const struct {
        int code;
        const char* engineText;
        const char* shown;
    } cases[] = {
        { SQLITE_CONSTRAINT_UNIQUE, "UNIQUE constraint failed: Contact.id",
          "\"Expo\" could not be saved: the iPhone sent the same contact twice" },
        { SQLITE_CONSTRAINT_UNIQUE, "UNIQUE constraint failed: ContactNote.id",
          "\"Expo\" could not be saved: the iPhone sent the same note twice" },
        { SQLITE_CONSTRAINT_UNIQUE, "UNIQUE constraint failed: Opportunity.id",
          "\"Expo\" could not be saved: the iPhone sent the same opportunity twice" },
        { SQLITE_FULL, "database or disk is full", "\"Expo\" could not be saved: the disk is full" },
        { SQLITE_IOERR_WRITE, "disk I/O error", "\"Expo\" could not be saved (error 778)" },
        { SQLITE_CONSTRAINT_NOTNULL, "NOT NULL constraint failed: Contact.id", "\"Expo\" could not be saved (error 1299)" },
        { 0, "the store was closed", "\"Expo\" could not be saved: the store was closed" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.engineText);
        EXPECT_EQ(detail::saveFailureText(QStringLiteral("Expo"), QString::fromLatin1(c.engineText), c.code),
                  QString::fromLatin1(c.shown));
    }
}

TEST_F(SyncServiceImportTest, SnapshotsThatCameInTimeAreNotLateWhileTheyWaitToBeWritten)
{
    // The deadline leaves the snapshots, sent at once, a second to arrive;
    // the lock is then held past it, but well inside the store's two-second
    // wait for a lock.
    const int deadline = 1000;
    service->setImportTimeoutMsec(deadline);
    const EventSyncModel first = wireEvent(QStringLiteral("First")), second = wireEvent(QStringLiteral("Second"));
    QElapsedTimer sinceRequest;
    // The clock starts before the requests are made, so it never reads less than the time the
    // service itself has been waiting.
    sinceRequest.start();
    service->importEvents({ first.id, second.id });
    phoneReceives(2);

    // A second connection holds the write lock past the deadline: the first
    // event's write waits for it, and the second snapshot waits behind.
    QString error;
    auto blocker = StoreFile::open(storeDir.filePath(QStringLiteral("QuillmereMac.store")), modelTypes(), &error);
    ASSERT_TRUE(blocker) << error.toStdString();
    ASSERT_TRUE(blocker->begin(&error));
    phoneSends(SyncMessageType::eventSnapshot, EventSnapshotPayload{ first, { metWireContact("Ann", "Lee", "Acme") }, std::nullopt });
    phoneSends(SyncMessageType::eventSnapshot, EventSnapshotPayload{ second, { metWireContact("Bo", "Ng", "Acme") }, std::nullopt });
    // The wait keeps the main loop running, so a deadline that passes at 1000 ms can take effect
    // while the lock is still held. The lock goes shortly after 1200 ms, before the store would
    // give up its wait of two seconds.
    ASSERT_TRUE(eventually([&] { return sinceRequest.elapsed() > deadline + 200; }));
    blocker->rollback();
    blocker.reset();

    ASSERT_TRUE(eventually([&] { return service->pendingImportCount() == 0; }, 15000));
    QStringList imported = service->importedEventNames();
    // Sorted because the test is about both events being imported, not about which is listed
    // first.
    imported.sort();
    EXPECT_EQ(imported, QStringList({ "First", "Second" }));
    EXPECT_TRUE(service->failedImportEventNames().isEmpty());
    EXPECT_FALSE(service->lastSyncError().has_value());
}

TEST_F(SyncServiceImportTest, FullSyncNamesEveryLocalEventThenDrainsTheJournal)
{
    Event* e1 = addEvent(QStringLiteral("One"));
    // The half second is there on purpose: the request must carry 08:30:15Z, so the fraction is
    // cut off and not rounded up to 16.
    e1->setUpdatedAt(QDateTime(QDate(2025, 4, 1), QTime(8, 30, 15, 500), Qt::UTC));
    Event* e2 = addEvent(QStringLiteral("Two"));
    e2->setUpdatedAt(QDateTime(QDate(2025, 4, 2), QTime(23, 0), Qt::UTC));
    save();
    const QUuid id1 = e1->id(), id2 = e2->id();

    // A message queued by an earlier run, before a restart.
    const SyncEnvelope queued = *SyncEnvelope::make(SyncMessageType::mediaRequest,
                                                    MediaRequestPayload{ id1, QUuid::createUuid(), "x.jpg" });
    // The envelope is queued without a signature and reaches the next service through the journal
    // file, since the restart follows at once.
    service->deltaJournal().enqueue(queued);
    restartAndReadJournal();
    ASSERT_EQ(service->deltaJournal().pendingEnvelopes().size(), 1);

    // A relayed AI request waiting for its answer is failed first.
    std::optional<SyncService::AIResult> relayOutcome;
    service->relayAIRequest("prompt", FollowUpDraft::Tone::warm, QList<QUuid>{},
                            [&](const SyncService::AIResult& r) { relayOutcome = r; });
    // Takes the relayed request off the link, so that the two messages read further down are those
    // of the full sync.
    phoneReceives(1);

    service->requestFullSync();
    // No turn is run after requestFullSync, so the callback must have been called before it
    // returned.
    ASSERT_TRUE(relayOutcome);
    EXPECT_EQ(std::get<MacProxyError>(*relayOutcome).description(),
              "Proxy server error: Relay cancelled — iPhone disconnected");
    EXPECT_TRUE(log.contains(QStringLiteral("Cleaned up 1 orphaned relay callback(s)")));

    // The order matters: the request naming the local events goes first, and the queued envelope
    // follows it.
    const QList<SyncEnvelope> sent = phoneReceives(2);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].type, SyncMessageType::eventSnapshotRequest);
    // The full sync uses the same message type as the import of one event, but with a different
    // payload: a map from event id to the time of its last change.
    const auto request = sent[0].decodePayload<SnapshotRequest>();
    ASSERT_TRUE(request);
    const QMap<QString, QString> expected{ { uuidText(id1), "2025-04-01T08:30:15Z" },
                                           { uuidText(id2), "2025-04-02T23:00:00Z" } };
    EXPECT_EQ(request->eventTimestamps, expected);
    // The queued envelope goes out as it was built, signed now.
    EXPECT_EQ(sent[1].messageID, queued.messageID);
    EXPECT_EQ(sent[1].payload, queued.payload);
    EXPECT_TRUE(service->deltaJournal().pendingEnvelopes().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("Drained 1/1 queued deltas")));
}

// An earlier run's journal holds a contact whose payload has a date the
// phone cannot read (past year 9999 in UTC): it is never sent, the others
// are, in their order, and the file as it was is kept aside and told.
TEST_F(SyncServiceImportTest, AQueuedContactWhosePayloadDateCannotBeReadIsNotSentAndTheOthersAre)
{
    QList<SyncEnvelope> held;
    for (const char* name : { "Ann", "Bo", "Cy" })
        held << *SyncEnvelope::make(SyncMessageType::deltaContact,
                                    DeltaContactPayload{ QUuid::createUuid(),
                                                         metWireContact(QString::fromLatin1(name), "Lee", "Acme"),
                                                         "Lena", "desk-1" });
    const QByteArray own = "\"metAt\":\"2025-03-03T14:00:00Z\"";
    // Makes sure the text to be replaced is there. Otherwise the replacement would change nothing
    // and all three contacts would be readable.
    ASSERT_TRUE(held[1].payload.contains(own));
    // The text looks like a date in the year 9999, but 23:00 at five hours behind UTC is 04:00 on
    // 1 January 10000 in UTC.
    held[1].payload.replace(own, "\"metAt\":\"9999-12-31T23:00:00-05:00\"");
    // The running service is ended before its journal file is replaced, so that it cannot write
    // its own state over the file prepared here.
    service.reset();
    const QString path = journalDir.filePath(QLatin1String(DeltaJournal::fileName));
    const QByteArray file = *SyncEnvelope::encodeList(held);
    {
        // The inner block closes the file, and so writes it out in full, before the restarted
        // service reads it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(file), file.size());
    }
    restartAndReadJournal();
    // Two are left before anything is drained, so the unreadable entry was already sorted out when
    // the journal was read.
    ASSERT_EQ(service->deltaJournal().pendingEnvelopes().size(), 2);

    service->drainDeltaJournal();
    const QList<SyncEnvelope> sent = phoneReceives(2);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].messageID, held[0].messageID);
    EXPECT_EQ(sent[1].messageID, held[2].messageID);
    EXPECT_TRUE(service->deltaJournal().pendingEnvelopes().isEmpty());
    const QString kept = service->deltaJournal().trouble().keptAside;
    ASSERT_FALSE(kept.isEmpty());
    QFile keptFile(kept);
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    // The kept file matches the prepared one byte for byte, so the contact that is not sent can
    // still be found in it.
    EXPECT_EQ(keptFile.readAll(), file);
}

// The first of three queued envelopes meets a link that is down. The drain has to stop there and
// leave the queue as it was, so that a later drain can still send all three in their order.
TEST_F(SyncServiceImportTest, DrainStopsAtTheFirstEnvelopeThatCannotBeSent)
{
    for (int i = 0; i < 3; ++i)
        service->deltaJournal().enqueue(SyncEnvelope::make(SyncMessageType::pairAck, QByteArray("{}")));
    const QUuid first = service->deltaJournal().pendingEnvelopes().first().messageID;
    dropPhone();
    link->setPairedOverride(true);
    // Empties the log so that the lines looked for below can only come from this drain.
    log.clear();
    service->drainDeltaJournal();
    // All three remain, the one that failed included: an envelope leaves the journal when it has
    // been sent, not when sending is tried.
    EXPECT_EQ(service->deltaJournal().pendingEnvelopes().size(), 3);
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to drain envelope %1: Not connected to peer")
                                 .arg(uuidText(first))));
    // The summary line is not written either when nothing went out.
    EXPECT_FALSE(log.mentions(QStringLiteral("Drained")));
}

} // namespace
} // namespace qm::test
