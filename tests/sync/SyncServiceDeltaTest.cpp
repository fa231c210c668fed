// What the phone sends after an import (contact, note, opportunity and report
// deltas; capture images) and what the desktop pushes back, end to end over
// the loopback link with a real store file.
#include "model/CaptureMedia.h"
#include "model/ContactNote.h"
#include "model/Opportunity.h"
#include "model/SavedReport.h"
#include "peer/DeltaJournal.h"
#include "platform/AppSettings.h"
#include "platform/UuidText.h"
#include "sync/SyncServiceHarness.h"

#include <QFile>

namespace qm::test {
namespace {

// The tests share one pattern: the phone sends a message, eventually() waits for the log line that
// marks it as handled, and only then are the store and the outgoing messages checked. Where a line
// could already be there from an earlier step, the log is cleared before sending. Records are
// looked up by id again after restart(), as pointers from before it must not be used.
class SyncServiceDeltaTest : public SyncServiceTestBase {
protected:
    // An imported event with one stored contact, Ann.
    void importEvent()
    {
        event = wireEvent(QStringLiteral("Berlin Expo"));
        eventsWithMedia << event.id;
        ann = metWireContact("Ann", "Lee", "Acme");
        ann.opportunities = { wireOpportunity("Pilot", "Acme") };
        phoneSends(SyncMessageType::eventSnapshot, EventSnapshotPayload{ event, { ann }, std::nullopt });
        // The message is handled some time after it is sent. The event's entry among the sync
        // timestamps is the sign that the import is through.
        ASSERT_TRUE(eventually([&] { return service->eventSyncTimestamps().contains(event.id); }));
        service->eventSyncTimestamps(); // nothing else pending
        // Drops the lines of the import, so that a later wait cannot be satisfied by one of them.
        log.clear();
    }
    // Searches by id, not by syncID, although notes and blobs name their contact by syncID. Gives
    // null when no such contact is stored, which some tests expect.
    Contact* storedContact(const QUuid& id)
    {
        for (Contact* c : all<Contact>())
            if (c->id() == id) return c;
        return nullptr;
    }
    // The marker text keeps a file that cannot be opened apart from one that is there but empty,
    // which gives an empty array.
    QByteArray fileIn(const QUuid& eventID, const QString& name)
    {
        QFile f(QDir(eventPhotosDirectory(eventID)).filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // A complete message for the imported event; tests then change single members. The contact is
    // named by its syncID, which need not belong to anyone: one test sends a blob for a stranger.
    MediaBlobPayload blob(const QString& name, const QByteArray& data, const QUuid& contactSyncID)
    {
        MediaBlobPayload b;
        b.eventID = event.id;
        b.contactSyncID = contactSyncID;
        b.fileName = name;
        b.imageData = data;
        b.mimeType = QStringLiteral("image/jpeg");
        b.captureType = QStringLiteral("badge");
        b.capturedAt = wireTime(3, 11);
        return b;
    }

    EventSyncModel event;
    ContactSyncModel ann;
};

// Four deltas: one for an unknown event, then the same person as new, unchanged and changed. The
// counts in the log line tell the cases apart: new=1, merged=0, then 0 and 0, then 0 and 1.
TEST_F(SyncServiceDeltaTest, ContactDeltas)
{
    importEvent();

    // For an event this Mac does not hold: nothing at all happens.
    const QUuid unknownEvent = QUuid::createUuid();
    ContactSyncModel stray = metWireContact("Stray", "One", "Nowhere", { "stray.jpg" });
    phoneSends(SyncMessageType::deltaContact, DeltaContactPayload{ unknownEvent, stray, "Sam", "dev" });
    ASSERT_TRUE(eventually([&] {
        return log.contains("Delta contact for unknown event: " + uuidText(unknownEvent));
    }));
    EXPECT_FALSE(storedContact(stray.id));
    EXPECT_FALSE(service->eventSyncTimestamps().contains(unknownEvent));

    // A new person, whose opportunity the event already holds.
    ContactSyncModel ben = metWireContact("Ben", "Ode", "Acme", { "ben.jpg" });
    // A copy, so it keeps the id of Ann's opportunity and differs only in its title. The event
    // must end up with one opportunity, still called Pilot: a contact delta neither doubles it nor
    // renames it.
    ContactSyncModel::OpportunitySyncModel sameOpp = ann.opportunities.first();
    sameOpp.title = QStringLiteral("Renamed on the phone");
    ben.opportunities = { sameOpp };
    // Kept for the comparison after the merge. That check allows equality, since the two stamps
    // may fall on the same clock tick.
    const QDateTime before = service->eventSyncTimestamps().value(event.id);
    phoneSends(SyncMessageType::deltaContact, DeltaContactPayload{ event.id, ben, "Kim", "dev-2" });
    ASSERT_TRUE(eventually([&] { return log.contains("Delta contact merged: new=1, merged=0"); }));
    ASSERT_TRUE(storedContact(ben.id));
    EXPECT_EQ(storedContact(ben.id)->event()->id(), event.id);
    ASSERT_EQ(all<Opportunity>().size(), 1);
    EXPECT_EQ(all<Opportunity>().first()->title(), "Pilot");
    EXPECT_GE(service->eventSyncTimestamps().value(event.id), before);
    // The new contact names an image the desktop does not have, so one request for ben.jpg must go
    // out.
    const QList<SyncEnvelope> media = phoneReceives(1);
    ASSERT_EQ(media.size(), 1);
    EXPECT_EQ(media.first().decodePayload<MediaRequestPayload>()->fileName, "ben.jpg");

    // The same contact again, unchanged: saved, timed and its images asked for again.
    log.clear();
    phoneSends(SyncMessageType::deltaContact, DeltaContactPayload{ event.id, ben, "Kim", "dev-2" });
    // Merged counts contacts that were changed, not contacts that were recognised, so an identical
    // one gives 0 for both.
    ASSERT_TRUE(eventually([&] { return log.contains("Delta contact merged: new=0, merged=0"); }));
    EXPECT_EQ(phoneReceives(1).size(), 1);

    // A change to a stored field that the desktop lacks is merged in.
    ben.phone = QStringLiteral("+49 30 1234");
    log.clear();
    phoneSends(SyncMessageType::deltaContact, DeltaContactPayload{ event.id, ben, "Kim", "dev-2" });
    ASSERT_TRUE(eventually([&] { return log.contains("Delta contact merged: new=0, merged=1"); }));
    // The new phone number is checked after a restart, to show that the merge was stored and not
    // just made in memory.
    restart();
    ASSERT_TRUE(storedContact(ben.id));
    EXPECT_EQ(storedContact(ben.id)->phone(), "+49 30 1234");
}

// Ann is already stored by the import, so both kinds of delta are matched against existing
// records. The results are read after a restart.
TEST_F(SyncServiceDeltaTest, NoteAndOpportunityDeltas)
{
    importEvent();
    // Sent ahead of the valid note on purpose. Once the valid one has left its line, the stray one
    // has had its turn, and the count of lines below can be trusted to be final.
    phoneSends(SyncMessageType::deltaNote,
               DeltaNotePayload{ QUuid::createUuid(), ann.syncID, datedWireNote("lost"), "Sam" });
    const ContactSyncModel::NoteSyncModel note = datedWireNote("Call back Tuesday");
    phoneSends(SyncMessageType::deltaNote, DeltaNotePayload{ event.id, ann.syncID, note, "Sam" });
    ASSERT_TRUE(eventually([&] { return log.contains("Delta note merged: true"); }));
    // The first one named an unknown event: no line, no note.
    EXPECT_EQ(log.texts().filter("Delta note merged").size(), 1);

    // Keeps the id of the imported opportunity, so the delta has to update that record. The check
    // for exactly one opportunity would fail if a second were added.
    ContactSyncModel::OpportunitySyncModel opp = ann.opportunities.first();
    opp.stage = QStringLiteral("Proposal");
    opp.updatedAt = wireTime(9);
    phoneSends(SyncMessageType::deltaOpportunity, DeltaOpportunityPayload{ event.id, opp, "Acme", "Sam" });
    ASSERT_TRUE(eventually([&] { return log.contains("Delta opportunity merged: true"); }));

    restart();
    Contact* stored = storedContact(ann.id);
    ASSERT_TRUE(stored);
    QStringList texts;
    for (const ContactNote* n : stored->notes()) texts << n->textContent().value_or(QString());
    // Comparing the whole list also shows that the note sent for the unknown event was not
    // attached to Ann.
    EXPECT_EQ(texts, QStringList{ "Call back Tuesday" });
    ASSERT_EQ(all<Opportunity>().size(), 1);
    EXPECT_EQ(all<Opportunity>().first()->stage(), "Proposal");
}

// Sends versions of one report in turn and checks the single stored record after each. The steps
// build on each other: each expectation depends on what the earlier ones left in the store, so
// their order matters.
TEST_F(SyncServiceDeltaTest, ReportDeltas)
{
    importEvent();
    Event* otherEvent = addEvent(QStringLiteral("Other"));
    save();
    // Taken as a plain value, so the table does not depend on the record.
    const QUuid otherID = otherEvent->id();

    const QUuid reportID = QUuid::createUuid();
    // The first version has no update time, so its generation time, wireTime(5), is the one that
    // counts and the one stored.
    DeltaReportPayload first{ event.id, reportID, "summary", wireTime(5), std::nullopt, "v1", std::nullopt,
                              std::nullopt, std::nullopt };
    struct Step {
        const char* name;
        DeltaReportPayload payload;
        bool logged; // processed; else refused and told
        QString content;
        QDateTime generatedAt;
        QString provider;
        QString sections;
    };
    // Starts from the first version each time, not from the previous step. Members a step does not
    // name are therefore back at their initial state, such as an absent provider.
    auto with = [&](std::function<void(DeltaReportPayload&)> f) {
        DeltaReportPayload p = first;
        f(p);
        return p;
    };
    // A version is taken when its update time, or else its generation time, is not before the
    // stored one. So 6 replaces 5, a second 6 replaces the first, 7 replaces 6, and the final 5 is
    // passed over. Provider and sections are kept when a later version lacks them: claude stays
    // although v3 names no provider.
    const Step steps[] = {
        { "new report, optional members absent", first, true, "v1", wireTime(5), "", "" },
        { "later version, with provider", with([&](auto& p) {
              p.updatedAt = wireTime(6);
              p.reportContent = "v2";
              p.providerUsed = "claude";
              p.detailLevel = "brief";
              p.reportType = "other type";
          }),
          true, "v2", wireTime(6), "claude", "" },
        { "same time again", with([&](auto& p) {
              p.generatedAt = wireTime(6);
              p.reportContent = "v2 again";
          }),
          true, "v2", wireTime(6), "claude", "" },
        // The report is the event's: one sent under another event is refused.
        { "later, sent under another event", with([&](auto& p) {
              p.eventID = otherID;
              p.updatedAt = wireTime(7);
              p.reportContent = "taken";
          }),
          false, "v2", wireTime(6), "claude", "" },
        { "later, without provider", with([&](auto& p) {
              p.updatedAt = wireTime(7);
              p.reportContent = "v3";
              p.selectedSections = "[\"pipeline\"]";
          }),
          true, "v3", wireTime(7), "claude", "[\"pipeline\"]" },
        { "older", with([&](auto& p) { p.reportContent = "v0"; }), true, "v3", wireTime(7), "claude",
          "[\"pipeline\"]" },
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // Each accepted step logs the same line with the same report id, so without this the wait
        // would end on the line of an earlier step.
        log.clear();
        phoneSends(SyncMessageType::deltaReport, s.payload);
        if (s.logged) {
            // The line says that the delta was handled, not that it changed anything: the older
            // version logs it too and leaves v3 in place.
            ASSERT_TRUE(eventually([&] { return log.contains("Delta report processed: " + uuidText(reportID)); }));
        } else {
            // A refusal shows in two places, the log and the service's last error; the stored
            // report keeps the content and time of the step before.
            ASSERT_TRUE(eventually([&] { return log.mentions("Delta report could not be matched"); }));
            const QString error = service->lastSyncError().value_or(QString());
            EXPECT_TRUE(error.contains("a report of another event")) << error.toStdString();
        }
        const QList<SavedReport*> reports = all<SavedReport>();
        ASSERT_EQ(reports.size(), 1);
        const SavedReport* r = reports.first();
        EXPECT_EQ(r->reportContent(), s.content);
        EXPECT_EQ(r->generatedAt(), s.generatedAt);
        EXPECT_EQ(r->providerUsed(), s.provider);
        EXPECT_EQ(r->selectedSections(), s.sections);
        // The second step sends another type and a detail level of "brief". Neither is taken over:
        // the type stays that of the first version, and the level stays "detailed", the value
        // stored when the first version gave none.
        EXPECT_EQ(r->reportType(), "summary");
        EXPECT_EQ(r->detailLevel(), "detailed");
        EXPECT_EQ(r->event()->id(), event.id);
    }

    // A new report for an event this Mac does not hold: nothing, not even a line.
    log.clear();
    // Both ids are fresh, so neither the report nor its event can be found.
    phoneSends(SyncMessageType::deltaReport, with([](auto& p) {
                   p.reportID = QUuid::createUuid();
                   p.eventID = QUuid::createUuid();
               }));
    // Silence cannot be waited for. The acknowledgement is sent second, so once its line appears
    // the report has been dealt with and the missing line is final.
    phoneSends(SyncMessageType::pairAck, QByteArray("{}")); // a marker that the first was handled
    ASSERT_TRUE(eventually([&] { return log.contains("Received pair.ack"); }));
    EXPECT_FALSE(log.mentions("Delta report processed"));
    EXPECT_EQ(all<SavedReport>().size(), 1);
}

// Follows one contact through the three outcomes of a push: sent at once, refused for want of a
// pairing, and queued because the send failed. Each outcome is read right after the call, before
// the result returns to idle.
TEST_F(SyncServiceDeltaTest, PushedContactArrivesSigned)
{
    importEvent();
    AppSettings::shared().setDisplayName(QStringLiteral("Dana Desk"));
    // Shortens the time until the result goes back to idle, so the waits below end quickly.
    service->setPushResetMsec(150);
    Contact* stored = storedContact(ann.id);
    ASSERT_TRUE(stored);
    // Changed in memory with no save() before the push; the new title must still be in what the
    // phone receives.
    stored->setTitle(QStringLiteral("CTO"));
    Event* storedEvent = stored->event();

    service->pushContact(*stored, *storedEvent);
    EXPECT_EQ(service->lastPushResult(), SyncService::PushResult::success());
    EXPECT_TRUE(log.contains("Pushed contact 'Ann Lee' to iPhone"));
    const QList<SyncEnvelope> sent = phoneReceives(1); // verified with the bond key
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().type, SyncMessageType::deltaContact);
    const auto payload = sent.first().decodePayload<DeltaContactPayload>();
    // Must hold before the payload is dereferenced below.
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->eventID, event.id);
    EXPECT_EQ(payload->contact.id, ann.id);
    EXPECT_EQ(payload->contact.title, "CTO");
    EXPECT_EQ(payload->senderName, "Dana Desk");
    EXPECT_EQ(payload->senderDeviceID, deviceIdentifier());
    EXPECT_TRUE(eventually([&] { return service->lastPushResult() == SyncService::PushResult::idle(); }));

    // Not paired: refused at once, nothing queued, idle again later.
    link->setPairedOverride(false);
    service->pushContact(*stored, *storedEvent);
    EXPECT_EQ(service->lastPushResult(), SyncService::PushResult::failed("Not connected to iPhone"));
    // Being unpaired is a refusal, not a delay: nothing may lie in the journal to be sent later.
    EXPECT_TRUE(service->deltaJournal().pendingEnvelopes().isEmpty());
    EXPECT_TRUE(eventually([&] { return service->lastPushResult() == SyncService::PushResult::idle(); }));

    // Paired but the link is gone: queued unsigned, shown as success, and
    // delivered signed by the next full sync once the phone is back.
    dropPhone();
    // Claims a pairing although the phone is gone. That takes the push past the pairing check to
    // the send itself, which then fails and leads to the queue.
    link->setPairedOverride(true);
    log.clear();
    service->pushContact(*stored, *storedEvent);
    EXPECT_EQ(service->lastPushResult(), SyncService::PushResult::success());
    EXPECT_TRUE(log.contains("Direct send failed, queueing: Not connected to peer"));
    ASSERT_EQ(service->deltaJournal().pendingEnvelopes().size(), 1);
    // The empty signature shows that the envelope is stored as it was before signing; it gets
    // signed when it is delivered.
    EXPECT_TRUE(service->deltaJournal().pendingEnvelopes().first().hmac.isEmpty());

    // Removes the override, so that the link reports its real state again before the phone
    // returns.
    link->setPairedOverride(std::nullopt);
    connectPhone();
    service->requestFullSync();
    // The full sync sends something besides the queued delta, so two messages are awaited and the
    // delta is picked out by its type.
    const QList<SyncEnvelope> later = phoneReceives(2);
    ASSERT_EQ(ofType(later, SyncMessageType::deltaContact).size(), 1);
    EXPECT_TRUE(service->deltaJournal().pendingEnvelopes().isEmpty());
    // Clears the shared display name set at the start of the test.
    AppSettings::shared().setDisplayName(QString());
}

// Calls requestMedia() directly with two contacts whose names cover each reason to ask or not to
// ask, then repeats the call unpaired.
TEST_F(SyncServiceDeltaTest, MediaRequestsFollowTheFolderAndTheLink)
{
    importEvent();
    QDir().mkpath(eventPhotosDirectory(event.id));
    // Creates an empty file; the temporary closes it at the end of the statement. That it exists
    // is enough for have.jpg not to be asked for, whatever it contains.
    QFile(QDir(eventPhotosDirectory(event.id)).filePath("have.jpg")).open(QIODevice::WriteOnly);
    // Of these four names two are asked for: have.jpg is already in the folder, and the one with a
    // path is no plain file name. Contact b below adds one more, as its empty name and ".." are
    // passed over, which makes the three requests in the log line.
    const ContactSyncModel a = metWireContact("A", "A", "X", { "have.jpg", "shared.jpg", "../../etc/passwd", "a.jpg" });
    const ContactSyncModel b = metWireContact("B", "B", "X", { "shared.jpg", "", ".." });

    service->requestMedia(event.id, { a, b });
    EXPECT_TRUE(log.contains("Sent 3 media request(s) for event " + uuidText(event.id)));
    QList<std::pair<QUuid, QString>> asked;
    for (const SyncEnvelope& e : phoneReceives(3)) {
        const auto p = e.decodePayload<MediaRequestPayload>();
        asked.append({ p->contactSyncID, p->fileName });
    }
    // Contacts and names keep their order. shared.jpg appears twice because a request belongs to a
    // contact and a name together, so each of the two contacts asks for it.
    EXPECT_EQ(asked, (QList<std::pair<QUuid, QString>>{ { a.syncID, "shared.jpg" }, { a.syncID, "a.jpg" },
                                                         { b.syncID, "shared.jpg" } }));

    // Not paired: nothing is looked at, sent or logged.
    link->setPairedOverride(false);
    // Emptied so that the check for no log lines speaks of the second call alone.
    log.clear();
    service->requestMedia(event.id, { a, b });
    EXPECT_TRUE(log.texts().isEmpty());
    // There is no event that marks a message as not sent, so some time is allowed to pass before
    // the phone is found without one.
    spinFor(100);
    EXPECT_TRUE(phone->messages().isEmpty());
}

// Follows blobs to both of their results, the file in the folder and the record on the contact.
// The two are separate: a repeated name renews only the file, and an unknown contact leaves a file
// without a record.
TEST_F(SyncServiceDeltaTest, MediaBlobsLandInTheEventsPhotosFolder)
{
    importEvent();
    // The folder does not exist yet: it is made with its parents.
    ASSERT_FALSE(QFileInfo::exists(eventPhotosDirectory(event.id)));
    // Eight bytes, the size that the log line names.
    MediaBlobPayload card = blob("card.jpg", "JPEGDATA", ann.syncID);
    card.captureType = QStringLiteral("Badge"); // not a raw value: falls back
    card.caption = QStringLiteral("front");
    phoneSends(SyncMessageType::mediaBlob, card);
    ASSERT_TRUE(eventually([&] { return log.contains("Saved media blob 'card.jpg' (8 bytes) for contact Ann Lee"); }));
    EXPECT_EQ(fileIn(event.id, "card.jpg"), "JPEGDATA");

    // The same name again: the file takes the new bytes, no second record.
    phoneSends(SyncMessageType::mediaBlob, blob("card.jpg", "NEWER", ann.syncID));
    // No bytes at all is still a valid image message: it gives a file of zero length and a record.
    MediaBlobPayload empty = blob("empty.jpg", QByteArray(), ann.syncID);
    // A named source is kept. The card names none, and its record is expected to say iPhone.
    empty.syncedFrom = QStringLiteral("Kim's iPad");
    phoneSends(SyncMessageType::mediaBlob, empty);
    // Waits for the later of the two blobs; by then the second card.jpg has been handled as well.
    ASSERT_TRUE(eventually([&] { return log.mentions("Saved media blob 'empty.jpg' (0 bytes)"); }));
    EXPECT_EQ(fileIn(event.id, "card.jpg"), "NEWER");
    EXPECT_TRUE(log.contains("CaptureMedia record already exists for 'card.jpg' — skipping"));

    // For a contact nobody has: the file stays, no record.
    const QUuid nobody = QUuid::createUuid();
    phoneSends(SyncMessageType::mediaBlob, blob("orphan.jpg", "O", nobody));
    ASSERT_TRUE(eventually([&] { return log.contains("Media blob for unknown contact syncID: " + uuidText(nobody)); }));
    EXPECT_EQ(fileIn(event.id, "orphan.jpg"), "O");

    restart();
    Contact* stored = storedContact(ann.id);
    ASSERT_TRUE(stored);
    // Map keys come out sorted, so the comparison does not depend on the order in which the
    // contact lists its captures.
    QMap<QString, const CaptureMedia*> byName;
    for (const CaptureMedia* c : stored->captures()) byName.insert(c->imageFileName(), c);
    ASSERT_EQ(byName.keys(), (QStringList{ "card.jpg", "empty.jpg" }));
    // "Badge" with a capital is not recognised and becomes businessCard, while the lower-case
    // "badge" of empty.jpg is. The match is by exact case.
    EXPECT_EQ(byName["card.jpg"]->captureTypeValue(), CaptureMedia::CaptureType::businessCard);
    // The caption of the first card.jpg message. The second had none, but as the record was left
    // alone, nothing was cleared.
    EXPECT_EQ(byName["card.jpg"]->caption(), "front");
    EXPECT_EQ(byName["card.jpg"]->syncedFrom(), "iPhone");
    EXPECT_EQ(byName["card.jpg"]->capturedAt(), wireTime(3, 11));
    EXPECT_EQ(byName["empty.jpg"]->captureTypeValue(), CaptureMedia::CaptureType::badge);
    EXPECT_EQ(byName["empty.jpg"]->syncedFrom(), "Kim's iPad");
}

// Each name is unusable as a plain file name for a different reason: a way to the parent, a
// subfolder, the two dot names, no name and an embedded null. Each must end in the failure line,
// and neither a file nor a record may result.
TEST_F(SyncServiceDeltaTest, BlobNamesThatAreNotPlainFileNamesWriteNothing)
{
    importEvent();
    // A folder beside the photos folder that an escaping name would reach.
    const QString eventFolder = QFileInfo(eventPhotosDirectory(event.id)).path();
    // The explicit length of 8 keeps the null and what follows it; without it the text would end
    // after "nul" and be an ordinary name.
    const QString names[] = { "../escape.jpg", "sub/dir.jpg", "..", ".", "", QString::fromUtf8("nul\0.jpg", 8) };
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        // The awaited line starts alike for each name, so the one from the previous round has to
        // go first.
        log.clear();
        phoneSends(SyncMessageType::mediaBlob, blob(name, "X", ann.syncID));
        ASSERT_TRUE(eventually([&] { return log.mentions("Failed to save media blob '"); }));
    }
    // The place the first name would resolve to from the photos folder, one level up.
    EXPECT_FALSE(QFileInfo::exists(eventFolder + "/escape.jpg"));
    EXPECT_FALSE(QFileInfo::exists(eventPhotosDirectory(event.id) + "/sub"));
    // The blobs named a contact that is stored, so it is the file name alone that kept a record
    // from being made.
    EXPECT_TRUE(storedContact(ann.id)->captures().isEmpty());
}

} // namespace
} // namespace qm::test
