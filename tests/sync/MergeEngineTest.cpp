// Merging an incoming contact into its stored match, step by step, on
// records of a real store file.
#include "SyncFixture.h"

#include "sync/SyncMergeEngine.h"

#include <functional>

using namespace qm;
using namespace qm::test;

namespace {

using O = std::optional<QString>;

// One row of a table: how to prepare the stored contact, what to alter in the incoming one, and
// what the merge must return and leave behind. It is a plain aggregate, so the order of the fields
// is the order of values in each row, and the two last ones may be left out.
struct MergeCase {
    const char* name;
    // May be null: the contact then stays as makeContact() built it, with optional values such as
    // e-mail, rating and enrichment state absent.
    std::function<void(Contact*)> stored;
    // May be null: the bare wireContact() is then merged. That is not always a no-op, since an
    // absent owner clears a stored one and a notMet status can undo a meeting.
    std::function<void(ContactSyncModel&)> incoming;
    // The expected return value of mergeContact(). It covers the contact's data only: the sync
    // count and time move on even where this is false.
    bool changed;
    // Runs on the contact in memory right after its merge, before anything is saved. May be null
    // where the return value says enough.
    std::function<void(Contact*)> check;
    // Passed to mergeContact() as the name of the teammate whose phone sent the contact. The
    // meeting rules add it to alsoMetBy or remove it from there.
    QString sender = QStringLiteral("Pat");
    // The desktop user's own name in the settings. Null by default, which means no teammate is
    // held to be the desktop user.
    QString displayName = QString();
};

// Runs tables of merge cases against contacts of the fixture's store. A rule is tested by adding a
// row; only merges that need several steps on the same contact are written out as tests of their
// own.
class MergeEngineTest : public SyncFixture {
protected:
    // Merges each row into a fresh contact of one shared event, so no row sees the stored values
    // of another. The match is handed straight to mergeContact(), which is why all the contacts
    // can bear the same name and company.
    void run(const MergeCase* cases, size_t count)
    {
        Event* event = makeEvent();
        for (size_t i = 0; i < count; ++i) {
            const MergeCase& c = cases[i];
            // Adds the row's name to any failure below, including those raised inside its check,
            // which would otherwise show only a line shared by all rows or a bare value.
            SCOPED_TRACE(c.name);
            // Set for every row, also when null, because the settings object is shared: a name
            // left by one row would otherwise filter teammates in the next.
            AppSettings::shared().setDisplayName(c.displayName);
            Contact* s = makeContact(event, QStringLiteral("Anna"), QStringLiteral("Smith"), QStringLiteral("Acme"));
            // The steps are tested first because calling an empty std::function throws
            // std::bad_function_call.
            if (c.stored) c.stored(s);
            ContactSyncModel w = wireContact();
            // Comes before the incoming step, so that a row could still give the wire contact
            // another id.
            w.id = s->id();
            if (c.incoming) c.incoming(w);
            // Read after the stored step, so that whatever the preparation does to the counter is
            // not taken for the merge's own increment.
            const int countBefore = s->syncCount();
            // One millisecond of slack, so that a sync time which comes out marginally earlier
            // than this reading still passes the comparison below.
            const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
            EXPECT_EQ(SyncMergeEngine::mergeContact(w, s, c.sender, ctx), c.changed);
            // Bookkeeping happens whether or not anything changed.
            EXPECT_EQ(s->syncCount(), countBefore + 1);
            // The next line dereferences the value, so a missing one has to stop here. The return
            // leaves run() as a whole: later rows and the save are skipped.
            ASSERT_TRUE(s->lastSyncedAt().has_value());
            EXPECT_GE(*s->lastSyncedAt(), before);
            if (c.check) c.check(s);
        }
        // One save for the whole table, after the last row: it shows that the store accepts all
        // the merged contacts together. The checks have run by then, so they say nothing about
        // values read back.
        save();
    }
};

// The basic rule is to fill: an incoming value is taken only where the stored one is absent, and
// an empty text counts as a value on both sides. The exception is enriched data arriving over data
// that is not enriched, which replaces stored values too. Flags only rise, and some properties are
// never merged.
TEST_F(MergeEngineTest, ContactDataFillsAbsentValuesAndEnrichedDataReplacesUnenriched)
{
    const MergeCase cases[] = {
        { "a stored empty e-mail is a value and stays",
          [](Contact* s) { s->setEmail(QString("")); },
          [](ContactSyncModel& w) { w.email = QStringLiteral("a@x.com"); }, false,
          [](Contact* s) { EXPECT_EQ(s->email(), O("")); } },
        { "an incoming empty text fills an absent value",
          nullptr, [](ContactSyncModel& w) { w.email = QString(""); }, true,
          [](Contact* s) { EXPECT_EQ(s->email(), O("")); } },
        { "stored values win over differing incoming ones",
          [](Contact* s) { s->setPhone(QStringLiteral("1")); s->setRank(3); },
          [](ContactSyncModel& w) { w.phone = QStringLiteral("2"); w.rank = 9; w.city = QStringLiteral("Lyon"); w.fitScore = 0.5; },
          true,
          [](Contact* s) {
              // Phone "1" stays against "2" and rank 3 against 9. The change reported comes from
              // city and fit score alone, which were absent and are filled.
              EXPECT_EQ(s->phone(), O("1"));
              EXPECT_EQ(s->rank(), 3);
              EXPECT_EQ(s->city(), O("Lyon"));
              // An exact comparison is fine here: 0.5 has an exact binary form.
              EXPECT_EQ(s->fitScore(), 0.5);
          } },
        { "enriched incoming over unenriched stored replaces the contact data",
          [](Contact* s) {
              // inProgress does not count as enriched, so the complete data coming in may
              // overwrite phone, e-mail and title instead of just filling gaps.
              s->setEnrichmentStatus(QStringLiteral("inProgress"));
              s->setPhone(QStringLiteral("old"));
              s->setEmail(QStringLiteral("old@x.com"));
              s->setTitle(QStringLiteral("Intern"));
          },
          [](ContactSyncModel& w) {
              w.enrichmentStatus = QStringLiteral("complete");
              w.enrichedAt = at(100);
              w.enrichmentSource = QStringLiteral("pdl");
              w.phone = QStringLiteral("new");
              w.email = QStringLiteral("new@x.com");
              // Has no stored counterpart, as does the website below: the replacement fills absent
              // values along with overwriting present ones.
              w.linkedinURL = QStringLiteral("in/anna");
              w.title = QStringLiteral("CEO");
              w.companyWebsite = QStringLiteral("acme.com");
          },
          true,
          [](Contact* s) {
              EXPECT_EQ(s->phone(), O("new"));
              EXPECT_EQ(s->email(), O("new@x.com"));
              EXPECT_EQ(s->linkedinURL(), O("in/anna"));
              EXPECT_EQ(s->title(), O("CEO"));
              EXPECT_EQ(s->companyWebsite(), O("acme.com"));
              // The state moves together with its date and source, so the three keep describing
              // the same enrichment.
              EXPECT_EQ(s->enrichmentStatus(), O("complete"));
              EXPECT_EQ(s->enrichedAt(), at(100));
              EXPECT_EQ(s->enrichmentSource(), O("pdl"));
          } },
        { "enriched over enriched keeps the stored data but still fills",
          [](Contact* s) { s->setEnrichmentStatus(QStringLiteral("partial")); s->setPhone(QStringLiteral("old")); },
          [](ContactSyncModel& w) {
              // Both sides are partial, so neither outranks the other and the fill rule applies:
              // phone "old" stays, the absent e-mail is taken.
              w.enrichmentStatus = QStringLiteral("partial");
              w.phone = QStringLiteral("new");
              w.email = QStringLiteral("a@x.com");
          },
          true,
          [](Contact* s) {
              EXPECT_EQ(s->phone(), O("old"));
              EXPECT_EQ(s->email(), O("a@x.com"));
              EXPECT_EQ(s->enrichmentStatus(), O("partial"));
          } },
        { "a country code that arrives brings its location source, even an absent one",
          [](Contact* s) { s->setLocationSource(QStringLiteral("manual")); },
          [](ContactSyncModel& w) { w.countryCode = QStringLiteral("FR"); }, true,
          [](Contact* s) {
              EXPECT_EQ(s->countryCode(), O("FR"));
              // Code and source travel as a pair. Keeping "manual" would claim that FR was entered
              // by hand, though the phone sent no source for it.
              EXPECT_EQ(s->locationSource(), std::nullopt);
          } },
        { "a stored country code keeps its location source",
          [](Contact* s) { s->setCountryCode(QStringLiteral("DE")); s->setLocationSource(QStringLiteral("manual")); },
          [](ContactSyncModel& w) { w.countryCode = QStringLiteral("FR"); w.locationSource = QStringLiteral("gps"); },
          false,
          [](Contact* s) {
              // DE is present, so FR is refused, and "gps" with it: the source is not judged on
              // its own.
              EXPECT_EQ(s->countryCode(), O("DE"));
              EXPECT_EQ(s->locationSource(), O("manual"));
          } },
        { "verification flags are raised, never lowered",
          [](Contact* s) { s->setPhoneVerified(true); },
          [](ContactSyncModel& w) { w.emailVerified = true; w.phoneVerified = false; }, true,
          [](Contact* s) {
              // This flag makes the merge report a change. The incoming false for the phone is
              // ignored rather than copied.
              EXPECT_TRUE(s->emailVerified());
              EXPECT_TRUE(s->phoneVerified());
          } },
        { "the target flag is raised",
          nullptr, [](ContactSyncModel& w) { w.isTarget = true; }, true,
          [](Contact* s) { EXPECT_TRUE(s->isTarget()); } },
        { "properties outside the rules are never taken",
          [](Contact* s) { s->setCountry(QStringLiteral("France")); },
          [](ContactSyncModel& w) {
              // Each value from here on differs from the stored one, so the expected false proves
              // that none of them was taken, not even as a fill: capturedBy is absent in the store
              // and stays so.
              w.firstName = QStringLiteral("Other");
              w.company = QStringLiteral("Other Co");
              w.country = QStringLiteral("Spain");
              w.isFavorite = true;
              w.source = QStringLiteral("imported");
              w.capturedBy = QStringLiteral("Kim");
              w.captureFileNames = { QStringLiteral("card.jpg") };
          },
          false,
          [](Contact* s) {
              EXPECT_EQ(s->firstName(), QStringLiteral("Anna"));
              EXPECT_EQ(s->company(), QStringLiteral("Acme"));
              EXPECT_EQ(s->country(), O("France"));
              EXPECT_FALSE(s->isFavorite());
              EXPECT_EQ(s->source(), QStringLiteral("manual"));
              EXPECT_EQ(s->capturedBy(), std::nullopt);
              // File names in the incoming contact do not create capture records in this merge.
              EXPECT_TRUE(s->captures().isEmpty());
          } },
    };
    // The count is taken from the array itself, so a new row needs no other edit.
    run(cases, std::size(cases));
}

// Four groups with rules other than filling. The incoming owner always wins, even when absent, and
// is compared regardless of Unicode normal form. The higher rating wins. A plan is replaced only
// by a user's edit over one not edited here. The enrichment state only advances, with unknown
// incoming names ignored.
TEST_F(MergeEngineTest, OwnerRatingPlanAndEnrichmentFollowTheirOwnRules)
{
    const MergeCase cases[] = {
        { "an absent owner clears the stored one",
          [](Contact* s) { s->setOwnedBy(QStringLiteral("Lee")); }, nullptr, true,
          [](Contact* s) { EXPECT_EQ(s->ownedBy(), std::nullopt); } },
        { "a differing owner replaces the stored one",
          [](Contact* s) { s->setOwnedBy(QStringLiteral("Lee")); },
          [](ContactSyncModel& w) { w.ownedBy = QStringLiteral("Kim"); }, true,
          [](Contact* s) { EXPECT_EQ(s->ownedBy(), O("Kim")); } },
        { "the same owner in another normal form is no change",
          [](Contact* s) { s->setOwnedBy(u(u"Jos\u00E9")); },
          [](ContactSyncModel& w) { w.ownedBy = u(u"Jose\u0301"); }, false, nullptr },
        { "a lower rating changes nothing",
          [](Contact* s) { s->setInteractionRating(5); },
          [](ContactSyncModel& w) { w.interactionRating = 4; }, false,
          [](Contact* s) { EXPECT_EQ(s->interactionRating(), 5); } },
        { "a higher rating wins",
          [](Contact* s) { s->setInteractionRating(4); },
          [](ContactSyncModel& w) { w.interactionRating = 5; }, true,
          [](Contact* s) { EXPECT_EQ(s->interactionRating(), 5); } },
        { "an absent rating changes nothing",
          [](Contact* s) { s->setInteractionRating(3); }, nullptr, false,
          [](Contact* s) { EXPECT_EQ(s->interactionRating(), 3); } },
        { "a plan edited by a user replaces one that was not",
          [](Contact* s) { s->setAiActionPlan(QStringLiteral("old")); },
          [](ContactSyncModel& w) { w.aiActionPlan = QStringLiteral("new"); w.actionPlanEditedByUser = true; }, true,
          [](Contact* s) {
              // Text and flag are taken together. With the flag now set, a further edited plan
              // from a phone would be refused, as the next row shows.
              EXPECT_EQ(s->aiActionPlan(), O("new"));
              EXPECT_TRUE(s->actionPlanEditedByUser());
          } },
        { "a plan edited here stays",
          [](Contact* s) { s->setAiActionPlan(QStringLiteral("mine")); s->setActionPlanEditedByUser(true); },
          [](ContactSyncModel& w) { w.aiActionPlan = QStringLiteral("new"); w.actionPlanEditedByUser = true; }, false,
          [](Contact* s) { EXPECT_EQ(s->aiActionPlan(), O("mine")); } },
        { "an unedited incoming plan does not replace a stored one",
          [](Contact* s) { s->setAiActionPlan(QStringLiteral("old")); },
          [](ContactSyncModel& w) { w.aiActionPlan = QStringLiteral("new"); w.aiSummary = QStringLiteral("sum"); }, true,
          [](Contact* s) {
              // The plan stays because the incoming one is not marked as edited. The summary was
              // absent and is filled, and that alone makes the result true.
              EXPECT_EQ(s->aiActionPlan(), O("old"));
              EXPECT_EQ(s->aiSummary(), O("sum"));
          } },
        { "the edited flag alone is raised",
          nullptr, [](ContactSyncModel& w) { w.actionPlanEditedByUser = true; }, true,
          [](Contact* s) { EXPECT_TRUE(s->actionPlanEditedByUser()); } },
        { "incoming none over an absent state is taken over",
          nullptr, [](ContactSyncModel& w) { w.enrichmentStatus = QStringLiteral("none"); }, true,
          [](Contact* s) { EXPECT_EQ(s->enrichmentStatus(), O("none")); } },
        { "partial takes complete",
          [](Contact* s) { s->setEnrichmentStatus(QStringLiteral("partial")); s->setEnrichmentSource(QStringLiteral("a")); },
          [](ContactSyncModel& w) { w.enrichmentStatus = QStringLiteral("complete"); }, true,
          [](Contact* s) {
              // Complete ranks above partial, so the state is replaced, and the old source "a"
              // goes with it.
              EXPECT_EQ(s->enrichmentStatus(), O("complete"));
              EXPECT_EQ(s->enrichmentSource(), std::nullopt); // taken over with the state, absent included
          } },
        { "failed takes partial but complete takes nothing",
          [](Contact* s) { s->setEnrichmentStatus(QStringLiteral("complete")); },
          [](ContactSyncModel& w) { w.enrichmentStatus = QStringLiteral("failed"); }, false,
          [](Contact* s) { EXPECT_EQ(s->enrichmentStatus(), O("complete")); } },
        { "inProgress does not go back to none",
          [](Contact* s) { s->setEnrichmentStatus(QStringLiteral("inProgress")); },
          [](ContactSyncModel& w) { w.enrichmentStatus = QStringLiteral("none"); }, false, nullptr },
        { "an unknown state is ignored",
          nullptr, [](ContactSyncModel& w) { w.enrichmentStatus = QStringLiteral("Complete"); }, false,
          [](Contact* s) { EXPECT_EQ(s->enrichmentStatus(), std::nullopt); } },
        { "a stored unknown state counts as none",
          [](Contact* s) { s->setEnrichmentStatus(QStringLiteral("weird")); },
          [](ContactSyncModel& w) { w.enrichmentStatus = QStringLiteral("failed"); }, true,
          [](Contact* s) { EXPECT_EQ(s->enrichmentStatus(), O("failed")); } },
    };
    run(cases, std::size(cases));
}

// Met outranks the other states; declined and noShow are taken over notMet but do not replace each
// other or a meeting. The one way back is a notMet without a date from the last teammate listed in
// alsoMetBy. Rows without an incoming step rely on wireContact() being such a notMet.
TEST_F(MergeEngineTest, MeetingStatusOnlyMovesForward)
{
    const MergeCase cases[] = {
        { "met over notMet without any date: now, and the sender joins",
          nullptr, [](ContactSyncModel& w) { w.status = QStringLiteral("met"); }, true,
          [](Contact* s) {
              EXPECT_EQ(s->statusValue(), Contact::MeetingStatus::met);
              // Guards the dereference below. Inside a lambda the return ends only this check, and
              // run() goes on with the next row.
              ASSERT_TRUE(s->metAt().has_value());
              // Neither side had a date, so the merge supplies the current time, which lies after
              // the fixture's fixed base time.
              EXPECT_GT(*s->metAt(), at(0));
              EXPECT_EQ(s->alsoMetBy(), QStringList{ QStringLiteral("Pat") });
          } },
        { "met takes the incoming date, else the stored one",
          [](Contact* s) { s->setMetAt(at(5)); },
          [](ContactSyncModel& w) { w.status = QStringLiteral("met"); }, true,
          [](Contact* s) { EXPECT_EQ(s->metAt(), at(5)); } },
        { "met over met from a listed sender changes nothing",
          [](Contact* s) {
              // Met is stored without a date on purpose: the incoming at(9) must not fill it, as
              // the status does not advance and Pat is already listed.
              s->setStatusValue(Contact::MeetingStatus::met);
              s->setAlsoMetBy({ QStringLiteral("Pat") });
          },
          [](ContactSyncModel& w) { w.status = QStringLiteral("met"); w.metAt = at(9); }, false,
          [](Contact* s) { EXPECT_EQ(s->metAt(), std::nullopt); } },
        { "an empty sender name is listed too",
          nullptr, [](ContactSyncModel& w) { w.status = QStringLiteral("met"); }, true,
          [](Contact* s) { EXPECT_EQ(s->alsoMetBy(), QStringList{ QString() }); }, QString() },
        { "notMet from the only teammate who met undoes the meeting",
          [](Contact* s) {
              // Pat is the only name listed. Removing him empties the list, which takes the status
              // back to notMet and clears date and rating along with it.
              s->setStatusValue(Contact::MeetingStatus::met);
              s->setMetAt(at(5));
              s->setInteractionRating(4);
              s->setAlsoMetBy({ QStringLiteral("Pat") });
          },
          nullptr, true,
          [](Contact* s) {
              EXPECT_EQ(s->statusValue(), Contact::MeetingStatus::notMet);
              EXPECT_EQ(s->metAt(), std::nullopt);
              EXPECT_EQ(s->interactionRating(), std::nullopt);
              EXPECT_TRUE(s->alsoMetBy().isEmpty());
          } },
        { "notMet from one of two teammates only removes that one",
          [](Contact* s) {
              // The same message from Pat leaves Kim in the list, so someone still vouches for the
              // meeting and the status stays.
              s->setStatusValue(Contact::MeetingStatus::met);
              s->setAlsoMetBy({ QStringLiteral("Pat"), QStringLiteral("Kim") });
          },
          nullptr, true,
          [](Contact* s) {
              EXPECT_EQ(s->statusValue(), Contact::MeetingStatus::met);
              EXPECT_EQ(s->alsoMetBy(), QStringList{ QStringLiteral("Kim") });
          } },
        { "notMet with a meeting date keeps the meeting",
          [](Contact* s) {
              // The same lone Pat as in the undo row above, but here the incoming notMet carries a
              // date, and that blocks the undo.
              s->setStatusValue(Contact::MeetingStatus::met);
              s->setAlsoMetBy({ QStringLiteral("Pat") });
          },
          [](ContactSyncModel& w) { w.metAt = at(3); }, true,
          [](Contact* s) { EXPECT_EQ(s->statusValue(), Contact::MeetingStatus::met); } },
        // A snapshot from a phone that never met the person must not erase a
        // meeting and rating recorded on the desktop.
        { "notMet from a sender who was not listed keeps a meeting recorded here",
          [](Contact* s) {
              // alsoMetBy is left empty, unlike in the undo row: the list was not emptied by this
              // message, so an empty list alone must not trigger the undo.
              s->setStatusValue(Contact::MeetingStatus::met);
              s->setMetAt(at(5));
              s->setInteractionRating(5);
          },
          nullptr, false,
          [](Contact* s) {
              EXPECT_EQ(s->statusValue(), Contact::MeetingStatus::met);
              EXPECT_EQ(s->metAt(), at(5));
              EXPECT_EQ(s->interactionRating(), 5);
          } },
        { "declined over met changes nothing",
          [](Contact* s) { s->setStatusValue(Contact::MeetingStatus::met); },
          [](ContactSyncModel& w) { w.status = QStringLiteral("declined"); }, false,
          [](Contact* s) { EXPECT_EQ(s->statusValue(), Contact::MeetingStatus::met); } },
        { "declined over notMet",
          nullptr, [](ContactSyncModel& w) { w.status = QStringLiteral("declined"); }, true,
          [](Contact* s) { EXPECT_EQ(s->statusValue(), Contact::MeetingStatus::declined); } },
        { "noShow over declined changes nothing",
          [](Contact* s) { s->setStatusValue(Contact::MeetingStatus::declined); },
          [](ContactSyncModel& w) { w.status = QStringLiteral("noShow"); }, false, nullptr },
        { "a status in other letter case is skipped",
          nullptr, [](ContactSyncModel& w) { w.status = QStringLiteral("Met"); }, false,
          [](Contact* s) {
              // "Met" matches no status name exactly. Neither the status nor the teammate list is
              // touched, so the sender is not added on the strength of an unreadable status.
              EXPECT_EQ(s->statusValue(), Contact::MeetingStatus::notMet);
              EXPECT_TRUE(s->alsoMetBy().isEmpty());
          } },
    };
    run(cases, std::size(cases));
}

// Incoming names are appended to the stored ones in their order, without duplicates and without
// the desktop user. In the first row Kim is known and Ann is the desktop user, so Kim, Ann, Bo
// adds only Bo. In the second the repeated Ann is dropped but the empty name stays, as an unset
// display name excludes nobody.
TEST_F(MergeEngineTest, TeammatesGrowWithoutTheDesktopUser)
{
    const MergeCase cases[] = {
        { "the desktop user is not listed",
          [](Contact* s) { s->setAlsoMetBy({ QStringLiteral("Kim") }); },
          [](ContactSyncModel& w) { w.alsoMetBy = { QStringLiteral("Kim"), QStringLiteral("Ann"), QStringLiteral("Bo") }; },
          true,
          [](Contact* s) { EXPECT_EQ(s->alsoMetBy(), (QStringList{ QStringLiteral("Kim"), QStringLiteral("Bo") })); },
          QStringLiteral("Pat"), QStringLiteral("Ann") },
        { "with no display name every new name is added, empty ones too",
          nullptr, [](ContactSyncModel& w) { w.alsoMetBy = { QStringLiteral("Ann"), QString(), QStringLiteral("Ann") }; },
          true,
          [](Contact* s) { EXPECT_EQ(s->alsoMetBy(), (QStringList{ QStringLiteral("Ann"), QString() })); } },
        { "nothing new: no change",
          [](Contact* s) { s->setAlsoMetBy({ QStringLiteral("Ann") }); },
          [](ContactSyncModel& w) { w.alsoMetBy = { QStringLiteral("Ann") }; }, false, nullptr },
    };
    run(cases, std::size(cases));
}

// A note is recognised by its id, and one that is added takes over the ids it came with. Without
// that, each repeated delivery would add another copy.
TEST_F(MergeEngineTest, NotesAreAddedOnceAndKeepTheirIdentity)
{
    // Differs from the sender "Pat" used below, so the check of the author can tell which of the
    // two names was taken.
    AppSettings::shared().setDisplayName(QStringLiteral("Lee"));
    Event* event = makeEvent();
    Contact* s = makeContact(event, QStringLiteral("Anna"), QStringLiteral("Smith"), QStringLiteral("Acme"));
    ContactSyncModel::NoteSyncModel known = wireNote(QStringLiteral("known"));
    // Shares only the id with the wire note; the sync id is a new random one. The match therefore
    // has to come from the id. The note attaches itself to the contact passed in, so the pointer
    // need not be kept.
    new ContactNote(known.id, QUuid::createUuid(), s, at(1), at(1), ContactNote::NoteType::text, QStringLiteral("known"));

    ContactSyncModel w = wireContact();
    w.id = s->id();
    ContactSyncModel::NoteSyncModel fresh = wireNote(QStringLiteral("fresh"));
    // Not the spelling of a known note type: the note must still be added, falling back to text
    // rather than being dropped.
    fresh.noteType = QStringLiteral("Voice");
    fresh.cleanedAt = at(70);
    fresh.cleanedText = QStringLiteral("clean");
    w.notes = { known, fresh };
    EXPECT_TRUE(SyncMergeEngine::mergeContact(w, s, QStringLiteral("Pat"), ctx));
    save();

    // Stops the test before the access by index below if the note was not added, or if the known
    // one was added twice.
    ASSERT_EQ(s->notes().size(), 2);
    // The known note was attached first, so the merged one comes second.
    ContactNote* added = s->notes().at(1);
    EXPECT_EQ(added->id(), fresh.id);
    EXPECT_EQ(added->syncID(), fresh.syncID);
    EXPECT_EQ(added->noteTypeValue(), ContactNote::NoteType::text);
    EXPECT_EQ(added->createdAt(), at(60));
    EXPECT_GT(added->updatedAt(), at(60));
    // The note is credited to this desktop's user and device, not to the teammate who sent the
    // contact.
    EXPECT_EQ(added->createdByName(), O("Lee"));
    EXPECT_EQ(added->createdByDeviceID(), O("DESKTOP-DEVICE"));
    EXPECT_EQ(added->cleanedText(), O("clean"));
    EXPECT_EQ(added->cleanedAt(), at(70));

    // A second delivery adds nothing; a later note delta for the same note is known.
    EXPECT_FALSE(SyncMergeEngine::mergeContact(w, s, QStringLiteral("Pat"), ctx));
    // The same note arriving by the other route, addressed by the contact's sync id with the
    // possible contacts given as a list. It is found by the ids kept above, so both routes share
    // one notion of a known note.
    EXPECT_FALSE(SyncMergeEngine::mergeDeltaNote(fresh, s->syncID(), { s }, ctx));
    EXPECT_EQ(s->notes().size(), 2);
}

// Opportunities are matched by id, and the copy with the later edit wins; equal times leave the
// stored one alone. The contact itself brings nothing new, so each result below reflects the
// opportunity only.
TEST_F(MergeEngineTest, OpportunitiesOfTheContactFollowTheLaterEdit)
{
    Event* event = makeEvent();
    Contact* s = makeContact(event, QStringLiteral("Anna"), QStringLiteral("Smith"), QStringLiteral("Acme"));
    Opportunity* stored = makeOpportunity(event, QStringLiteral("Acme"), 10);

    ContactSyncModel w = wireContact();
    w.id = s->id();
    ContactSyncModel::OpportunitySyncModel same = wireOpportunity(QStringLiteral("Acme"), 10);
    // makeOpportunity() and wireOpportunity() give separate ids, so the stored one is copied to
    // make the two a match. Both carry the time 10, hence the false below.
    same.id = stored->id();
    w.opportunities = { same };
    EXPECT_FALSE(SyncMergeEngine::mergeContact(w, s, QStringLiteral("Pat"), ctx));

    // One step later than the stored 10, which is enough for the incoming copy to win.
    w.opportunities[0].updatedAt = at(11);
    EXPECT_TRUE(SyncMergeEngine::mergeContact(w, s, QStringLiteral("Pat"), ctx));
    // Read through the pointer obtained before the merge: the stored object is updated in place,
    // not replaced by a new one.
    EXPECT_EQ(stored->stage(), QStringLiteral("Interested"));

    // The list now holds only an opportunity with another id. It is added, and the earlier one is
    // not removed for being absent from the list.
    w.opportunities = { wireOpportunity() };
    EXPECT_TRUE(SyncMergeEngine::mergeContact(w, s, QStringLiteral("Pat"), ctx));
    save();
    // Opportunities belong to the event, not to the contact: the stored one plus the new one make
    // two.
    EXPECT_EQ(event->opportunities().size(), 2);
}

} // namespace
