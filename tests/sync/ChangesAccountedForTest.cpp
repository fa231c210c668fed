// What the phone sent is on the list of events to ask again from the moment
// it is taken from the link until it is stored, with what a next connection
// must ask for: a snapshot that comes behind a waiting delta of its event
// makes the list ask for the event's snapshot as it comes, before it waits
// on anything; a run that ends with messages taken from the link but not
// taken up lists the event of each (a snapshot's as a snapshot, an image's
// too). End to end over the loopback link, on a real store file.
#include "peer/DeltaContactPayload.h"
#include "peer/DeltaNotePayload.h"
#include "support/HeldStore.h"
#include "support/RefusedWrites.h"
#include "sync/BerlinParisFixture.h"

#include <functional>

namespace qm::test {
namespace {

class ChangesAccountedForTest : public BerlinParisFixture {
protected:
    // The message as the link hands it over, signed by the phone.
    template <class Payload> QByteArray signedMessage(SyncMessageType type, const Payload& payload)
    {
        const std::optional<SyncEnvelope> env = SyncEnvelope::make(type, payload);
        EXPECT_TRUE(env);
        const std::optional<QByteArray> bytes = env ? env->signedCopy(bondKey()).encode() : std::nullopt;
        EXPECT_TRUE(bytes);
        return bytes.value_or(QByteArray());
    }
};

// A note for Ann waits behind the user's edit of her, whose save another
// program refuses: Berlin is listed for the note. The snapshot of a new
// event is then being written apart while yet another program holds the
// write lock (the writer waits out its busy time), and a snapshot of Berlin
// comes behind it: while it waits there, not yet taken up, the list already
// asks for Berlin's snapshot, so that a run killed then asks the phone for
// the whole event, not only for what the note changed.
TEST_F(ChangesAccountedForTest, ASnapshotBehindAWaitingDeltaOfItsEventIsListedAsASnapshotAsItComes)
{
    storeExpos();
    service->setWaitingRetryMsec(3'600'000);
    RefusedWrites refused(storePath(), QStringLiteral("Contact"));
    ASSERT_TRUE(refused.isActive());
    ctx->find<Contact>(annId)->setTitle(QStringLiteral("CTO"));
    phoneSends(SyncMessageType::deltaNote,
               DeltaNotePayload{ berlin, annSyncId, datedWireNote(QStringLiteral("Call back")), QStringLiteral("Sam") });
    ASSERT_TRUE(eventually([&] { return service->changesWaitFor() == QList<StoreCondition>{ StoreCondition::earlierEdits }; }))
        << log.texts().join('\n').toStdString();
    EXPECT_TRUE(listedToAskAgain().contains(berlin));

    HeldStore holder;
    ASSERT_TRUE(holder.hold(storePath()));
    const EventSyncModel lyon = wireEvent(QStringLiteral("Lyon"));
    eventsWithMedia << lyon.id;
    phoneSends(SyncMessageType::eventSnapshot, EventSnapshotPayload{ lyon, {}, std::nullopt });
    ASSERT_TRUE(eventually([&] { return service->isApplyingSnapshot(); })) << log.texts().join('\n').toStdString();
    phoneSends(SyncMessageType::eventSnapshot,
               EventSnapshotPayload{ wireEvent(QStringLiteral("Berlin"), berlin), { annAsThePhoneHasHer() }, std::nullopt });
    // Asked as a snapshot: by its event, or with every event while messages
    // are in hand.
    ASSERT_TRUE(eventually([&] {
        return service->isApplyingSnapshot() && (listedToAskAgain().value(berlin) || listSaysEveryEvent());
    }, 10000))
        << "listed: " << listedToAskAgain().value(berlin) << "\n"
        << log.texts().join('\n').toStdString();
    EXPECT_TRUE(listedToAskAgain().contains(lyon.id) || listSaysEveryEvent());

    // The writer, let go, is written before the refusals end.
    holder.letGo();
    ASSERT_TRUE(eventually([&] { return !service->isApplyingSnapshot(); }, 10000));
    EXPECT_TRUE(refused.end());
}

// The run ends right after the link took a few messages from the phone, the
// one of each case behind changes of another event, before the main thread
// took any of them up.
TEST_F(ChangesAccountedForTest, AChangeBehindOtherMessagesWhenTheRunEndsIsListedForTheNextConnection)
{
    storeExpos();
    const EventSyncModel tokyo = wireEvent(QStringLiteral("Tokyo"));
    eventsWithMedia << tokyo.id;
    // A message that bears a change, and the event a next run must ask for.
    const struct {
        const char* name;
        std::function<QByteArray()> message;
        QUuid event;
        bool snapshot; // the event's snapshot is asked, stored here or not
    } cases[] = {
        { "snapshot of an event not stored here",
          [&] {
              return signedMessage(SyncMessageType::eventSnapshot,
                                   EventSnapshotPayload{ tokyo,
                                                         { metWireContact(QStringLiteral("Kei"), QStringLiteral("Ono"),
                                                                          QStringLiteral("Kiso")) },
                                                         std::nullopt });
          },
          tokyo.id, true },
        { "capture image",
          [&] { return signedMessage(SyncMessageType::mediaBlob, imageOf(annSyncId, QStringLiteral("card.jpg"))); },
          berlin, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.reset();
        QFile::remove(QDir(journalDir.path()).filePath(QLatin1String(SyncService::eventsToAskAgainFileName)));
        makeService();
        Q_EMIT link->didReceiveSyncData(signedMessage(
            SyncMessageType::deltaContact,
            DeltaContactPayload{ paris, metWireContact(QStringLiteral("Ben"), QStringLiteral("Ode"), QStringLiteral("Bolt")),
                                 QStringLiteral("Sam's iPhone"), QStringLiteral("P1") }));
        Q_EMIT link->didReceiveSyncData(signedMessage(
            SyncMessageType::deltaNote,
            DeltaNotePayload{ paris, QUuid::createUuid(), datedWireNote(QStringLiteral("Later")), QStringLiteral("Sam") }));
        Q_EMIT link->didReceiveSyncData(c.message());
        service.reset();

        const QMap<QUuid, bool> listed = listedToAskAgain();
        EXPECT_TRUE(listed.contains(paris));
        ASSERT_TRUE(listed.contains(c.event));
        if (c.snapshot) {
            EXPECT_TRUE(listed.value(c.event));
        }
        makeService();
    }
}

} // namespace
} // namespace qm::test
