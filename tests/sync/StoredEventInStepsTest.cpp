// A snapshot of an event the store holds is read a step at a time, the main
// loop running in between, and merged as one change: whole or not at all,
// over whatever the user changed meanwhile, with the phone's changes behind
// it waiting their turn.
#include "model/ContactNote.h"
#include "peer/DeltaNotePayload.h"
#include "support/RefusedWrites.h"
#include "sync/SyncServiceHarness.h"

#include <QThread>
#include <functional>

namespace qm::test {
namespace {

class StoredEventInStepsTest : public SyncServiceTestBase {
protected:
    static constexpr int count = 6;

    // "Expo" stored with its contacts, a note each; the phone's snapshot of
    // it gives every contact a title and a second note.
    void SetUp() override
    {
        SyncServiceTestBase::SetUp();
        Event* expo = addEvent(QStringLiteral("Expo"));
        expoId = expo->id();
        for (int i = 0; i < count; ++i) {
            Contact* c = addContact(expo, QStringLiteral("P%1").arg(i), QStringLiteral("Q"), QStringLiteral("Acme"));
            addNote(c, QStringLiteral("met at the stand"));
            ContactSyncModel wire = metWireContact(c->firstName(), c->lastName(), QStringLiteral("Acme"));
            wire.id = c->id();
            wire.syncID = c->syncID();
            wire.title = QStringLiteral("Engineer");
            wire.notes = { datedWireNote(QStringLiteral("sends the order"), 5) };
            snapshot.contacts << wire;
        }
        save();
        snapshot.event = wireEvent(QStringLiteral("Expo"), expoId);
        service->setImportStepMsec(0); // one record per step
    }

    Contact* contact(int i) { return ctx->find<Contact>(snapshot.contacts[i].id); }
    void addNote(Contact* c, const QString& text)
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        ctx->insert(new ContactNote(QUuid::createUuid(), QUuid::createUuid(), c, now, now,
                                    ContactNote::NoteType::text, text));
    }
    int titled(const QString& title)
    {
        int n = 0;
        for (Contact* c : all<Contact>()) n += c->title() == title ? 1 : 0;
        return n;
    }

    // Runs the main loop one turn at a time until the condition holds, so
    // that no state between two turns is missed.
    static bool turnsUntil(const std::function<bool()>& condition)
    {
        for (int i = 0; i < 50000; ++i) {
            if (condition()) return true;
            QCoreApplication::processEvents();
            QThread::usleep(100);
        }
        return condition();
    }

    QUuid expoId;
    EventSnapshotPayload snapshot;
};

TEST_F(StoredEventInStepsTest, MergedWholeAfterTheStepsOverTheUsersEditsWithTheChangesBehindItInOrder)
{
    phoneSends(SyncMessageType::eventSnapshot, snapshot);
    DeltaNotePayload behind{ expoId, snapshot.contacts[2].syncID, datedWireNote(QStringLiteral("called back"), 6),
                             QString() };
    phoneSends(SyncMessageType::deltaNote, behind);

    ASSERT_TRUE(turnsUntil([&] { return service->isApplyingSnapshot(); })) << log.texts().join('\n').toStdString();
    // Between two steps the user gives one contact a title of their own and
    // writes a note on another; both are saved at once.
    contact(1)->setTitle(QStringLiteral("CEO"));
    addNote(contact(3), QStringLiteral("typed here"));
    save();
    int turns = 0;
    while (service->isApplyingSnapshot()) {
        // Nothing of the snapshot is seen until it is merged whole.
        ASSERT_EQ(titled(QStringLiteral("Engineer")), 0);
        ASSERT_EQ(contact(2)->notes().size(), 1);
        QCoreApplication::processEvents();
        ASSERT_LT(++turns, 10000);
    }
    EXPECT_GE(turns, count); // the main loop ran between the steps
    ASSERT_TRUE(eventually([&] { return log.mentions(QStringLiteral("Delta note merged")); }));

    const QStringList lines = log.texts();
    auto lineOf = [&](const QString& text) {
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].contains(text)) return i;
        return qsizetype(-1);
    };
    EXPECT_LT(lineOf(QStringLiteral("Snapshot ingested for Expo: 0 new, 6 merged")),
              lineOf(QStringLiteral("Delta note merged")));

    restart();
    // The title the user set stays: the phone's fills only a missing one.
    EXPECT_EQ(contact(1)->title(), QStringLiteral("CEO"));
    EXPECT_EQ(titled(QStringLiteral("Engineer")), count - 1);
    const QList<int> notes{ 2, 2, 3, 3, 2, 2 };
    for (int i = 0; i < count; ++i) EXPECT_EQ(contact(i)->notes().size(), notes[i]) << "contact " << i;
}

// The stored contacts are indexed for matching as the steps read them; one
// the user changes between two steps is matched as it stands then.
TEST_F(StoredEventInStepsTest, AContactChangedBetweenTheStepsIsMatchedAsItStands)
{
    const QUuid firstId = snapshot.contacts[0].id;
    // Merged before the stored contacts' own: only the index can find it.
    ContactSyncModel newcomer = metWireContact(QStringLiteral("New"), QStringLiteral("Person"), QStringLiteral("Other"));
    newcomer.email = QStringLiteral("moved@acme.test");
    snapshot.contacts.prepend(newcomer);
    phoneSends(SyncMessageType::eventSnapshot, snapshot);
    ASSERT_TRUE(turnsUntil([&] { return service->isApplyingSnapshot(); })) << log.texts().join('\n').toStdString();
    ctx->find<Contact>(firstId)->setEmail(QStringLiteral("moved@acme.test"));
    save();
    ASSERT_TRUE(eventually([&] { return log.mentions(QStringLiteral("Snapshot ingested for Expo")); }));
    EXPECT_TRUE(log.mentions(QStringLiteral("Snapshot ingested for Expo: 0 new, 7 merged")))
        << log.texts().join('\n').toStdString();
    restart();
    EXPECT_EQ(all<Contact>().size(), count);
}

TEST_F(StoredEventInStepsTest, ASaveThatFailsMidWayTakesBackAllOfIt)
{
    // The contacts' rows are written, then the first note is refused: the
    // save fails after part of it went in.
    RefusedWrites refused(storeDir.filePath(QStringLiteral("QuillmereMac.store")), QStringLiteral("ContactNote"));
    ASSERT_TRUE(refused.isActive());
    phoneSends(SyncMessageType::eventSnapshot, snapshot);
    ASSERT_TRUE(turnsUntil([&] { return service->isApplyingSnapshot(); })) << log.texts().join('\n').toStdString();
    contact(1)->setTitle(QStringLiteral("CEO"));
    save();
    ASSERT_TRUE(eventually([&] { return log.mentions(QStringLiteral("Snapshot of Expo could not be saved")); }));

    EXPECT_FALSE(ctx->hasChanges());
    EXPECT_EQ(titled(QStringLiteral("Engineer")), 0);
    EXPECT_EQ(all<ContactNote>().size(), count);
    EXPECT_TRUE(service->lastSyncError().has_value());
    restart();
    EXPECT_EQ(titled(QStringLiteral("Engineer")), 0);
    EXPECT_EQ(contact(1)->title(), QStringLiteral("CEO")); // the user's edit, saved before, stays
    EXPECT_EQ(all<ContactNote>().size(), count);
}

} // namespace
} // namespace qm::test
