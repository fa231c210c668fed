/*
 * Checks the rules behind a contact's detail view as plain calls on stored contacts, without a
 * window: the sections and their order, texts, badges and colours, the owner choices, and the
 * state of the draft and push buttons. Many tests are tables of cases run through one loop.
 * Contacts made in a test share the fixture's event unless taken out of it, so rules that look
 * across the event see the earlier ones too. The later tests work on files: a draft is read back
 * from a reopened store, and capture images are looked up, explained when missing, and copied.
 */
#include "platform/ImagesNotOnPhone.h"
#include "platform/MediaFolders.h"
#include "views/contacts/CaptureImageSaver.h"
#include "views/contacts/ContactDetailRules.h"
#include "views/contacts/DraftWriter.h"
#include "views/contacts/ContactFixture.h"
#include "views/kit/BrandColor.h"

#include <QFile>
#include <QFileInfo>

using namespace qm;
using namespace qmtest;
using S = Contact::MeetingStatus;
using Sec = ContactSection;


// Each case makes a fresh contact, takes it out of the event if asked, and then applies its last
// step. Being in an event matters by itself: it adds teamCollaboration, which makes five sections
// out of the four bare ones.
TEST(ContactDetailRules, SectionOrderAndPresence)
{
    ContactStore s;
    struct Case {
        const char* what;
        std::function<void(Contact::Fields&)> fill;
        bool withoutEvent;
        // A last step on the finished contact, run after the event has been taken away; the cases
        // use it to set the conflicts through their setter.
        std::function<void(Contact*)> after;
        QList<Sec> expected;
    };
    const QList<Sec> bare{ Sec::header, Sec::identity, Sec::meetingContext, Sec::followUpDraft };
    const QList<Sec> inEvent{ Sec::header, Sec::identity, Sec::meetingContext, Sec::teamCollaboration,
                              Sec::followUpDraft };
    // Blank and empty texts count differently from field to field: a web site of one space brings
    // the company block and an empty watch-outs brings intelligence, but an empty priority brings
    // no plan. One shared test for emptiness would change which sections appear.
    const QList<Case> cases{
        { "no event, nothing", {}, true, {}, bare },
        { "in an event", {}, false, {}, inEvent },
        { "HQ alone makes no company block", [](auto& f) { f.companyHQ = QStringLiteral("Porto"); }, true, {}, bare },
        { "a blank web site does", [](auto& f) { f.companyWebsite = QStringLiteral(" "); }, true, {},
          { Sec::header, Sec::company, Sec::identity, Sec::meetingContext, Sec::followUpDraft } },
        { "empty priority, no plan", [](auto& f) { f.aiFollowUpPriority = QString(); }, true, {}, bare },
        { "a plan", [](auto& f) { f.aiActionPlan = QStringLiteral("Call"); }, true, {},
          { Sec::header, Sec::identity, Sec::meetingContext, Sec::followUpPlan, Sec::followUpDraft } },
        { "empty watch-outs show intelligence", [](auto& f) { f.watchOuts = QString(); }, true, {},
          { Sec::header, Sec::identity, Sec::meetingContext, Sec::followUpDraft, Sec::intelligence } },
        { "resolved conflicts still show the banner",
          [](auto& f) { f.id = QUuid::createUuid(); }, true,
          [](Contact* c) {
              // The single conflict is already resolved, so the banner must depend on the list
              // having entries and not on how many are still open.
              c->setEnrichmentConflicts(QStringLiteral(
                  R"([{"field":"company","existingValue":"A","newValue":"B","source":"pdl","resolution":"user_resolved"}])"));
          },
          { Sec::conflictBanner, Sec::header, Sec::identity, Sec::meetingContext, Sec::followUpDraft } },
        { "undecodable conflicts show none", {}, true,
          [](Contact* c) { c->setEnrichmentConflicts(QStringLiteral("{not json")); }, bare },
    };
    for (const Case& c : cases) {
        Contact* contact = s.add(QStringLiteral("X"), {}, QStringLiteral("Acme"), c.fill);
        if (c.withoutEvent) contact->setEvent(nullptr);
        // Calling an empty std::function throws, so cases without a last step are skipped here.
        if (c.after) c.after(contact);
        EXPECT_EQ(ContactDetailRules::sections(*contact, false), c.expected) << c.what;
    }

    // Everything at once: the full order.
    Contact* full = s.add(QStringLiteral("Full"), {}, QStringLiteral("Acme"), [](auto& f) {
        f.companySize = QStringLiteral("50");
        f.aiActionPlan = QStringLiteral("Call");
        f.whyMeet = QStringLiteral("Because");
    });
    full->setEnrichmentConflicts(QStringLiteral(R"([{"field":"a","existingValue":"1","newValue":"2","source":"x"}])"));
    s.note(full, ContactNote::NoteType::text, ContactStore::at(10));
    s.ctx->insert(new CaptureMedia(full, ContactStore::at(10), CaptureMedia::CaptureType::badge, QStringLiteral("b.jpg")));
    // Each optional section has its cause above: the conflict, the company size, the event, the
    // note, the capture, the plan and the reason to meet. No opportunity is added in this test;
    // linkedOpportunities appears with the flag passed as true.
    EXPECT_EQ(ContactDetailRules::sections(*full, true),
              (QList<Sec>{ Sec::conflictBanner, Sec::header, Sec::company, Sec::identity, Sec::meetingContext,
                           Sec::teamCollaboration, Sec::notes, Sec::documents, Sec::followUpPlan, Sec::followUpDraft,
                           Sec::linkedOpportunities, Sec::intelligence }));
    // A conflict without a resolution counts as unresolved, which gives 1 here. Only 1 takes the
    // singular; 0 takes the plural like 2.
    EXPECT_EQ(ContactDetailRules::conflictCountLine(full->unresolvedConflicts()), QStringLiteral("1 enrichment conflict"));
    EXPECT_EQ(ContactDetailRules::conflictCountLine(0), QStringLiteral("0 enrichment conflicts"));
    EXPECT_EQ(ContactDetailRules::conflictCountLine(2), QStringLiteral("2 enrichment conflicts"));
}

TEST(ContactDetailRules, LatestDraftAndLinkedOpportunities)
{
    ContactStore s;
    Contact* c = s.add(QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("  Acme Corp\n"));
    Contact* other = s.add(QStringLiteral("Bo"));
    FollowUpDraft* older = s.draft(c, ContactStore::at(9));
    FollowUpDraft* newer = s.draft(c, ContactStore::at(11));
    // The newer draft is dismissed and is still expected as the latest, whichever way round the
    // two are listed: the time decides, not the status.
    newer->setStatusValue(FollowUpDraft::Status::dismissed);
    FollowUpDraft* tieA = s.draft(other, ContactStore::at(10));
    FollowUpDraft* tieB = s.draft(other, ContactStore::at(10));
    s.draft(nullptr, ContactStore::at(12));
    EXPECT_EQ(ContactDetailRules::latestDraft(*c, { older, newer }), newer);
    EXPECT_EQ(ContactDetailRules::latestDraft(*c, { newer, older }), newer);
    // Both drafts have the same time, and the one listed first is expected.
    EXPECT_EQ(ContactDetailRules::latestDraft(*other, { tieB, tieA }), tieB);
    // The list passed in may hold drafts of other contacts. They are passed over, and with none
    // left the answer is null.
    EXPECT_EQ(ContactDetailRules::latestDraft(*c, { tieA }), nullptr);

    // Company names are compared without outer white space and without regard to case: "  Acme
    // Corp\n" meets "acme corp" and " ACME CORP ". "Acme Corp Inc" shows that a shared beginning
    // is not enough.
    Opportunity* match = s.opportunity(QStringLiteral("Fleet"), QStringLiteral("acme corp"));
    s.opportunity(QStringLiteral("Other"), QStringLiteral("Acme Corp Inc"));
    Opportunity* match2 = s.opportunity(QStringLiteral("Pilot"), QStringLiteral(" ACME CORP "));
    s.opportunity(QStringLiteral("Blank"), QStringLiteral(" "));
    EXPECT_EQ(ContactDetailRules::linkedOpportunities(*c), (QList<Opportunity*>{ match, match2 }));
    // Trimmed, this company is empty and would equal that of the "Blank" opportunity, so a blank
    // company has to be ruled out before names are compared.
    Contact* blank = s.add(QStringLiteral("B"), {}, QStringLiteral("  "));
    EXPECT_TRUE(ContactDetailRules::linkedOpportunities(*blank).isEmpty());
    // The same contact had two matches a moment ago: opportunities are reached through its event,
    // and without one there are none.
    c->setEvent(nullptr);
    EXPECT_TRUE(ContactDetailRules::linkedOpportunities(*c).isEmpty());

    match->setConfidenceValue(OpportunityConfidence::high);
    EXPECT_EQ(ContactDetailRules::opportunitySubtitle(*match), QStringLiteral("Exploring · High"));
    // match2 is left as the fixture made it: its confidence reads Unknown, and its value gives no
    // text at all.
    EXPECT_EQ(ContactDetailRules::opportunitySubtitle(*match2), QStringLiteral("Exploring · Unknown"));
    EXPECT_EQ(ContactDetailRules::opportunityValueText(*match2), std::nullopt);
}

TEST(ContactDetailRules, HeaderTexts)
{
    struct InitialsCase {
        QString first, last, expected;
    };
    // An initial is the first character as a reader sees it, not the first code unit: "e" with a
    // combining accent stays together, and the emoji, two units in UTF-16, is not cut in half.
    // Nothing is trimmed, so " al" gives a blank.
    const QList<InitialsCase> initials{
        { QStringLiteral("ann"), QStringLiteral("\u00e9mile"), QStringLiteral("A\u00c9") },
        { QString(), QStringLiteral("lee"), QStringLiteral("L") },
        { QStringLiteral("e\u0301va"), QStringLiteral("\U0001F600x"), QStringLiteral("E\u0301\U0001F600") },
        { QStringLiteral(" al"), QString(), QStringLiteral(" ") },
        { QString(), QString(), QString() },
    };
    for (const auto& c : initials)
        EXPECT_EQ(ContactDetailRules::initials(c.first, c.last), c.expected) << qPrintable(c.first);

    ContactStore s;
    Contact* c = s.add(QStringLiteral("Ann"), {}, QStringLiteral("Acme"), [](auto& f) { f.title = QStringLiteral("CTO"); });
    EXPECT_EQ(ContactDetailRules::subtitle(*c), QStringLiteral("CTO at Acme"));
    // With the title gone the joining "at" must go too, and an empty company is replaced by a
    // fixed text.
    c->setTitle(QString());
    c->setCompany(QString());
    EXPECT_EQ(ContactDetailRules::subtitle(*c), QStringLiteral("Unknown Company"));

    struct BadgeCase {
        const char* what;
        std::function<void(Contact::Fields&)> fill;
        // Passed to the rule by its caller: the contact in the second case has no stored draft,
        // yet "Draft Ready" is expected.
        bool draft;
        QStringList expected;
    };
    // The priority badge goes by how the text begins, in any letter case: "HIGH now" earns it,
    // while " high" does not because the blank is not trimmed. The badges are compared as a list,
    // so their order counts as well.
    const QList<BadgeCase> badges{
        { "declined, nothing", [](auto& f) { f.status = S::declined; }, false, {} },
        { "all four", [](auto& f) { f.status = S::met; f.isTarget = true; f.aiFollowUpPriority = QStringLiteral("HIGH now"); },
          true, { "Met", "Target", "High Priority", "Draft Ready" } },
        { "immediate", [](auto& f) { f.aiFollowUpPriority = QStringLiteral("Immediate"); }, false, { "High Priority" } },
        { "leading blank", [](auto& f) { f.aiFollowUpPriority = QStringLiteral(" high"); }, false, {} },
        { "medium", [](auto& f) { f.aiFollowUpPriority = QStringLiteral("medium"); }, false, {} },
    };
    for (const auto& b : badges) {
        Contact* x = s.add(QStringLiteral("X"), {}, QStringLiteral("A"), b.fill);
        QStringList texts;
        for (const ContactBadge& badge : ContactDetailRules::badges(*x, b.draft)) texts.append(badge.text);
        EXPECT_EQ(texts, b.expected) << b.what;
    }
}

TEST(ContactDetailRules, CompanyFactsTeamAndOwner)
{
    ContactStore s;
    Contact* c = s.add(QStringLiteral("A"), {}, QStringLiteral("Acme"), [](auto& f) {
        f.companySize = QStringLiteral("50");
        f.companyType = QStringLiteral("Private");
        f.industry = QStringLiteral("Own industry");
        f.capturedBy = QStringLiteral("Lena Vogel");
        f.alsoMetBy = { QStringLiteral("Lena Vogel"), QStringLiteral("Max"), QStringLiteral("Lena Voss") };
    });
    using P = QPair<QString, QString>;
    EXPECT_EQ(ContactDetailRules::companyFacts(*c),
              (QList<P>{ { "Industry", "Own industry" }, { "Size", "50" }, { "Type", "Private" } }));
    // The contact's own industry stands in only while the company's is not set. Once set, even to
    // an empty text, the company's value is used, and an empty value gets no row; so Industry
    // disappears instead of going back to "Own industry".
    c->setCompanyIndustry(QString());
    EXPECT_EQ(ContactDetailRules::companyFacts(*c), (QList<P>{ { "Size", "50" }, { "Type", "Private" } }));
    // Whoever captured the contact comes first, then those who also met it. Repeats are dropped
    // after the names are shortened: Lena Vogel and Lena Voss both become "Lena V." and share one
    // entry.
    EXPECT_EQ(ContactDetailRules::metByText(*c), QStringLiteral("Lena V., Max"));

    s.add(QStringLiteral("B"), {}, QStringLiteral("Beta"), [](auto& f) { f.capturedBy = QStringLiteral("Zed Null"); });
    s.add(QStringLiteral("C"), {}, QStringLiteral("Beta"), [](auto& f) { f.alsoMetBy = { QStringLiteral("adam") }; });
    // Full names are gathered from all contacts of the event, each name once. The order goes by
    // character code, which puts the lower-case "adam" after "Zed Null".
    EXPECT_EQ(ContactDetailRules::teamMembers(*c),
              (QStringList{ "Lena Vogel", "Lena Voss", "Max", "Zed Null", "adam" }));
    using O = OwnerChoice;
    // The unassigned choice comes first with an empty value, then the user, who is not repeated
    // among the others. Two labels may be alike, as both Lenas show, so an owner has to be told by
    // the value, which is the full name.
    EXPECT_EQ(ContactDetailRules::ownerChoices(*c, QStringLiteral("Max")),
              (QList<O>{ { "Not assigned", "" }, { "Me (Max)", "Max" }, { "Lena V.", "Lena Vogel" },
                         { "Lena V.", "Lena Voss" }, { "Zed N.", "Zed Null" }, { "adam", "adam" } }));
    // Six again, made up differently: without a name for the user there is no "Me" entry, so the
    // unassigned choice is followed by all five team members.
    EXPECT_EQ(ContactDetailRules::ownerChoices(*c, QString()).size(), 6);

    Contact* nobody = s.add(QStringLiteral("N"));
    EXPECT_EQ(ContactDetailRules::metByText(*nobody), QStringLiteral("Unknown"));
    nobody->setEvent(nullptr);
    EXPECT_TRUE(ContactDetailRules::teamMembers(*nobody).isEmpty());
}

TEST(ContactDetailRules, EditingRulesStampNothingElse)
{
    // Only an empty text turns into no value; blanks are kept as typed.
    EXPECT_EQ(ContactDetailRules::optionalText(QString()), std::nullopt);
    EXPECT_EQ(ContactDetailRules::optionalText(QStringLiteral("  ")), QStringLiteral("  "));

    ContactStore s;
    Contact* c = s.add(QStringLiteral("D"), {}, QStringLiteral("A"), [](auto& f) { f.status = S::declined; });
    s.save();
    const QDateTime first = ContactStore::at(12), second = ContactStore::at(13);
    // A declined contact toggles to met and gets its time. Toggling back changes the status alone,
    // and the third toggle, made with at(13), must still leave at(12): the first meeting time is
    // never replaced.
    ContactDetailRules::toggleMeetingStatus(*c, first);
    EXPECT_EQ(c->statusValue(), S::met);
    EXPECT_EQ(c->metAt(), first);
    ContactDetailRules::toggleMeetingStatus(*c, second);
    EXPECT_EQ(c->statusValue(), S::notMet);
    EXPECT_EQ(c->metAt(), first); // kept
    ContactDetailRules::toggleMeetingStatus(*c, second);
    EXPECT_EQ(c->metAt(), first);
    // Toggling must not pass for an edit of the action plan by the user.
    EXPECT_FALSE(c->actionPlanEditedByUser());

    struct Priority {
        QString text, icon;
        QColor color;
        QString shown;
    };
    // Letter case does not matter but the start of the text does: " high" and "very high" get the
    // plain flag, like an unknown word or an empty text. The shown text raises the first letter of
    // each word and lowers the rest, so "HIGH" reads "High", and a leading blank stays.
    const QList<Priority> priorities{
        { "HIGH", "flame.fill", BrandColor::accent(), "High" },
        { "Immediate", "flame.fill", BrandColor::accent(), "Immediate" },
        { "MEDIUM", "clock.fill", BrandColor::pending(), "Medium" },
        { "low", "arrow.down.circle", BrandColor::textSecondary(), "Low" },
        { "urgent", "flag.fill", BrandColor::textPrimary(), "Urgent" },
        { "very high", "flag.fill", BrandColor::textPrimary(), "Very High" },
        { " high", "flag.fill", BrandColor::textPrimary(), " High" },
        { "", "flag.fill", BrandColor::textPrimary(), "" },
    };
    for (const auto& p : priorities) {
        EXPECT_EQ(symbolName(ContactDetailRules::priorityIcon(p.text)), p.icon) << qPrintable(p.text);
        EXPECT_EQ(ContactDetailRules::priorityColor(p.text), p.color) << qPrintable(p.text);
        EXPECT_EQ(ContactDetailRules::capitalizedWords(p.text), p.shown) << qPrintable(p.text);
    }
    // The raw type is treated as one word and not split at its inner capital, hence
    // "Businesscard".
    const QList<QPair<QString, QString>> titles{
        { "businessCard", "Businesscard" }, { "badge", "Badge" }, { "nfc", "Nfc" }, { "other", "Other" } };
    for (const auto& [raw, shown] : titles) EXPECT_EQ(ContactDetailRules::captureTitle(raw), shown);

    // An empty field gets no row here, although in the section test an empty watch-outs is enough
    // to bring up the section: presence and rows follow different rules.
    c->setWhyMeet(QString());
    c->setWatchOuts(QStringLiteral("Careful"));
    EXPECT_EQ(ContactDetailRules::intelligenceFields(*c),
              (QList<QPair<QString, QString>>{ { "Watch Outs", "watchOuts" } }));
}

TEST(ContactDetailRules, DraftSectionAndPushByState)
{
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    SyncService::BatchGenerationState running;
    running.generating = true;
    struct Case {
        const char* what;
        std::optional<QUuid> generating;
        SyncService::BatchGenerationState batch;
        bool busy, enabled;
        QString text;
    };
    // Work on another contact or in a batch blocks the button too, but it shows as busy only while
    // this contact's own draft is being made.
    const QList<Case> cases{
        { "idle", std::nullopt, {}, false, true, "Generate Draft" },
        { "this contact", a, {}, true, false, "Generating…" },
        { "another contact", b, {}, false, false, "Generate Draft" },
        { "a batch", std::nullopt, running, false, false, "Generate Draft" },
    };
    for (const auto& c : cases) {
        const GenerateControl g = ContactDetailRules::generateControl(a, c.generating, c.batch);
        EXPECT_EQ(g.busy, c.busy) << c.what;
        EXPECT_EQ(g.enabled, c.enabled) << c.what;
        EXPECT_EQ(g.text, c.text) << c.what;
    }

    const PushLabel idle = ContactDetailRules::pushLabel(SyncService::PushResult::idle());
    EXPECT_EQ(idle.text, QStringLiteral("Push to iPhone"));
    EXPECT_TRUE(idle.enabled);
    const PushLabel ok = ContactDetailRules::pushLabel(SyncService::PushResult::success());
    EXPECT_EQ(ok.text, QStringLiteral("Pushed"));
    EXPECT_FALSE(ok.enabled);
    // After a failure the button stays enabled so that the push can be tried again, unlike after a
    // success. The reason, "why", does not appear in the label's text.
    const PushLabel failed = ContactDetailRules::pushLabel(SyncService::PushResult::failed(QStringLiteral("why")));
    EXPECT_EQ(failed.text, QStringLiteral("Failed"));
    EXPECT_EQ(failed.color, BrandColor::danger());
    EXPECT_TRUE(failed.enabled);

    // The limit is inclusive: 200 characters need no hint, the 201st brings it.
    EXPECT_FALSE(ContactDetailRules::draftNeedsHint(QString(200, QLatin1Char('x'))));
    EXPECT_TRUE(ContactDetailRules::draftNeedsHint(QString(201, QLatin1Char('x'))));
    QString accented;
    for (int i = 0; i < 200; ++i) accented += QStringLiteral("e\u0301");
    EXPECT_FALSE(ContactDetailRules::draftNeedsHint(accented)); // 400 code units, 200 characters

    ContactStore s;
    Contact* c = s.add(QStringLiteral("A"));
    FollowUpDraft* d = s.draft(c, ContactStore::at(9));
    // A status the rules do not know is shown as an ordinary draft, not as its raw text.
    d->setStatus(QStringLiteral("archived?"));
    EXPECT_EQ(ContactDetailRules::draftStatusText(*d), QStringLiteral("Draft"));
    EXPECT_EQ(ContactDetailRules::draftStatusColor(*d), BrandColor::warning());
    d->setStatusValue(FollowUpDraft::Status::sent);
    EXPECT_EQ(ContactDetailRules::draftStatusColor(*d), BrandColor::accent());
}

// Follows a draft from the call through the callback into the store file. The answer carries
// either a draft or a failure; here it must be the draft, with the contact's name in the subject
// and the body left empty.
TEST(DraftWriter, WritesAndSavesADraft)
{
    ContactStore s;
    Contact* c = s.add(QStringLiteral("Ann"), QStringLiteral("Lee"));
    s.save();
    std::optional<WrittenDraft> told;
    QObject receiver;
    DraftWriter::write(*s.ctx, *c, &receiver, [&](const WrittenDraft& written) { told = written; });
    ASSERT_TRUE(told); // at once: nothing is written apart
    const WrittenDraft w = *told;
    ASSERT_TRUE(w.draft);
    EXPECT_FALSE(w.failure);
    EXPECT_EQ(w.draft->subject(), QStringLiteral("Follow-up: Ann Lee"));
    EXPECT_TRUE(w.draft->body().isEmpty());
    EXPECT_EQ(w.draft->status(), QStringLiteral("draft"));
    EXPECT_EQ(w.draft->contact(), c);
    EXPECT_FALSE(w.draft->editedAt());

    // Reopen the file: the draft is there.
    const QUuid id = w.draft->id();
    // Closing the store first means that the second container can find the draft only in the file.
    // The test never saves after write, so write itself must have done it. The id is copied
    // beforehand because the draft is not to be used after this.
    s.container.reset();
    QString error;
    auto again = makeContainer(s.path(), &error);
    ASSERT_TRUE(again) << qPrintable(error);
    const auto drafts = again->mainContext()->fetch<FollowUpDraft>();
    ASSERT_EQ(drafts.size(), 1);
    EXPECT_EQ(drafts.first()->id(), id);
}

TEST(CaptureImage, PathOnlyFromAPlainFileNameThatExists)
{
    const QUuid eventID = QUuid::createUuid();
    const QString folder = eventPhotosDirectory(eventID);
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile f(QDir(folder).filePath(QStringLiteral("card.heic")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("bytes");
    f.close();
    // This file really exists one folder up, so "../secret.jpg" is refused for its name and not
    // because nothing is there.
    QFile outside(QDir(folder).filePath(QStringLiteral("../secret.jpg")));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();

    EXPECT_EQ(ContactDetailRules::captureImagePath(eventID, QStringLiteral("card.heic")),
              QDir(folder).filePath(QStringLiteral("card.heic")));
    // ".." and the empty name lead to folders, "missing.jpg" is a proper name without a file, and
    // the absolute path matters because QDir::filePath returns such a path unchanged, ignoring the
    // folder.
    for (const QString& bad : { QStringLiteral("../secret.jpg"), QStringLiteral(".."), QStringLiteral(""),
                                QStringLiteral("missing.jpg"), QStringLiteral("/etc/hostname") })
        EXPECT_EQ(ContactDetailRules::captureImagePath(eventID, bad), std::nullopt) << qPrintable(bad);
    // Without an event there is no folder to look in, even for a name that was found above.
    EXPECT_EQ(ContactDetailRules::captureImagePath(std::nullopt, QStringLiteral("card.heic")), std::nullopt);
    deleteEventMediaFolder(eventID);
}

// Why an image is not shown: the event's list of images not on the phone
// names it, or it has not come; a list that reads wrong names none and is
// left for the sync service to keep aside.
TEST(CaptureImage, MissingTextSaysWhetherThePhoneHasIt)
{
    const QUuid eventID = QUuid::createUuid();
    const QString notYet = QStringLiteral("The capture image hasn't synced from the iPhone yet.");
    const QString gone = QStringLiteral("The iPhone no longer has this image.");
    // A list counts only if it starts with this line and its last name ends with a line feed. In
    // the "cut short" case card.jpg is there but lacks that ending, so the whole list is taken to
    // name nothing.
    const QByteArray header = "quillmere images not on the iphone 1\n";
    const struct {
        const char* what;
        QByteArray file; // none: no file
        QString name;
        QString shown;
    } cases[] = {
        { "no list", {}, QStringLiteral("card.jpg"), notYet },
        { "named", header + "badge.jpg\ncard.jpg\n", QStringLiteral("card.jpg"), gone },
        { "another named", header + "badge.jpg\n", QStringLiteral("card.jpg"), notYet },
        { "cut short", header + "card.jpg", QStringLiteral("card.jpg"), notYet },
        { "no header", "card.jpg\n", QStringLiteral("card.jpg"), notYet },
    };
    const QString path = imagesNotOnPhonePath(eventID);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    for (const auto& c : cases) {
        // Removing the file first keeps one case's list from serving the next. A null byte array
        // means that no file is written at all, which is why isNull is asked and not isEmpty.
        QFile::remove(path);
        if (!c.file.isNull()) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.file);
        }
        EXPECT_EQ(ContactDetailRules::captureImageMissingText(eventID, c.name), c.shown) << c.what;
        EXPECT_EQ(QFile::exists(path), !c.file.isNull()) << c.what << ": only read";
    }
    // Without an event there is no list to ask, so the answer is the same as for an image that has
    // not come yet.
    EXPECT_EQ(ContactDetailRules::captureImageMissingText(std::nullopt, QStringLiteral("card.jpg")), notYet);
    deleteEventMediaFolder(eventID);
}

TEST(CaptureImage, SaveCopiesBytesReplacesAndReportsFailure)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("card.heic"));
    // The length is given because a C string would end at the leading zero byte: two bytes, ten
    // letters and signs, and the final 0xff make 13.
    const QByteArray bytes("\x00\x01heic-bytes\xff", 13);
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Gives an empty array when the file cannot be opened, so a missing copy fails the comparison
    // with bytes.
    auto read = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    // A new file, even under a PNG name, gets the bytes unchanged.
    const QString fresh = dir.filePath(QStringLiteral("copy.png"));
    // No value means the copy worked; otherwise the value is the reason it failed.
    EXPECT_EQ(CaptureImageSaver::copy(source, fresh), std::nullopt);
    EXPECT_EQ(read(fresh), bytes);

    // A file the user chose to replace is replaced.
    const QString existing = dir.filePath(QStringLiteral("old.heic"));
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 28 bytes, against 13 in the source: a copy that wrote over the start without cutting off
        // the rest would leave a tail and fail the comparison.
        f.write("old contents that are longer");
    }
    EXPECT_EQ(CaptureImageSaver::copy(source, existing), std::nullopt);
    EXPECT_EQ(read(existing), bytes);

    // Failures say why and leave the destination alone.
    const auto gone = CaptureImageSaver::copy(dir.filePath(QStringLiteral("gone.jpg")), fresh);
    ASSERT_TRUE(gone);
    EXPECT_FALSE(gone->isEmpty());
    EXPECT_EQ(read(fresh), bytes);
    // Missing folders on the way to the destination are not created; the copy fails with a reason
    // instead.
    const auto noFolder = CaptureImageSaver::copy(source, dir.filePath(QStringLiteral("no/such/folder/x.heic")));
    ASSERT_TRUE(noFolder);
    EXPECT_FALSE(noFolder->isEmpty());

    EXPECT_EQ(CaptureImageSaver::suggestedFileName(QStringLiteral("card.heic")), QStringLiteral("card.heic"));
    // The first filter is the one a file dialog starts with unless told otherwise. It follows the
    // image's extension in lower case, so "card.JPG" offers "*.jpg".
    EXPECT_TRUE(CaptureImageSaver::nameFilters(QStringLiteral("card.heic")).first().contains(QStringLiteral("*.heic")));
    EXPECT_TRUE(CaptureImageSaver::nameFilters(QStringLiteral("card.png")).first().contains(QStringLiteral("*.png")));
    EXPECT_TRUE(CaptureImageSaver::nameFilters(QStringLiteral("card.JPG")).first().contains(QStringLiteral("*.jpg")));
}
