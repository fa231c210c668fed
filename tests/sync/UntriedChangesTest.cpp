// A change from the phone is not made only to meet what holds every change
// of the store: while a save of the window is known to have met another
// program's write lock, a change that comes joins the wait untried, though
// no change of the phone waits yet; and a round of retries on a store whose
// disk is still full ends with the first change that meets it again, the
// others not tried. End to end over the loopback link, on a real store file
// whose writes are refused below SQLite (FaultyVfs) or whose write lock
// another connection holds (HeldStore).
#include "peer/DeltaContactPayload.h"
#include "peer/DeltaNotePayload.h"
#include "support/FaultyVfs.h"
#include "support/HeldStore.h"
#include "sync/BerlinParisFixture.h"

#include <sqlite3.h>

namespace qm::test {
namespace {

class UntriedChangesTest : public BerlinParisFixture {
protected:
    void TearDown() override
    {
        holder.letGo();
        vfs.writesAgain();
        BerlinParisFixture::TearDown();
    }
    ContactSyncModel onThePhone(const QString& first, const QString& last, const QString& company, const QUuid& id,
                                const QUuid& syncId) const
    {
        ContactSyncModel w = metWireContact(first, last, company);
        w.id = id;
        w.syncID = syncId;
        return w;
    }
    void phoneSendsTitle(const QUuid& event, ContactSyncModel contact, const QString& title)
    {
        contact.title = title;
        phoneSends(SyncMessageType::deltaContact,
                   DeltaContactPayload{ event, contact, QStringLiteral("Sam's iPhone"), QStringLiteral("P1") });
    }
    // Changes made and met by what holds the store (those that join the
    // wait untried say so in other words).
    qsizetype attempts() const { return log.texts().filter(QStringLiteral("waits until the store can be read")).size(); }
    qsizetype rounds() const { return log.texts().filter(QStringLiteral("Trying again")).size(); }

    FaultyVfs vfs; // the store opens again through it in storeExpos()
    HeldStore holder;
};

TEST_F(UntriedChangesTest, AChangeThatComesAfterAWindowSaveMetTheLockWaitsUntriedAndIsStoredOnceItIsLetGo)
{
    storeExpos();
    service->setWaitingRetryMsec(3'600'000);
    ASSERT_TRUE(holder.hold(storePath(), vfs.wrappedName()));
    // The user's edit of Ann: the window's save meets the lock, and waits
    // for nothing.
    ctx->find<Contact>(annId)->setTitle(QStringLiteral("CTO"));
    QString error;
    ASSERT_FALSE(ctx->save(&error));
    ASSERT_TRUE(ctx->isWriteLockHeldElsewhere()) << error.toStdString();
    EXPECT_EQ(service->waitingChangeCount(), 0);

    phoneSends(SyncMessageType::deltaNote,
               DeltaNotePayload{ berlin, annSyncId, datedWireNote(QStringLiteral("Call back")), QStringLiteral("Sam") });
    ASSERT_TRUE(eventually([&] { return log.mentions(QStringLiteral("Delta note waits, untried")); }))
        << log.texts().join('\n').toStdString();
    EXPECT_EQ(attempts(), 0) << log.texts().join('\n').toStdString();
    EXPECT_EQ(service->waitingChangeCount(), 1);
    EXPECT_EQ(service->changesWaitFor(), QList<StoreCondition>{ StoreCondition::heldElsewhere });
    EXPECT_TRUE(listedToAskAgain().contains(berlin));
    EXPECT_TRUE(notesOf(annId).isEmpty());

    holder.letGo();
    ASSERT_TRUE(eventually([&] { return service->waitingChangeCount() == 0; }, 30000))
        << log.texts().join('\n').toStdString();
    EXPECT_FALSE(service->lastSyncError());
    restart();
    EXPECT_EQ(notesOf(annId), QStringList{ QStringLiteral("Call back") });
    EXPECT_EQ(ctx->find<Contact>(annId)->title(), std::optional<QString>(QStringLiteral("CTO")));
}

TEST_F(UntriedChangesTest, ARoundOfRetriesOnADiskStillFullTriesOnlyItsFirstChange)
{
    storeExpos(true);
    vfs.refuseWrites(SQLITE_FULL);
    service->setWaitingRetryMsec(1);
    // Changes of three contacts, none of which holds back another.
    phoneSendsTitle(berlin, annAsThePhoneHasHer(), QStringLiteral("CEO"));
    phoneSendsTitle(paris, onThePhone(QStringLiteral("Ben"), QStringLiteral("Ode"), QStringLiteral("Bolt"), benId, benSyncId),
                    QStringLiteral("CFO"));
    phoneSendsTitle(berlin,
                    onThePhone(QStringLiteral("Dora"), QStringLiteral("Fay"), QStringLiteral("Fern"), doraId, doraSyncId),
                    QStringLiteral("COO"));
    ASSERT_TRUE(eventually([&] { return service->waitingChangeCount() == 3 && rounds() >= 5; }, 30000))
        << log.texts().join('\n').toStdString();
    EXPECT_EQ(service->changesWaitFor(), QList<StoreCondition>{ StoreCondition::diskFull });
    // Each round tried one change, and the first change one more.
    service->setWaitingRetryMsec(3'600'000);
    ASSERT_TRUE(eventually([&] { return attempts() == rounds() + 1; }))
        << attempts() << " attempts in " << rounds() << " rounds\n"
        << log.texts().join('\n').toStdString();

    vfs.writesAgain();
    service->setWaitingRetryMsec(1);
    ASSERT_TRUE(eventually([&] { return service->waitingChangeCount() == 0; }, 30000))
        << log.texts().join('\n').toStdString();
    EXPECT_FALSE(service->lastSyncError());
    EXPECT_EQ(log.texts().filter(QStringLiteral("Delta contact merged")).size(), 3);
}

} // namespace
} // namespace qm::test
