// New contacts from their wire form, and notes that arrive alone.
#include "SyncFixture.h"

#include "sync/SyncMergeEngine.h"

using namespace qm;
using namespace qm::test;

namespace {

using O = std::optional<QString>;

// These tests hand a wire contact or note to SyncMergeEngine and compare the resulting object with
// the values that came in. The display name in AppSettings is state that the engine reads beside
// its arguments, so a test whose result depends on that name sets it before the call.
class ContactCreationTest : public SyncFixture {};

TEST_F(ContactCreationTest, SourceAndStatusFallBackWhenTheTextIsUnknown)
{
    // The texts go in just as the wire would carry them; the expected values are the typed ones
    // after any fallback.
    struct Case {
        const char* source;
        const char* status;
        Contact::ContactSource expectedSource;
        Contact::MeetingStatus expectedStatus;
    };
    // Source and status fall back separately: "badge" turns into scanned while the "declined"
    // beside it is kept. Upper and lower case count, so "Imported" gives scanned and "Met" gives
    // notMet.
    const Case cases[] = {
        { "imported", "met", Contact::ContactSource::imported, Contact::MeetingStatus::met },
        { "screenshotImport", "noShow", Contact::ContactSource::screenshotImport, Contact::MeetingStatus::noShow },
        { "badge", "declined", Contact::ContactSource::scanned, Contact::MeetingStatus::declined },
        { "Imported", "Met", Contact::ContactSource::scanned, Contact::MeetingStatus::notMet },
        { "", "", Contact::ContactSource::scanned, Contact::MeetingStatus::notMet },
    };
    Event* event = makeEvent();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + "/" + c.status);
        ContactSyncModel w = wireContact();
        w.source = QString::fromLatin1(c.source);
        w.status = QString::fromLatin1(c.status);
        Contact* created = SyncMergeEngine::createContact(w, event, QStringLiteral("Pat"));
        EXPECT_EQ(created->sourceValue(), c.expectedSource);
        // The raw field is compared as well as the typed one. If the typed getter did a fallback
        // of its own, an unknown text left in the raw field would go unnoticed: for "badge" the
        // raw field must hold the raw form of scanned, not the incoming word.
        EXPECT_EQ(created->source(), toRaw(c.expectedSource));
        EXPECT_EQ(created->statusValue(), c.expectedStatus);
        EXPECT_EQ(created->status(), toRaw(c.expectedStatus));
    }
}

// The expected lists are those of appending the sender first and taking out the desktop user's
// name last. With Ann and Lee on the wire, sender Bob and display name Lee, the list grows to Ann,
// Lee, Bob and ends as Ann, Bob. With Lee as both sender and display name, only Ann is left.
TEST_F(ContactCreationTest, TeammatesAddTheSenderOfAMeetingButNeverTheDesktopUser)
{
    // The lists are compared with their order, so an added sender must stand at the end.
    struct Case {
        const char* name;
        QStringList wire;
        QString status;
        QString sender;
        QString displayName;
        QStringList expected;
    };
    const QString ann = QStringLiteral("Ann"), lee = QStringLiteral("Lee"), bob = QStringLiteral("Bob");
    const QString met = QStringLiteral("met");
    // The sender is checked against the list before it is added, but the list itself is not rid of
    // repeats: Bob beside a listed Bob stays one entry, while Ann listed twice stays twice.
    const Case cases[] = {
        { "sender appended, desktop user removed", { ann, lee }, met, bob, lee, { ann, bob } },
        { "a sender who is the desktop user is removed again", { ann, lee }, met, lee, lee, { ann } },
        { "an empty sender adds nothing", { ann }, met, QString(), QString(), { ann } },
        { "an empty display name removes nothing", { ann, lee }, met, bob, QString(), { ann, lee, bob } },
        { "repeats of other names stay", { ann, ann }, QStringLiteral("declined"), bob, lee, { ann, ann } },
        { "a sender already listed is not added twice", { bob }, met, bob, QString(), { bob } },
        { "only the exact text met adds the sender", { ann }, QStringLiteral("Met"), bob, QString(), { ann } },
    };
    Event* event = makeEvent();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The function receives only the wire contact and the sender, so the desktop user's name
        // has to be in the settings before the call.
        AppSettings::shared().setDisplayName(c.displayName);
        ContactSyncModel w = wireContact();
        w.alsoMetBy = c.wire;
        w.status = c.status;
        EXPECT_EQ(SyncMergeEngine::computeAlsoMetBy(w, c.sender), c.expected);
        // The same cases go through createContact, so that a new contact is proved to get this
        // list and not the bare wire list.
        EXPECT_EQ(SyncMergeEngine::createContact(w, event, c.sender)->alsoMetBy(), c.expected);
    }
}

// The contact is created, inserted and saved, then fetched after the store is opened again, so the
// later checks speak for what was stored and not for what was in memory.
TEST_F(ContactCreationTest, CopiesTheWireFormAndKeepsItsNotesAcrossAReopen)
{
    AppSettings::shared().setDisplayName(QStringLiteral("Lee"));
    Event* event = makeEvent();
    // The id is copied now because it is compared after the reopen, when the event is reached anew
    // through the fetched contact.
    const QUuid eventID = event->id();
    ContactSyncModel w = wireContact();
    w.email = QString("");
    w.rank = 3;
    w.overallScore = 8.5;
    w.metAt = at(5);
    w.interactionRating = 4;
    // Unlike an unknown source or status, an unknown enrichment status has no fallback: this text
    // must come back unchanged.
    w.enrichmentStatus = QStringLiteral("weird");
    w.emailVerified = true;
    w.isFavorite = true;
    w.pdlPersonJSON = QStringLiteral("{\"a\":[1,2]}");
    w.companyTags = QStringLiteral("a, b");
    w.originalDeviceID = QStringLiteral("PHONE-1");
    w.captureFileNames = { QStringLiteral("card.jpg") };
    ContactSyncModel::NoteSyncModel first = wireNote(QStringLiteral("first"));
    first.authorName = QString("");
    ContactSyncModel::NoteSyncModel second = wireNote(QStringLiteral("second"));
    second.noteType = QStringLiteral("handwriting");
    // The first note is listed twice on purpose, with the same id and sync id, so three entries
    // must give two notes.
    w.notes = { first, second, first };
    w.opportunities = { wireOpportunity() };

    Contact* c = SyncMergeEngine::createContact(w, event, QStringLiteral("Pat"));
    // createContact is not given the context, so inserting the contact is left to the caller. Its
    // notes get no insert of their own here and must still be found after the save.
    ctx->insert(c);
    EXPECT_EQ(c->capturedBy(), O("Pat"));
    ASSERT_TRUE(c->lastSyncedAt().has_value());
    save();

    openStore();
    const auto contacts = ctx->fetch<Contact>();
    // This has to stop the test on failure, because taking the first element of an empty list is
    // not allowed.
    ASSERT_EQ(contacts.size(), 1);
    c = contacts.first();
    EXPECT_EQ(c->id(), w.id);
    EXPECT_EQ(c->syncID(), w.syncID);
    ASSERT_TRUE(c->event());
    EXPECT_EQ(c->event()->id(), eventID);
    EXPECT_EQ(c->email(), O(""));
    EXPECT_EQ(c->phone(), std::nullopt);
    EXPECT_EQ(c->rank(), 3);
    EXPECT_EQ(c->overallScore(), 8.5);
    EXPECT_EQ(c->metAt(), at(5));
    EXPECT_EQ(c->interactionRating(), 4);
    EXPECT_EQ(c->enrichmentStatus(), O("weird"));
    EXPECT_TRUE(c->emailVerified());
    EXPECT_FALSE(c->phoneVerified());
    EXPECT_TRUE(c->isFavorite());
    EXPECT_FALSE(c->isArchived());
    EXPECT_EQ(c->pdlPersonJSON(), w.pdlPersonJSON);
    EXPECT_EQ(c->companyTags(), w.companyTags);
    EXPECT_EQ(c->originalDeviceID(), O("PHONE-1"));
    // Creation itself counts as the first sync.
    EXPECT_EQ(c->syncCount(), 1);
    // The wire form named card.jpg among its capture files, but a file name alone must not create
    // a capture.
    EXPECT_TRUE(c->captures().isEmpty());
    // Opportunities are the caller's to create.
    EXPECT_TRUE(ctx->fetch<Opportunity>().isEmpty());

    // The notes that came with the new contact are kept, once each, with
    // their own ids and sync ids.
    const auto notes = c->notes();
    // The repeated entry is gone and the order of first appearance is kept, which the checks by
    // index below rely on.
    ASSERT_EQ(notes.size(), 2);
    EXPECT_EQ(notes[0]->id(), first.id);
    EXPECT_EQ(notes[0]->syncID(), first.syncID);
    EXPECT_EQ(notes[0]->textContent(), O("first"));
    EXPECT_EQ(notes[0]->createdByName(), O("")); // an empty author stays empty
    EXPECT_EQ(notes[1]->id(), second.id);
    EXPECT_EQ(notes[1]->noteTypeValue(), ContactNote::NoteType::handwriting);
    // A note without an author takes the desktop's display name, Lee, and not the sender Pat, who
    // is recorded as the one who captured the contact.
    EXPECT_EQ(notes[1]->createdByName(), O("Lee"));
    // Notes bear the desktop's device identifier, even though the contact keeps PHONE-1 as its
    // original device.
    EXPECT_EQ(notes[1]->createdByDeviceID(), O("DESKTOP-DEVICE"));

    // A later note delta for a note that came with the contact is no duplicate.
    EXPECT_FALSE(SyncMergeEngine::mergeDeltaNote(second, c->syncID(), contacts, ctx));
    EXPECT_EQ(c->notes().size(), 2);
}

// The sender fills the field only while the optional holds nothing; a value that is present is
// kept as it came.
TEST_F(ContactCreationTest, CapturedByFallsBackToTheSenderOnlyWhenAbsent)
{
    Event* event = makeEvent();
    ContactSyncModel w = wireContact();
    EXPECT_EQ(SyncMergeEngine::createContact(w, event, QStringLiteral("Pat"))->capturedBy(), O("Pat"));
    w.capturedBy = QString("");
    EXPECT_EQ(SyncMergeEngine::createContact(w, event, QStringLiteral("Pat"))->capturedBy(), O(""));
}

TEST_F(ContactCreationTest, DeltaNotesAreAddedOnceToTheContactWithThatSyncID)
{
    Event* event = makeEvent();
    Event* other = makeEvent(QStringLiteral("Other"));
    Contact* anna = makeContact(event, QStringLiteral("Anna"), QStringLiteral("Smith"), QStringLiteral("Acme"));
    Contact* elsewhere = makeContact(other, QStringLiteral("Bo"), QStringLiteral("Berg"), QStringLiteral("Acme"));
    save();
    // Only this event's contacts are searched. Bo is stored too, but under the other event, so a
    // note with Bo's sync id finds no contact and is refused.
    const QList<Contact*> eventContacts = event->contacts();

    // For a refused note the loop goes on before it reads the expected type and author, so those
    // two are left blank in such cases.
    struct Case {
        const char* name;
        QUuid contactSyncID;
        QString noteType;
        O authorName;
        QString displayName;
        bool added;
        ContactNote::NoteType expectedType;
        O expectedAuthor;
    };
    // An unknown note type does not refuse the note: "voice" gives a voice note, while "Voice" is
    // stored as text.
    const Case cases[] = {
        { "unknown contact", QUuid::createUuid(), QStringLiteral("text"), {}, QString(), false, {}, {} },
        { "contact of another event", elsewhere->syncID(), QStringLiteral("text"), {}, QString(), false, {}, {} },
        { "voice note, display name as author", anna->syncID(), QStringLiteral("voice"), {}, QStringLiteral("Ann"),
          true, ContactNote::NoteType::voice, O("Ann") },
        { "capitalised type gives text, no author without display name", anna->syncID(), QStringLiteral("Voice"), {},
          QString(), true, ContactNote::NoteType::text, std::nullopt },
        { "an empty author stays empty", anna->syncID(), QStringLiteral("handwriting"), O(""), QStringLiteral("Ann"),
          true, ContactNote::NoteType::handwriting, O("") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings::shared().setDisplayName(c.displayName);
        ContactSyncModel::NoteSyncModel n = wireNote();
        n.noteType = c.noteType;
        n.authorName = c.authorName;
        // Anna keeps her notes from case to case, so the counts are compared with those before the
        // call: the three accepted cases start at 0, 1 and 2 notes.
        const int notesBefore = int(anna->notes().size());
        const int countBefore = anna->syncCount();
        // One millisecond of slack keeps the comparisons below true for a time stamped in the same
        // instant.
        const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
        EXPECT_EQ(SyncMergeEngine::mergeDeltaNote(n, c.contactSyncID, eventContacts, ctx), c.added);
        // A refused note must leave Anna untouched, her sync count included.
        if (!c.added) {
            EXPECT_EQ(anna->notes().size(), notesBefore);
            EXPECT_EQ(anna->syncCount(), countBefore);
            continue;
        }
        ASSERT_EQ(anna->notes().size(), notesBefore + 1);
        ContactNote* note = anna->notes().last();
        EXPECT_EQ(note->id(), n.id);
        EXPECT_EQ(note->syncID(), n.syncID);
        // The creation time is the one from the wire, whereas the update time is that of the
        // merge.
        EXPECT_EQ(note->createdAt(), n.createdAt);
        EXPECT_GE(note->updatedAt(), before);
        EXPECT_EQ(note->noteTypeValue(), c.expectedType);
        EXPECT_EQ(note->createdByName(), c.expectedAuthor);
        EXPECT_EQ(note->createdByDeviceID(), O("DESKTOP-DEVICE"));
        EXPECT_EQ(anna->syncCount(), countBefore + 1);
        EXPECT_GE(*anna->lastSyncedAt(), before);

        // A second delivery, even with another text, adds nothing.
        n.textContent = QStringLiteral("changed");
        // Only the text differs from the first delivery, so the note is recognised by its identity
        // and not by its content. The stored text stays and the sync is not counted again.
        EXPECT_FALSE(SyncMergeEngine::mergeDeltaNote(n, c.contactSyncID, eventContacts, ctx));
        EXPECT_EQ(anna->syncCount(), countBefore + 1);
        EXPECT_EQ(note->textContent(), O("Met at booth"));
    }
    save();
    // Three of the five cases add a note. Counting in the whole store also catches a note that was
    // created but belongs to no contact.
    EXPECT_EQ(ctx->fetch<ContactNote>().size(), 3);
}

// Without a stored device identifier a new one is made, kept and used.
TEST_F(ContactCreationTest, DeltaNoteMakesTheDeviceIdentifierWhenMissing)
{
    // The other tests find DESKTOP-DEVICE stored, so the entry has to go before the merge is
    // forced to make one.
    deleteKeychainItem(QString::fromLatin1(deviceUUIDAccount));
    Event* event = makeEvent();
    Contact* anna = makeContact(event, QStringLiteral("Anna"), QStringLiteral("Smith"), QStringLiteral("Acme"));
    ASSERT_TRUE(SyncMergeEngine::mergeDeltaNote(wireNote(), anna->syncID(), { anna }, ctx));
    const auto stored = readKeychainString(QString::fromLatin1(deviceUUIDAccount));
    ASSERT_TRUE(stored.has_value());
    // Parsing gives a null id for malformed text, so this proves that the new identifier is a
    // well-formed UUID.
    EXPECT_FALSE(QUuid::fromString(*stored).isNull());
    EXPECT_EQ(anna->notes().first()->createdByDeviceID(), stored);
}

} // namespace
