// Drafts decided by reads of the store that may fail: who still needs a
// draft, what a batch writes for, the draft a regenerated text rewrites and
// the name a new draft's subject is made from. A read that failed is no
// answer: nothing is drafted, stored or rewritten on it, the failure is told,
// and the same step works once the store reads again. A read is made to fail
// once by another program that renames its table away and back.
#include "model/ContactNote.h"
#include "model/FollowUpDraft.h"
#include "model/Opportunity.h"
#include "platform/FailedReadStores.h"
#include "support/RefusedWrites.h"
#include "support/TestHttpsServer.h"
#include "sync/SyncServiceHarness.h"
#include "views/contacts/DraftWriter.h"

namespace qm::test {
namespace {

using Tone = FollowUpDraft::Tone;

class DraftReadsTest : public SyncServiceTestBase {
protected:
    void SetUp() override
    {
        SyncServiceTestBase::SetUp();
        saveKeychainString(QStringLiteral("proxy-token"), QLatin1String(MacProxyService::credentialAccount));
        ASSERT_TRUE(server.start());
        server.handler = [](const qmtest::HttpRequest&) {
            return qmtest::HttpResponse{ 200, R"({"provider":"claude","data":{"content":[{"text":"SUBJECT: S\n---\nB"}]}})" };
        };
        proxy.setBaseUrlOverride(server.baseUrl());
        proxy.setTrustedCertificates({ server.certificate() });
        proxy.setTimeoutMsec(5000);
        // Ann has a draft; Bob (a note) and Cy (an opportunity of his
        // company) need one; Dee was not met.
        Event* event = addEvent(QStringLiteral("Expo"));
        Contact* ann = addContact(event, "Ann", "Lee", "Acme");
        addNote(ann, "Wants a pilot");
        auto* draft = new FollowUpDraft("Old", "Old body", Tone::neutral, "en", std::nullopt, ann);
        ctx->insert(draft);
        addNote(addContact(event, "Bob", "Ng", "Globex"), "Call in May");
        addContact(event, "Cy", "Ro", "Initech");
        ctx->insert(new Opportunity("Rollout", "Initech", event));
        addNote(addContact(event, "Dee", "Po", "Umbrella", Contact::MeetingStatus::notMet), "Missed her");
        save();
        eventID = event->id();
        annID = ann->id();
        draftID = draft->id();
        startAgain();
    }
    void TearDown() override
    {
        refused.reset();
        SyncServiceTestBase::TearDown();
    }

    // The service and the store opened again: nothing of the store is read.
    void startAgain()
    {
        restart();
        service->setProxyService(&proxy);
    }
    void addNote(Contact* c, const QString& text)
    {
        ctx->insert(new ContactNote(QUuid::createUuid(), QUuid::createUuid(), c, QDateTime::currentDateTimeUtc(),
                                    QDateTime::currentDateTimeUtc(), ContactNote::NoteType::text, text));
    }
    QString storePath() const { return storeDir.filePath(QStringLiteral("QuillmereMac.store")); }
    Event* expo() { return ctx->find<Event>(eventID); }
    Contact* named(const QString& first)
    {
        for (Contact* c : expo()->contacts())
            if (c->firstName() == first) return c;
        return nullptr;
    }
    static QStringList namesOf(const QList<Contact*>& contacts)
    {
        QStringList out;
        for (const Contact* c : contacts) out << c->fullName();
        return out;
    }

    // The table is renamed away, and back as soon as a read of it failed here.
    void failOnce(const QString& table) { ASSERT_TRUE(tableAway.takeAway(ctx, storePath(), table)); }
    void giveBack() { ASSERT_TRUE(tableAway.giveBack()); }
    // Values read so far are forgotten: the next reads go to the store.
    void forgetValues()
    {
        ctx->dropUnusedValues();
        ctx->dropUnusedValues();
    }

    // The drafts the store file holds, as "<contact>: <subject>".
    QStringList storedDrafts()
    {
        QString error;
        auto other = makeContainer(storePath(), &error);
        if (!other) return { error };
        QStringList out;
        for (FollowUpDraft* d : other->mainContext()->fetch<FollowUpDraft>())
            out << QStringLiteral("%1: %2").arg(d->contact() ? d->contact()->fullName() : QStringLiteral("-"),
                                                d->subject());
        out.sort();
        return out;
    }

    qmtest::TestHttpsServer server;
    MacProxyService proxy;
    QUuid eventID, annID, draftID;
    test::TableAwayOnce tableAway;
    std::unique_ptr<RefusedWrites> refused;
};

TEST_F(DraftReadsTest, WhoNeedsADraftIsNobodyWhenAReadFails)
{
    const char* tables[] = { "FollowUpDraft", "Contact", "ContactNote", "Opportunity" };
    for (const char* table : tables) {
        SCOPED_TRACE(table);
        startAgain();
        Event* event = expo();
        ASSERT_TRUE(event);
        failOnce(QString::fromLatin1(table));
        QString error;
        const QList<Contact*> during = service->contactsNeedingDrafts(*event, &error);
        EXPECT_FALSE(tableAway.isAway()) << "no read of the table failed";
        giveBack();
        EXPECT_EQ(namesOf(during), QStringList());
        EXPECT_TRUE(error.contains(QStringLiteral("no such table: %1").arg(table))) << error.toStdString();

        EXPECT_EQ(namesOf(service->contactsNeedingDrafts(*event, &error)), (QStringList{ "Bob Ng", "Cy Ro" }));
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    }
}

TEST_F(DraftReadsTest, ABatchStopsAtAReadThatFailsAndResumesOnceTheStoreReads)
{
    const QList<Contact*> eligible = service->contactsNeedingDrafts(*expo());
    ASSERT_EQ(namesOf(eligible), (QStringList{ "Bob Ng", "Cy Ro" }));
    service->startBatchGeneration(eligible, *expo(), Tone::warm);
    ASSERT_TRUE(service->batchGenerationState().generating);
    // Before its first step reads whom it writes for.
    forgetValues();
    failOnce(QStringLiteral("Contact"));
    ASSERT_TRUE(eventually([&] { return !service->batchGenerationState().generating; }, 10000));
    EXPECT_FALSE(tableAway.isAway()) << "no read of the contacts failed";
    giveBack();
    const QString why = service->batchGenerationState().stoppedBecause;
    EXPECT_TRUE(why.contains(QStringLiteral("no such table: Contact"))) << why.toStdString();
    EXPECT_TRUE(log.mentions(QStringLiteral("Batch generation stopped after 0 of 2: ")))
        << log.texts().join('\n').toStdString();
    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_EQ(storedDrafts(), QStringList{ "Ann Lee: Old" });
    // Its record stays, and it resumes with the contacts still needing a draft.
    EXPECT_TRUE(service->incompleteBatch());
    service->resumeIncompleteBatch(0);
    ASSERT_TRUE(eventually(
        [&] { return log.contains(QStringLiteral("Batch generation complete: 2 succeeded, 0 failed out of 2")); },
        10000))
        << log.texts().join('\n').toStdString();
    EXPECT_TRUE(service->batchGenerationState().stoppedBecause.isEmpty());
    EXPECT_FALSE(service->incompleteBatch());
    EXPECT_EQ(storedDrafts(), (QStringList{ "Ann Lee: Old", "Bob Ng: S", "Cy Ro: S" }));
}

// A regenerated text rewrites Ann's draft as a change of its own: one whose
// save fails, or during which the draft cannot be read, is taken back whole
// and told failed; nothing of it is stored later, and the same rewrite
// applies once the store works.
TEST_F(DraftReadsTest, ARewriteThatFailsIsTakenBackWhole)
{
    struct Case {
        const char* name;
        bool refuseWrites; // otherwise a read of the drafts fails once
        const char* toldAs;
    };
    const Case cases[] = {
        { "the save is refused", true, refusedWriteText() },
        { "the draft cannot be read", false, "no such table: FollowUpDraft" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAgain();
        const QStringList before = storedDrafts();
        Contact* ann = named(QStringLiteral("Ann"));
        ASSERT_TRUE(ann);
        if (c.refuseWrites) {
            refused = std::make_unique<RefusedWrites>(storePath(), QStringLiteral("FollowUpDraft"));
            ASSERT_TRUE(refused->isActive());
        } else {
            failOnce(QStringLiteral("FollowUpDraft"));
        }
        const QString subject = QStringLiteral("Rewritten after %1").arg(c.name);
        std::optional<std::pair<bool, QString>> told;
        const auto rewrite = [&] {
            told.reset();
            service->saveDraft(subject, "New body", Tone::formal, QStringLiteral("claude"), *ann, draftID,
                               [&](bool stored, const QString& error) { told = { stored, error }; });
            return eventually([&] { return told.has_value(); });
        };
        ASSERT_TRUE(rewrite());
        giveBack();
        if (refused) {
            ASSERT_TRUE(refused->end());
        }
        refused.reset();
        EXPECT_FALSE(told->first);
        EXPECT_TRUE(told->second.contains(QLatin1String(c.toldAs))) << told->second.toStdString();
        EXPECT_FALSE(ctx->hasChanges());
        save();
        EXPECT_EQ(storedDrafts(), before);

        ASSERT_TRUE(rewrite());
        EXPECT_TRUE(told->first) << told->second.toStdString();
        EXPECT_EQ(storedDrafts(), QStringList{ "Ann Lee: " + subject });
    }
}

TEST_F(DraftReadsTest, ANewDraftIsNotMadeFromANameThatCouldNotBeRead)
{
    Contact* bob = named(QStringLiteral("Bob"));
    ASSERT_TRUE(bob);
    forgetValues();
    failOnce(QStringLiteral("Contact"));
    QObject receiver;
    std::optional<WrittenDraft> told;
    DraftWriter::write(*ctx, *bob, &receiver, [&](const WrittenDraft& written) { told = written; });
    ASSERT_TRUE(eventually([&] { return told.has_value(); }));
    EXPECT_FALSE(tableAway.isAway()) << "no read of the contacts failed";
    giveBack();
    EXPECT_FALSE(told->draft);
    const QString failure = told->failure.value_or(QString());
    EXPECT_EQ(failure, QStringLiteral("The store could not be read (no such table: Contact); nothing was saved"));
    EXPECT_FALSE(ctx->hasChanges());
    EXPECT_EQ(storedDrafts(), QStringList{ "Ann Lee: Old" });

    told.reset();
    DraftWriter::write(*ctx, *bob, &receiver, [&](const WrittenDraft& written) { told = written; });
    ASSERT_TRUE(eventually([&] { return told.has_value(); }));
    ASSERT_TRUE(told->draft) << told->failure.value_or(QString()).toStdString();
    EXPECT_EQ(storedDrafts(), (QStringList{ "Ann Lee: Old", "Bob Ng: Follow-up: Bob Ng" }));
}

} // namespace
} // namespace qm::test
