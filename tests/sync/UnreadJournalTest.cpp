// Contacts pushed while the phone is away wait in the delta journal. A
// journal file that cannot be read (the drive it lives on, reached through
// a link, is away) is never written over: what is pushed meanwhile waits in
// memory, and nothing queued is sent before the file reads. Once it reads,
// by itself, the phone gets what the file held first, then what was pushed
// meanwhile, each once. So too when the journal's files are read (on a
// worker, at a start) while the phone is connected: a contact pushed during
// the read goes after what they held. End to end over the loopback link.
#include "peer/DeltaContactPayload.h"
#include "peer/DeltaJournal.h"
#include "sync/BerlinParisFixture.h"

#include <QFileInfo>

namespace qm::test {
namespace {

class UnreadJournalTest : public BerlinParisFixture {
protected:
    void push(const QUuid& contactId)
    {
        Contact* contact = ctx->find<Contact>(contactId);
        ASSERT_TRUE(contact);
        service->pushContact(*contact, *contact->event());
    }
    // Ann is pushed while the phone is away, and the run ends: the journal
    // holds her.
    void annQueuedAndTheRunEnded()
    {
        storeExpos(true);
        dropPhone();
        link->setPairedOverride(true); // paired, but the phone is away
        push(annId);
        ASSERT_EQ(service->deltaJournal().pendingEnvelopes().size(), 1);
        service.reset();
    }
    static QList<QUuid> contactsIn(const QList<SyncEnvelope>& sent)
    {
        QList<QUuid> ids;
        for (const SyncEnvelope& e : ofType(sent, SyncMessageType::deltaContact))
            ids << e.decodePayload<DeltaContactPayload>()->contact.id;
        return ids;
    }
};

TEST_F(UnreadJournalTest, PushesWaitBehindAJournalThatCannotBeReadAndReachThePhoneAfterWhatItHeldOnce)
{
    annQueuedAndTheRunEnded();
    // The journal is on a drive reached through a link; the next run starts
    // while the drive is away.
    const QString path = QDir(journalDir.path()).filePath(QLatin1String(DeltaJournal::fileName));
    QTemporaryDir drive;
    const QString on = QDir(drive.path()).filePath(QStringLiteral("journal"));
    const QString away = QDir(drive.path()).filePath(QStringLiteral("away"));
    ASSERT_TRUE(QDir().mkpath(on));
    ASSERT_TRUE(QFile::rename(path, QDir(on).filePath(QLatin1String(DeltaJournal::fileName))));
    ASSERT_TRUE(QFile::link(QDir(on).filePath(QLatin1String(DeltaJournal::fileName)), path));
    ASSERT_TRUE(QDir().rename(on, away));
    restart();
    service->deltaJournal().setReadRetryMsec(5);
    EXPECT_FALSE(service->deltaJournal().isRead());
    push(benId);
    EXPECT_EQ(service->deltaJournal().pendingEnvelopes().size(), 1);

    // The phone is back first: nothing queued goes before what the file holds.
    link->setPairedOverride(std::nullopt);
    connectPhone();
    service->requestFullSync();
    EXPECT_EQ(phoneReceives(1).front().type, SyncMessageType::eventSnapshotRequest);
    spinFor(50);
    EXPECT_TRUE(phone->messages().isEmpty());

    // Then the drive: the file reads, and its push goes first.
    ASSERT_TRUE(QDir().rename(away, on));
    EXPECT_EQ(contactsIn(phoneReceives(2)), (QList<QUuid>{ annId, benId }));
    EXPECT_TRUE(eventually([&] { return service->deltaJournal().pendingEnvelopes().isEmpty(); }));
    EXPECT_EQ(service->deltaJournal().trouble(), DeltaJournal::Trouble{});
    EXPECT_TRUE(QFileInfo(path).isSymLink());

    // Each once.
    service->requestFullSync();
    EXPECT_TRUE(contactsIn(phoneReceives(1)).isEmpty());
    spinFor(50);
    EXPECT_TRUE(phone->messages().isEmpty());
}

TEST_F(UnreadJournalTest, APushWhileTheJournalIsReadReachesThePhoneAfterWhatItHeld)
{
    annQueuedAndTheRunEnded();
    // The next run starts with the phone connected; Ben is pushed before the
    // journal's files are read.
    link->setPairedOverride(std::nullopt);
    connectPhone();
    openStore();
    service = std::make_unique<SyncService>(*link, *container, nullptr, journalDir.path());
    ASSERT_TRUE(service->deltaJournal().isLoading());
    push(benId);
    EXPECT_TRUE(service->deltaJournal().isLoading());

    QList<QUuid> got;
    EXPECT_TRUE(eventually([&] {
        got += contactsIn(phoneReceives(0));
        return got.size() >= 2;
    }));
    EXPECT_EQ(got, (QList<QUuid>{ annId, benId }));
    EXPECT_TRUE(eventually([&] { return service->deltaJournal().pendingEnvelopes().isEmpty(); }));

    // Each once.
    spinFor(50);
    EXPECT_TRUE(contactsIn(phoneReceives(0)).isEmpty());
}

} // namespace
} // namespace qm::test
