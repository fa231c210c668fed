// Contacts pushed while the phone is away wait in the delta journal. When
// the journal's folder is full, the push still waits, in memory: the file
// keeps what it held (a run that started now would send that), and the
// queue is written once there is room, at the latest as the run ends, so
// that the next run sends every push in order.
#include "peer/DeltaContactPayload.h"
#include "peer/DeltaJournal.h"
#include "support/SmallFileSystem.h"
#include "sync/BerlinParisFixture.h"

namespace qm::test {
namespace {

class JournalOnAFullDisk : public BerlinParisFixture {
protected:
    void SetUp() override
    {
        // Room for the journal beside the list of events to ask again (64 KB).
        journalDisk = std::make_unique<SmallFileSystem>(journalDir.path(), 256 * 1024);
        ASSERT_TRUE(journalDisk->isMounted()) << journalDisk->error().toStdString();
        BerlinParisFixture::SetUp();
    }
    void TearDown() override
    {
        BerlinParisFixture::TearDown();
        journalDisk.reset();
    }
    QByteArray journalFile() const
    {
        QFile file(service->deltaJournal().filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void push(const QUuid& contactId)
    {
        Contact* contact = ctx->find<Contact>(contactId);
        ASSERT_TRUE(contact);
        service->pushContact(*contact, *contact->event());
    }

    std::unique_ptr<SmallFileSystem> journalDisk;
};

TEST_F(JournalOnAFullDisk, APushThatCouldNotBeSavedWaitsInMemoryAndReachesThePhoneAfterTheRunEnds)
{
    storeExpos(true);
    dropPhone();
    link->setPairedOverride(true); // paired, but the phone is away
    push(annId);
    ASSERT_EQ(service->deltaJournal().pendingEnvelopes().size(), 1);
    const QByteArray withAnn = journalFile();
    ASSERT_FALSE(withAnn.isEmpty());

    ASSERT_TRUE(journalDisk->fill());
    log.clear();
    push(benId);
    EXPECT_EQ(service->lastPushResult(), SyncService::PushResult::success());
    EXPECT_EQ(service->deltaJournal().pendingEnvelopes().size(), 2);
    EXPECT_TRUE(log.mentions("Failed to save delta journal: cannot write the file: No space left on device"));
    EXPECT_EQ(journalFile(), withAnn);
    EXPECT_EQ(DeltaJournal(journalDir.path()).pendingEnvelopes().size(), 1);

    // The space comes back; the run ends before any other push.
    journalDisk->free();
    link->setPairedOverride(std::nullopt);
    restart();
    connectPhone();
    service->requestFullSync();
    QList<QUuid> sent;
    for (const SyncEnvelope& e : ofType(phoneReceives(3), SyncMessageType::deltaContact))
        sent << e.decodePayload<DeltaContactPayload>()->contact.id;
    EXPECT_EQ(sent, (QList<QUuid>{ annId, benId }));
    EXPECT_TRUE(service->deltaJournal().pendingEnvelopes().isEmpty());
}

} // namespace
} // namespace qm::test
