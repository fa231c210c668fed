// The phone's records never take a stored record over by carrying its id: a
// note whose id another contact's note holds is stored under an id of its
// own (and known by its sync id when it comes again); an opportunity whose
// id another event's opportunity holds (of a contact stored or new, in a
// snapshot or a contact delta), a report whose id a report of another
// event (or of none) holds, and an image named as another contact's image, are refused and
// told. The same contact's own note sent again still matches the stored
// one. End to end over the loopback link, on a real store file.
#include "model/CaptureMedia.h"
#include "model/ContactNote.h"
#include "model/Opportunity.h"
#include "model/SavedReport.h"
#include "peer/DeltaContactPayload.h"
#include "peer/DeltaNotePayload.h"
#include "peer/DeltaReportPayload.h"
#include "sync/SyncServiceHarness.h"

#include <QFile>

namespace qm::test {
namespace {

class PhoneRecordIdsTest;

// What the phone sends (twice: the second delivery must find what the first
// stored), what the log says once each delivery is handled, the sync error
// it leaves (none when null), and what must then be stored.
struct Delivery {
    const char* name;
    void (*send)(PhoneRecordIdsTest& t);
    const char* handled;
    const char* syncError;
    void (*check)(PhoneRecordIdsTest& t);
};

void PrintTo(const Delivery& d, std::ostream* out) { *out << d.name; }

class PhoneRecordIdsTest : public SyncServiceTestBase, public ::testing::WithParamInterface<Delivery> {
public:
    using SyncServiceTestBase::phoneSends;

    // Berlin: Ann with her note and her card's image, Ben without notes,
    // and the event's report. Paris: Cleo with the opportunity "Deal".
    void importEvents()
    {
        berlin = wireEvent(QStringLiteral("Berlin"));
        paris = wireEvent(QStringLiteral("Paris"));
        eventsWithMedia << berlin.id << paris.id;
        annsNote = datedWireNote(QStringLiteral("Ann's note"));
        ann = metWireContact(QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("Acme"));
        ann.notes = { annsNote };
        ben = metWireContact(QStringLiteral("Ben"), QStringLiteral("Ode"), QStringLiteral("Bolt"));
        ContactSyncModel cleo = metWireContact(QStringLiteral("Cleo"), QStringLiteral("Ray"), QStringLiteral("Cray"));
        deal = wireOpportunity(QStringLiteral("Deal"), QStringLiteral("Cray"));
        cleo.opportunities = { deal };
        phoneSends(SyncMessageType::eventSnapshot, EventSnapshotPayload{ berlin, { ann, ben }, std::nullopt });
        phoneSends(SyncMessageType::eventSnapshot, EventSnapshotPayload{ paris, { cleo }, std::nullopt });
        ASSERT_TRUE(eventually([&] {
            return service->eventSyncTimestamps().contains(berlin.id) && service->eventSyncTimestamps().contains(paris.id);
        }));
        phoneSends(SyncMessageType::mediaBlob, image(ann.syncID, "ANN"));
        berlinsReport = QUuid::createUuid();
        phoneSends(SyncMessageType::deltaReport, report(berlin.id, QStringLiteral("Berlin's report"), wireTime(4)));
        ASSERT_TRUE(eventually([&] {
            return log.mentions(QStringLiteral("Saved media blob 'card.jpg'"))
                && log.mentions(QStringLiteral("Delta report processed"));
        }));
        ASSERT_FALSE(service->lastSyncError());
        log.clear();
    }

    // An image named card.jpg, of Berlin unless said otherwise.
    MediaBlobPayload image(const QUuid& contactSyncID, const QByteArray& data, const QUuid& eventID = {}) const
    {
        MediaBlobPayload b;
        b.eventID = eventID.isNull() ? berlin.id : eventID;
        b.contactSyncID = contactSyncID;
        b.fileName = QStringLiteral("card.jpg");
        b.imageData = data;
        b.mimeType = QStringLiteral("image/jpeg");
        b.captureType = QStringLiteral("businessCard");
        b.capturedAt = wireTime(3, 10);
        return b;
    }
    // A change of Berlin's report, sent as one of eventID.
    DeltaReportPayload report(const QUuid& eventID, const QString& content, const QDateTime& updatedAt) const
    {
        return DeltaReportPayload{ eventID, berlinsReport, QStringLiteral("event"), wireTime(4), updatedAt, content,
                                   QStringLiteral("Claude"), std::nullopt, std::nullopt };
    }
    // Ann's note's id on a note of someone else's.
    ContactSyncModel::NoteSyncModel noteUnderAnnsId(const QString& text) const
    {
        ContactSyncModel::NoteSyncModel n = datedWireNote(text);
        n.id = annsNote.id;
        return n;
    }
    Contact* contact(const QUuid& id) { return ctx->find<Contact>(id); }
    SavedReport* storedReport(const QUuid& id) { return ctx->find<SavedReport>(id); }
    // A report of no event, stored here once; its id.
    QUuid reportOfNoEvent()
    {
        if (eventlessReport.isNull()) {
            auto* r = new SavedReport(QStringLiteral("event"), QStringLiteral("Kept apart"), nullptr);
            ctx->insert(r);
            eventlessReport = r->id();
            save();
        }
        return eventlessReport;
    }
    Event* event(const QUuid& id) { return ctx->find<Event>(id); }
    void expectNoImagesOfBen()
    {
        Contact* stored = contact(ben.id);
        ASSERT_TRUE(stored);
        EXPECT_TRUE(stored->captures().isEmpty());
    }
    // Lyon, which the store does not hold before the case sends it.
    const EventSyncModel& newEvent()
    {
        if (lyon.id.isNull()) {
            lyon = wireEvent(QStringLiteral("Lyon"));
            eventsWithMedia << lyon.id;
        }
        return lyon;
    }
    QStringList noteTexts(const QUuid& contactId)
    {
        QStringList texts;
        if (Contact* c = contact(contactId))
            for (const ContactNote* n : c->notes()) texts << n->textContent().value_or(QString());
        return texts;
    }
    // The one note of the contact: stored under an id of its own, with the
    // sync id it came with.
    void expectOneNoteOfItsOwn(const QUuid& contactId, const QString& text, const QUuid& syncID)
    {
        Contact* c = contact(contactId);
        ASSERT_TRUE(c);
        const QList<ContactNote*> notes = c->notes();
        ASSERT_EQ(notes.size(), 1);
        EXPECT_EQ(notes[0]->textContent(), text);
        EXPECT_NE(notes[0]->id(), annsNote.id);
        EXPECT_EQ(notes[0]->syncID(), syncID);
    }
    QStringList opportunityTitles(const QUuid& eventId)
    {
        QStringList titles;
        if (Event* e = ctx->find<Event>(eventId))
            for (const Opportunity* o : e->opportunities()) titles << o->title();
        titles.sort();
        return titles;
    }
    QByteArray cardFile(const QUuid& eventID = {}) const
    {
        QFile f(QDir(eventPhotosDirectory(eventID.isNull() ? berlin.id : eventID)).filePath(QStringLiteral("card.jpg")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // Dan, not stored, with Paris's deal's id on an opportunity of his and
    // an opportunity of his own.
    ContactSyncModel danWithParissDealId()
    {
        if (sentContact.id.isNull()) {
            sentContact = metWireContact(QStringLiteral("Dan"), QStringLiteral("Moe"), QStringLiteral("Dyn"));
            ContactSyncModel::OpportunitySyncModel taken = deal;
            taken.title = QStringLiteral("Taken");
            taken.updatedAt = wireTime(9);
            sentContact.opportunities = { taken, wireOpportunity(QStringLiteral("Own"), QStringLiteral("Dyn")) };
        }
        return sentContact;
    }
    // Dan is stored, in eventID, with his own opportunity alone.
    void expectDanWithHisOwnOpportunity(const QUuid& eventID)
    {
        Contact* dan = contact(sentContact.id);
        ASSERT_TRUE(dan);
        ASSERT_TRUE(dan->event());
        EXPECT_EQ(dan->event()->id(), eventID);
        EXPECT_EQ(opportunityTitles(eventID), QStringList{ QStringLiteral("Own") });
    }

    EventSyncModel berlin, paris, lyon;
    QUuid berlinsReport, eventlessReport;
    ContactSyncModel ann, ben;
    ContactSyncModel::NoteSyncModel annsNote;
    ContactSyncModel::OpportunitySyncModel deal;
    // What a case sent, for its check.
    ContactSyncModel sentContact;
    ContactSyncModel::NoteSyncModel sentNote;
};

TEST_P(PhoneRecordIdsTest, NoStoredRecordIsTakenOverByTheIdOrNameItCarries)
{
    importEvents();
    for (int delivery = 1; delivery <= 2; ++delivery) {
        SCOPED_TRACE(delivery);
        GetParam().send(*this);
        ASSERT_TRUE(eventually([&] { return log.mentions(QString::fromLatin1(GetParam().handled)); }))
            << log.texts().join('\n').toStdString();
        log.clear();
    }
    if (GetParam().syncError) {
        // Checked on: what is stored shows what a missing refusal let through.
        const QString error = service->lastSyncError().value_or(QStringLiteral("<none>"));
        EXPECT_TRUE(error.contains(QString::fromLatin1(GetParam().syncError))) << error.toStdString();
    } else {
        EXPECT_FALSE(service->lastSyncError()) << service->lastSyncError()->toStdString();
    }

    restart();
    // Ann's note is hers, with its text and id; Paris keeps its opportunity;
    // Ann's image is hers, file and record.
    Contact* storedAnn = contact(ann.id);
    ASSERT_TRUE(storedAnn);
    const QList<ContactNote*> annsNotes = storedAnn->notes();
    ASSERT_EQ(annsNotes.size(), 1);
    EXPECT_EQ(annsNotes[0]->id(), annsNote.id);
    EXPECT_EQ(annsNotes[0]->textContent(), QStringLiteral("Ann's note"));
    EXPECT_EQ(opportunityTitles(paris.id), QStringList{ QStringLiteral("Deal") });
    Opportunity* storedDeal = ctx->find<Opportunity>(deal.id);
    ASSERT_TRUE(storedDeal);
    ASSERT_TRUE(storedDeal->event());
    EXPECT_EQ(storedDeal->event()->id(), paris.id);
    QStringList annsImages;
    for (const CaptureMedia* m : storedAnn->captures()) annsImages << m->imageFileName();
    EXPECT_EQ(annsImages, QStringList{ QStringLiteral("card.jpg") });
    EXPECT_EQ(cardFile(), "ANN");
    // Berlin's report is Berlin's, as it was.
    SavedReport* report = storedReport(berlinsReport);
    ASSERT_TRUE(report);
    ASSERT_TRUE(report->event());
    EXPECT_EQ(report->event()->id(), berlin.id);
    EXPECT_EQ(report->reportContent(), QStringLiteral("Berlin's report"));
    GetParam().check(*this);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PhoneRecordIdsTest,
    ::testing::Values(
        Delivery{ "BensNoteDeltaUnderAnnsNoteId",
                  [](PhoneRecordIdsTest& t) {
                      if (t.sentNote.id.isNull()) t.sentNote = t.noteUnderAnnsId(QStringLiteral("Ben's note"));
                      t.phoneSends(SyncMessageType::deltaNote,
                                   DeltaNotePayload{ t.berlin.id, t.ben.syncID, t.sentNote, QStringLiteral("Sam") });
                  },
                  "Delta note merged: ", nullptr,
                  [](PhoneRecordIdsTest& t) {
                      t.expectOneNoteOfItsOwn(t.ben.id, QStringLiteral("Ben's note"), t.sentNote.syncID);
                  } },
        Delivery{ "BensNoteInASnapshotUnderAnnsNoteId",
                  [](PhoneRecordIdsTest& t) {
                      if (t.sentNote.id.isNull()) t.sentNote = t.noteUnderAnnsId(QStringLiteral("Ben's note"));
                      ContactSyncModel ben = t.ben;
                      ben.notes = { t.sentNote };
                      t.phoneSends(SyncMessageType::eventSnapshot,
                                   EventSnapshotPayload{ t.berlin, { t.ann, ben }, std::nullopt });
                  },
                  "Processed event snapshot: Berlin", nullptr,
                  [](PhoneRecordIdsTest& t) {
                      t.expectOneNoteOfItsOwn(t.ben.id, QStringLiteral("Ben's note"), t.sentNote.syncID);
                  } },
        Delivery{ "ANewContactsNoteInASnapshotUnderAnnsNoteId",
                  [](PhoneRecordIdsTest& t) {
                      if (t.sentContact.id.isNull()) {
                          t.sentContact = metWireContact(QStringLiteral("Dan"), QStringLiteral("Moe"),
                                                         QStringLiteral("Dyn"));
                          t.sentNote = t.noteUnderAnnsId(QStringLiteral("Dan's note"));
                          t.sentContact.notes = { t.sentNote };
                      }
                      t.phoneSends(SyncMessageType::eventSnapshot,
                                   EventSnapshotPayload{ t.berlin, { t.ann, t.sentContact }, std::nullopt });
                  },
                  "Processed event snapshot: Berlin", nullptr,
                  [](PhoneRecordIdsTest& t) {
                      t.expectOneNoteOfItsOwn(t.sentContact.id, QStringLiteral("Dan's note"), t.sentNote.syncID);
                  } },
        Delivery{ "BensContactDeltaWithANoteUnderAnnsNoteId",
                  [](PhoneRecordIdsTest& t) {
                      if (t.sentNote.id.isNull()) t.sentNote = t.noteUnderAnnsId(QStringLiteral("Ben's note"));
                      ContactSyncModel ben = t.ben;
                      ben.notes = { t.sentNote };
                      t.phoneSends(SyncMessageType::deltaContact,
                                   DeltaContactPayload{ t.berlin.id, ben, QStringLiteral("Sam's iPhone"),
                                                        QStringLiteral("P1") });
                  },
                  "Delta contact merged", nullptr,
                  [](PhoneRecordIdsTest& t) {
                      t.expectOneNoteOfItsOwn(t.ben.id, QStringLiteral("Ben's note"), t.sentNote.syncID);
                  } },
        // The phone sending Ann's own note again, by delta (another sync id)
        // and in a snapshot (other words): it is the stored note, unchanged.
        Delivery{ "AnnsOwnNoteResentByDelta",
                  [](PhoneRecordIdsTest& t) {
                      t.phoneSends(SyncMessageType::deltaNote,
                                   DeltaNotePayload{ t.berlin.id, t.ann.syncID,
                                                     t.noteUnderAnnsId(QStringLiteral("Rewritten")),
                                                     QStringLiteral("Sam") });
                  },
                  "Delta note merged: false", nullptr,
                  [](PhoneRecordIdsTest& t) { EXPECT_TRUE(t.noteTexts(t.ben.id).isEmpty()); } },
        Delivery{ "AnnsOwnNoteResentInASnapshot",
                  [](PhoneRecordIdsTest& t) {
                      ContactSyncModel ann = t.ann;
                      ann.notes[0].textContent = QStringLiteral("Rewritten");
                      t.phoneSends(SyncMessageType::eventSnapshot,
                                   EventSnapshotPayload{ t.berlin, { ann, t.ben }, std::nullopt });
                  },
                  "Processed event snapshot: Berlin", nullptr,
                  [](PhoneRecordIdsTest& t) { EXPECT_TRUE(t.noteTexts(t.ben.id).isEmpty()); } },
        Delivery{ "AnOpportunityDeltaUnderAnotherEventsOpportunityId",
                  [](PhoneRecordIdsTest& t) {
                      ContactSyncModel::OpportunitySyncModel o = t.deal;
                      o.title = QStringLiteral("Taken");
                      o.updatedAt = wireTime(9);
                      t.phoneSends(SyncMessageType::deltaOpportunity,
                                   DeltaOpportunityPayload{ t.berlin.id, o, QStringLiteral("Cray"), QStringLiteral("Sam") });
                  },
                  "Delta opportunity could not be", "an opportunity of another event",
                  [](PhoneRecordIdsTest& t) { EXPECT_TRUE(t.opportunityTitles(t.berlin.id).isEmpty()); } },
        Delivery{ "AnOpportunityInASnapshotUnderAnotherEventsOpportunityId",
                  [](PhoneRecordIdsTest& t) {
                      if (t.sentContact.id.isNull()) {
                          t.sentContact = t.ben;
                          ContactSyncModel::OpportunitySyncModel taken = t.deal;
                          taken.title = QStringLiteral("Taken");
                          taken.updatedAt = wireTime(9);
                          t.sentContact.opportunities = { taken,
                                                          wireOpportunity(QStringLiteral("Own"), QStringLiteral("Bolt")) };
                      }
                      t.phoneSends(SyncMessageType::eventSnapshot,
                                   EventSnapshotPayload{ t.berlin, { t.ann, t.sentContact }, std::nullopt });
                  },
                  "Processed event snapshot: Berlin", "an opportunity of another event",
                  [](PhoneRecordIdsTest& t) {
                      // The rest of the snapshot is stored.
                      EXPECT_EQ(t.opportunityTitles(t.berlin.id), QStringList{ QStringLiteral("Own") });
                  } },
        // A new contact's opportunity: in a snapshot of a stored event, in one
        // of a new event (written apart, which finds the id stored and is
        // merged instead), and in a contact delta.
        Delivery{ "ANewContactsOpportunityInASnapshotUnderAnotherEventsOpportunityId",
                  [](PhoneRecordIdsTest& t) {
                      t.phoneSends(SyncMessageType::eventSnapshot,
                                   EventSnapshotPayload{ t.berlin, { t.ann, t.danWithParissDealId() }, std::nullopt });
                  },
                  "Processed event snapshot: Berlin", "an opportunity of another event",
                  [](PhoneRecordIdsTest& t) { t.expectDanWithHisOwnOpportunity(t.berlin.id); } },
        Delivery{ "ANewContactsOpportunityInANewEventsSnapshotUnderAnotherEventsOpportunityId",
                  [](PhoneRecordIdsTest& t) {
                      t.phoneSends(SyncMessageType::eventSnapshot,
                                   EventSnapshotPayload{ t.newEvent(), { t.danWithParissDealId() }, std::nullopt });
                  },
                  "Processed event snapshot: Lyon", "an opportunity of another event",
                  [](PhoneRecordIdsTest& t) { t.expectDanWithHisOwnOpportunity(t.lyon.id); } },
        Delivery{ "ANewContactsOpportunityInAContactDeltaUnderAnotherEventsOpportunityId",
                  [](PhoneRecordIdsTest& t) {
                      t.phoneSends(SyncMessageType::deltaContact,
                                   DeltaContactPayload{ t.berlin.id, t.danWithParissDealId(), QStringLiteral("Sam's iPhone"),
                                                        QStringLiteral("P1") });
                  },
                  "Delta contact merged", "an opportunity of another event",
                  [](PhoneRecordIdsTest& t) { t.expectDanWithHisOwnOpportunity(t.berlin.id); } },
        Delivery{ "AReportChangeUnderAnotherEventsReportId",
                  [](PhoneRecordIdsTest& t) {
                      t.phoneSends(SyncMessageType::deltaReport,
                                   t.report(t.paris.id, QStringLiteral("Paris's report"), wireTime(9)));
                  },
                  "Delta report could not be", "a report of another event",
                  [](PhoneRecordIdsTest& t) {
                      Event* paris = t.event(t.paris.id);
                      ASSERT_TRUE(paris);
                      EXPECT_TRUE(paris->savedReports().isEmpty());
                  } },
        Delivery{ "AReportChangeUnderTheIdOfAReportOfNoEvent",
                  [](PhoneRecordIdsTest& t) {
                      DeltaReportPayload r = t.report(t.paris.id, QStringLiteral("Paris's report"), wireTime(9));
                      r.reportID = t.reportOfNoEvent();
                      t.phoneSends(SyncMessageType::deltaReport, r);
                  },
                  "Delta report could not be", "a report of no event",
                  [](PhoneRecordIdsTest& t) {
                      SavedReport* kept = t.storedReport(t.eventlessReport);
                      ASSERT_TRUE(kept);
                      EXPECT_FALSE(kept->event());
                      EXPECT_EQ(kept->reportContent(), QStringLiteral("Kept apart"));
                      EXPECT_TRUE(t.event(t.paris.id)->savedReports().isEmpty());
                  } },
        Delivery{ "BensImageUnderTheNameOfAnnsImage",
                  [](PhoneRecordIdsTest& t) { t.phoneSends(SyncMessageType::mediaBlob, t.image(t.ben.syncID, "BEN")); },
                  "Failed to save the record of media blob 'card.jpg'", "another contact's image",
                  [](PhoneRecordIdsTest& t) { t.expectNoImagesOfBen(); } },
        // The same, sent as an image of Paris: Ben's record would name the
        // file of Ann's image in Berlin's folder.
        Delivery{ "BensImageOfAnotherEventUnderTheNameOfAnnsImage",
                  [](PhoneRecordIdsTest& t) {
                      t.phoneSends(SyncMessageType::mediaBlob, t.image(t.ben.syncID, "BEN", t.paris.id));
                  },
                  "Failed to save the record of media blob 'card.jpg'", "another contact's image",
                  [](PhoneRecordIdsTest& t) {
                      t.expectNoImagesOfBen();
                      EXPECT_EQ(t.cardFile(t.paris.id), "<missing>");
                  } },
        // An image of a contact not stored here keeps its file, but not in
        // the place of Ann's image.
        Delivery{ "AnUnknownContactsImageUnderTheNameOfAnnsImage",
                  [](PhoneRecordIdsTest& t) {
                      if (t.sentContact.syncID.isNull()) t.sentContact.syncID = QUuid::createUuid();
                      t.phoneSends(SyncMessageType::mediaBlob, t.image(t.sentContact.syncID, "NOBODY"));
                  },
                  "Failed to save the record of media blob 'card.jpg'", "another contact's image",
                  [](PhoneRecordIdsTest&) {} }),
    [](const ::testing::TestParamInfo<Delivery>& info) { return std::string(info.param.name); });

// Ben's note, stored under an id of its own because Ann's note held the id it
// came with, is known by its sync id when the phone sends it again after
// Ann's note was deleted here: it is not added a second time.
TEST_F(PhoneRecordIdsTest, ANoteStoredUnderAnIdOfItsOwnIsKnownByItsSyncIdOnceTheIdIsFreeAgain)
{
    importEvents();
    sentNote = noteUnderAnnsId(QStringLiteral("Ben's note"));
    ContactSyncModel withNote = ben;
    withNote.notes = { sentNote };
    ContactSyncModel annWithoutNotes = ann;
    annWithoutNotes.notes.clear();
    const auto sendSnapshot = [&] {
        phoneSends(SyncMessageType::eventSnapshot, EventSnapshotPayload{ berlin, { annWithoutNotes, withNote }, std::nullopt });
        ASSERT_TRUE(eventually([&] { return log.mentions(QStringLiteral("Processed event snapshot: Berlin")); }))
            << log.texts().join('\n').toStdString();
        log.clear();
    };
    sendSnapshot();
    ContactNote* annsStored = ctx->find<ContactNote>(annsNote.id);
    ASSERT_TRUE(annsStored);
    ctx->remove(annsStored);
    save();

    sendSnapshot();
    EXPECT_FALSE(service->lastSyncError());
    restart();
    expectOneNoteOfItsOwn(ben.id, QStringLiteral("Ben's note"), sentNote.syncID);
    EXPECT_TRUE(noteTexts(ann.id).isEmpty());
}

} // namespace
} // namespace qm::test
