// A stored contact into its wire form, and the event wire form onto a
// stored event.
#include "SyncFixture.h"

#include "model/CaptureMedia.h"
#include "peer/SyncJson.h"
#include "sync/SyncModelConversion.h"

using namespace qm;
using namespace qm::test;

namespace {

using O = std::optional<QString>;

// Adds nothing to the fixture; it gives these tests a suite name of their own. They call the
// conversion functions directly on records of the fixture's store, with no sync service or link
// involved.
class SyncModelConversionTest : public SyncFixture {};

// The values are picked so that any tidying on the way would show: a leading space in the name, an
// empty email, a state that is no known one and an empty entry in a list. All of them must come
// out as they went in.
TEST_F(SyncModelConversionTest, ContactCarriesItsOwnValuesAsStored)
{
    Event* event = makeEvent();
    Contact* c = makeContact(event, QStringLiteral(" Anna"), QString(), QString());
    // Present but empty, unlike the phone, which is never set. QString compares empty and null as
    // equal, so the two cases are told apart by the optional: O("") here, std::nullopt for the
    // phone.
    c->setEmail(QString(""));
    c->setRank(2);
    c->setMetAt(at(3));
    c->setStatusValue(Contact::MeetingStatus::noShow);
    c->setSourceValue(Contact::ContactSource::screenshotImport);
    // A text outside the known states: the wire form has to carry it unchanged instead of mapping
    // it to a default.
    c->setEnrichmentStatus(QStringLiteral("not-a-state"));
    c->setAlsoMetBy({ QStringLiteral("Kim"), QString() });
    c->setCapturedBy(QStringLiteral("Pat"));
    c->setPdlPersonLikelihood(7);

    // No save() comes before this, so the conversion works from the record in memory.
    const ContactSyncModel w = makeContactSyncModel(c);
    EXPECT_EQ(w.id, c->id());
    EXPECT_EQ(w.syncID, c->syncID());
    EXPECT_EQ(w.firstName, QStringLiteral(" Anna"));
    EXPECT_EQ(w.company, QString());
    EXPECT_EQ(w.email, O(""));
    EXPECT_EQ(w.phone, std::nullopt);
    EXPECT_EQ(w.rank, 2);
    EXPECT_EQ(w.metAt, at(3));
    EXPECT_EQ(w.status, QStringLiteral("noShow"));
    EXPECT_EQ(w.source, QStringLiteral("screenshotImport"));
    EXPECT_EQ(w.enrichmentStatus, O("not-a-state"));
    EXPECT_EQ(w.alsoMetBy, (QStringList{ QStringLiteral("Kim"), QString() }));
    EXPECT_EQ(w.capturedBy, O("Pat"));
    EXPECT_EQ(w.pdlPersonLikelihood, 7);
    // The verification flags always travel, false included.
    EXPECT_EQ(w.emailVerified, false);
    EXPECT_EQ(w.phoneVerified, false);
    EXPECT_TRUE(w.notes.isEmpty());
    EXPECT_TRUE(w.opportunities.isEmpty());
    EXPECT_TRUE(w.captureFileNames.isEmpty());

    // Written out, the absent optionals are left out and the lists stay.
    const auto json = syncEncode(w);
    // Stops here on failure, because the lines below dereference the result.
    ASSERT_TRUE(json.has_value());
    // The closing quote matters: without it the search would also hit the key "phoneVerified",
    // which is present.
    EXPECT_FALSE(json->contains("\"phone\""));
    // Compares raw bytes, so it also relies on compact output with no space after the colon.
    EXPECT_TRUE(json->contains("\"emailVerified\":false"));
    EXPECT_TRUE(json->contains("\"notes\":[]"));
}

// Checks both lists that hang on a contact. The notes are compared field by field; the captures
// are reduced to their file names.
TEST_F(SyncModelConversionTest, NotesAndCaptureNamesGoInListOrder)
{
    Event* event = makeEvent();
    Contact* c = makeContact(event, QStringLiteral("Anna"), QStringLiteral("Smith"), QStringLiteral("Acme"));
    // Building the note with c as its contact is enough to put it in the contact's list; it is not
    // inserted by hand. The times differ on purpose: at(1) must arrive as the creation time, so a
    // mix-up with at(2) or at(4) would show.
    auto* hand = new ContactNote(QUuid::createUuid(), QUuid::createUuid(), c, at(1), at(2),
                                 ContactNote::NoteType::handwriting, QStringLiteral("text"), std::nullopt,
                                 std::nullopt, QStringLiteral("raw"), std::nullopt, std::nullopt, false, std::nullopt,
                                 0.9f, false, QStringLiteral("ocr"), QStringLiteral("clean"), at(4));
    // The author is made absent here and must stay absent on the wire, in contrast to the second
    // note, whose last argument, Kim, arrives as authorName.
    hand->setCreatedByName(std::nullopt);
    new ContactNote(QUuid::createUuid(), QUuid::createUuid(), c, at(5), at(5), ContactNote::NoteType::voice,
                    std::nullopt, QStringLiteral("a.m4a"), 3.0, std::nullopt, std::nullopt, std::nullopt, false,
                    std::nullopt, std::nullopt, false, std::nullopt, std::nullopt, std::nullopt,
                    QStringLiteral("Kim"));
    // Four captures, one without a name and two with the same name. The expected list is one.jpg,
    // two.jpg, one.jpg: the empty name is left out, the repeated one is kept and the order stays.
    for (const QString& name : { QStringLiteral("one.jpg"), QString(), QStringLiteral("two.jpg"), QStringLiteral("one.jpg") }) {
        auto* m = new CaptureMedia;
        m->setId(QUuid::createUuid());
        m->setCapturedAt(at(0));
        m->setCaptureType(QStringLiteral("badge"));
        m->setImageFileName(name);
        // Ties the capture to the contact; as with the notes, no insert is made by hand.
        m->setContact(c);
    }
    save();

    const ContactSyncModel w = makeContactSyncModel(c);
    // An assertion rather than an expectation, because the notes are indexed next.
    ASSERT_EQ(w.notes.size(), 2);
    const auto& n0 = w.notes[0];
    EXPECT_EQ(n0.id, hand->id());
    EXPECT_EQ(n0.syncID, hand->syncID());
    EXPECT_EQ(n0.createdAt, at(1));
    EXPECT_EQ(n0.noteType, QStringLiteral("handwriting"));
    EXPECT_EQ(n0.textContent, O("text"));
    EXPECT_EQ(n0.transcriptionRaw, O("raw"));
    EXPECT_EQ(n0.cleanedText, O("clean"));
    EXPECT_EQ(n0.cleanedAt, at(4));
    EXPECT_EQ(n0.authorName, std::nullopt);
    EXPECT_EQ(w.notes[1].noteType, QStringLiteral("voice"));
    EXPECT_EQ(w.notes[1].audioFileName, O("a.m4a"));
    EXPECT_EQ(w.notes[1].authorName, O("Kim"));
    EXPECT_EQ(w.captureFileNames,
              (QStringList{ QStringLiteral("one.jpg"), QStringLiteral("two.jpg"), QStringLiteral("one.jpg") }));
}

// A contact holds no opportunities of its own: the conversion picks those of its event whose
// company matches. Each row gives one contact company, the companies of the event's opportunities
// and the positions that should be picked.
TEST_F(SyncModelConversionTest, OpportunitiesAreChosenByTheCompanyKey)
{
    struct Case {
        const char* name;
        QString contactCompany;
        QList<QString> opportunityCompanies;
        QList<int> expected; // indexes into opportunityCompanies, in event order
    };
    // In the first row "Acme " matches "ACME" and "\tacme\r\n" but not "Acme Inc.", which gives 0
    // and 2. In the second a no-break space counts as blank too. In the third a ready-made
    // accented letter equals a base letter followed by U+0301. In the last, two inner spaces
    // differ from one, so nothing matches.
    const Case cases[] = {
        { "letter case and white space or line breaks at either end",
          u(u"Acme "), { u(u"ACME"), u(u"Acme Inc."), u(u"\tacme\r\n"), u(u"Other") }, { 0, 2 } },
        { "empty or blank company takes the blank ones",
          u(u" "), { u(u""), u(u"Acme"), u(u"\n \u00A0") }, { 0, 2 } },
        { "canonically equivalent accents",
          u(u"Soci\u00E9t\u00E9"), { u(u"SOCIE\u0301TE\u0301") }, { 0 } },
        { "inner spaces count", u(u"Acme  Corp"), { u(u"Acme Corp") }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new event for each row. Opportunities of earlier rows remain in the context but belong
        // to other events, so they cannot turn up in this row's result.
        Event* event = makeEvent();
        Contact* contact = makeContact(event, QStringLiteral("Anna"), QStringLiteral("Smith"), c.contactCompany);
        // A second person with the same company text, used below to show that the choice depends
        // on the company and not on the contact.
        Contact* sameCompany = makeContact(event, QStringLiteral("Bo"), QStringLiteral("Berg"), c.contactCompany);
        QList<Opportunity*> opps;
        // Appended in table order, so opps[i] is the record made from opportunityCompanies[i] and
        // the expected indexes fit both lists.
        for (const QString& company : c.opportunityCompanies) opps.append(makeOpportunity(event, company));

        const ContactSyncModel w = makeContactSyncModel(contact);
        // The sizes must agree before the loop indexes the result. In the last row both are zero
        // and the loop does not run.
        ASSERT_EQ(w.opportunities.size(), c.expected.size());
        for (int i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(w.opportunities[i].id, opps[c.expected[i]]->id());
            EXPECT_EQ(w.opportunities[i].companyName, c.opportunityCompanies[c.expected[i]]); // as stored
        }
        // Every contact of the company carries the same opportunities.
        EXPECT_EQ(makeContactSyncModel(sameCompany).opportunities, w.opportunities);
    }

    // No event: no opportunities.
    Contact::Fields f;
    f.id = QUuid::createUuid();
    f.company = QStringLiteral("Acme");
    // Lives on the stack and is never inserted. Its company equals that of opportunities made
    // above, so the empty result shows that matching stays within a contact's event.
    Contact lonely(f);
    EXPECT_TRUE(makeContactSyncModel(&lonely).opportunities.isEmpty());
}

// Covers one opportunity twice: first with the two enumerations unset, then with both set.
TEST_F(SyncModelConversionTest, OpportunityFieldsAndOptionalEnumerations)
{
    Event* event = makeEvent();
    Opportunity* o = makeOpportunity(event, QStringLiteral("Acme"), 7);
    o->setValue(99.5);
    o->setNotes(QStringLiteral("notes"));
    o->setCleanedNotes(QStringLiteral("cleaned"));
    o->setHubspotDealId(QStringLiteral("d1"));
    o->setSuggestedByAI(true);

    auto w = makeOpportunitySyncModel(o);
    EXPECT_EQ(w.id, o->id());
    EXPECT_EQ(w.updatedAt, at(7));
    EXPECT_EQ(w.title, QStringLiteral("Deal"));
    EXPECT_EQ(w.value, 99.5);
    // Neither currency nor stage is set by the test or by makeOpportunity(), so these two lines
    // pin the values a new opportunity starts with.
    EXPECT_EQ(w.currency, QStringLiteral("USD"));
    EXPECT_EQ(w.stage, QStringLiteral("Exploring"));
    EXPECT_EQ(w.timeline, std::nullopt);
    EXPECT_EQ(w.confidence, std::nullopt);
    EXPECT_EQ(w.notes, O("notes"));
    EXPECT_EQ(w.hubspotDealId, O("d1"));
    EXPECT_TRUE(w.suggestedByAI);
    EXPECT_EQ(w.sourceNoteID, std::nullopt);

    // The enumerations travel as their text, "This quarter" and "Medium", not as the enumerator
    // names.
    o->setTimelineValue(OpportunityTimeline::thisQuarter);
    o->setConfidenceValue(OpportunityConfidence::medium);
    // The wire form is a copy taken at the time of the call, so it has to be built again to show
    // the two setters.
    w = makeOpportunitySyncModel(o);
    EXPECT_EQ(w.timeline, O("This quarter"));
    EXPECT_EQ(w.confidence, O("Medium"));
}

// The stored event is filled with values that the form contradicts or leaves out. Applying the
// form must replace or clear the descriptive ones, while identity, creation time, residency and
// contacts stay.
TEST_F(SyncModelConversionTest, EventFormOverwritesTheDescriptiveFields)
{
    Event* e = makeEvent(QStringLiteral("Old"));
    const QUuid id = e->id();
    e->setLocation(QStringLiteral("Paris"));
    e->setUpdatedAt(at(100));
    e->setTeamMemberDeviceIDs({ QStringLiteral("A") });
    e->setEuResidency(true);
    e->setIsArchived(true);
    e->setEventWebsite(QStringLiteral("old.example"));
    Contact* kept = makeContact(e, QStringLiteral("Anna"), QString(), QString());

    EventSyncModel w;
    // Deliberately not the stored event's id: applying the form must not give the event a new
    // identity.
    w.id = QUuid::createUuid();
    w.name = QStringLiteral("New");
    w.startDate = at(1);
    // Earlier than the stored creation time and expected to be ignored: createdAt() is still at(0)
    // afterwards.
    w.createdAt = at(-500);
    w.updatedAt = at(50); // older than the stored one: still taken
    w.isAdminDevice = true;
    w.adminDeviceID = QStringLiteral("ADMIN");
    // An empty code is a value, not an absent one, and is expected back as O("").
    w.teamCode = QString("");
    applyEventSyncModel(w, e);
    save();

    EXPECT_EQ(e->id(), id);
    EXPECT_EQ(e->createdAt(), at(0));
    EXPECT_EQ(e->name(), QStringLiteral("New"));
    EXPECT_EQ(e->startDate(), at(1));
    // The form has no location, and absence clears the stored Paris instead of leaving it. The
    // website goes the same way, and the team list and the archived mark fall back to empty and
    // false.
    EXPECT_EQ(e->location(), std::nullopt);
    EXPECT_EQ(e->updatedAt(), at(50));
    EXPECT_TRUE(e->teamMemberDeviceIDs().isEmpty());
    EXPECT_TRUE(e->isAdminDevice());
    EXPECT_EQ(e->adminDeviceID(), O("ADMIN"));
    EXPECT_EQ(e->teamCode(), O(""));
    EXPECT_FALSE(e->isArchived());
    EXPECT_EQ(e->eventWebsite(), std::nullopt);
    // The form built here does not set residency, and the stored true is expected to survive.
    EXPECT_TRUE(e->euResidency());
    // The contact hangs on the stored event and must still be attached after the overwrite.
    EXPECT_EQ(e->contacts(), QList<Contact*>{ kept });
}

} // namespace
