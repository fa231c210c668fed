// What is asked of the phone again after an unclean end: a list that says
// every event stands for the events stored here and the imports it lists,
// never for the phone's event list, so that an event the user never chose,
// or deleted here, is not brought in; each event is asked once a connection;
// and an import is on disk from its request until its snapshot is stored.
// An event the phone no longer has leaves the list at its answer; one whose
// snapshot does not come is asked again at the next connection, and told.
// End to end over the loopback link, the phone answering what it is asked.
#include "peer/ErrorPayload.h"
#include "peer/EventListResponsePayload.h"
#include "platform/ReservedFile.h"
#include "platform/UuidText.h"
#include "sync/AskAgainList.h"
#include "sync/BerlinParisFixture.h"

namespace qm::test {
namespace {

class EveryEventAskedAgainTest : public BerlinParisFixture {
protected:
    QString listPath() const { return QDir(journalDir.path()).filePath(QLatin1String(SyncService::eventsToAskAgainFileName)); }
    // The list as an earlier run, killed, left it.
    void leaveList(const AskAgainList& list)
    {
        ASSERT_TRUE(ReservedFile(listPath(), SyncService::eventsToAskAgainSlotBytes).write(list.encode()));
    }

    // The phone has these events: it lists them when asked, and sends the
    // snapshot of each one asked for (one contact each).
    void phoneHas(const QList<QUuid>& events)
    {
        for (const QUuid& id : events) {
            ContactSyncModel c = metWireContact(QStringLiteral("P"), uuidText(id).left(8), QStringLiteral("Acme"));
            phoneEvents_.insert(id, EventSnapshotPayload{ wireEvent(uuidText(id).left(8), id), { c }, std::nullopt });
            eventsWithMedia << id;
        }
    }
    // The phone answers what it received (that it no longer has an event it
    // lacks); the events whose snapshots it was asked for, in order of id.
    QList<QUuid> phoneAnswers(const QList<SyncEnvelope>& received)
    {
        if (!ofType(received, SyncMessageType::eventListRequest).isEmpty()) {
            QList<EventListItem> items;
            for (const EventSnapshotPayload& p : std::as_const(phoneEvents_))
                items.append(EventListItem{ p.event.id, p.event.name, std::nullopt, std::nullopt, std::nullopt, 1 });
            phoneSends(SyncMessageType::eventListResponse, EventListResponsePayload{ items });
        }
        for (const SyncEnvelope& request : ofType(received, SyncMessageType::eventSnapshotRequest)) {
            const QUuid id = request.decodePayload<EventSnapshotRequestPayload>()->eventID;
            if (phoneEvents_.contains(id))
                phoneSends(SyncMessageType::eventSnapshot, phoneEvents_.value(id));
            else
                phoneSends(SyncMessageType::error,
                           ErrorPayload{ QLatin1String(SyncService::eventNotFoundCode), QStringLiteral("No such event"),
                                         std::nullopt },
                           request.messageID);
        }
        return snapshotsAsked(received);
    }
    // What the phone received before a request sent now (of its event list,
    // not answered): all that was sent before it has come.
    QList<SyncEnvelope> receivedBeforeNow()
    {
        service->requestEventList();
        QList<SyncEnvelope> all;
        const auto fenced = [&] {
            all += phoneReceives(0);
            return !all.isEmpty() && all.last().type == SyncMessageType::eventListRequest;
        };
        EXPECT_TRUE(eventually(fenced));
        if (!all.isEmpty()) all.removeLast();
        return all;
    }
    bool stored(const QUuid& id) { return ctx->find<Event>(id) != nullptr; }

private:
    QHash<QUuid, EventSnapshotPayload> phoneEvents_;
};

// Killed with messages in hand: the list says every event, and holds an
// import asked (D) and a snapshot of Paris that was in hand. Paris is then
// deleted here. At the next connection only Berlin, stored here, and D are
// asked and stored; B, which the user never chose, and Paris are not, though
// the phone has them all.
TEST_F(EveryEventAskedAgainTest, EveryEventIsTheStoredOnesAndTheImportsListedNeverOneLeftOutOrDeletedHere)
{
    storeExpos();
    const QUuid b = QUuid::createUuid();
    const QUuid d = QUuid::createUuid();
    phoneHas({ berlin, paris, b, d });
    dropPhone();
    service.reset();
    leaveList(AskAgainList{ { { paris, true }, { d, true } }, true });
    makeService();
    EXPECT_TRUE(service->asksEveryEventAgain());

    // "Delete from Mac" on Paris: once stored, it leaves the list.
    Event* p = ctx->find<Event>(paris);
    ASSERT_TRUE(p);
    QString error;
    ASSERT_TRUE(ctx->remove(p, &error)) << error.toStdString();
    save();
    ASSERT_TRUE(eventually([&] { return !listedToAskAgain().contains(paris); }));

    connectPhone();
    EXPECT_EQ(phoneAnswers(phoneReceives(2)), sorted({ berlin, d }));
    // Each leaves the list once its snapshot is stored.
    ASSERT_TRUE(eventually([&] { return listedToAskAgain().isEmpty() && !listSaysEveryEvent(); }))
        << log.texts().join('\n').toStdString();
    EXPECT_TRUE(receivedBeforeNow().isEmpty()) << "asked more";
    EXPECT_FALSE(service->lastSyncError());

    restart();
    EXPECT_TRUE(stored(berlin));
    EXPECT_TRUE(stored(d));
    EXPECT_FALSE(stored(b));
    EXPECT_FALSE(stored(paris));
    EXPECT_EQ(ctx->find<Event>(berlin)->contacts().size(), 2); // Ann, and the phone's own
    EXPECT_FALSE(service->asksEventsAgain());
}

// A run that starts while the phone is connected asks at once; asking again
// on the same connection asks nothing more, and a new connection asks what
// has not come.
TEST_F(EveryEventAskedAgainTest, EachEventIsAskedOnceAConnection)
{
    storeExpos();
    service.reset();
    leaveList(AskAgainList{ {}, true });
    ASSERT_TRUE(link->hasPeer());
    makeService();
    EXPECT_EQ(snapshotsAsked(phoneReceives(2)), sorted({ berlin, paris }));
    service->askForEventsAgain();
    EXPECT_TRUE(receivedBeforeNow().isEmpty()) << "asked again on the same connection";
    EXPECT_EQ(listedToAskAgain(), (QMap<QUuid, bool>{ { berlin, false }, { paris, false } }));
    EXPECT_FALSE(listSaysEveryEvent());

    dropPhone();
    connectPhone();
    EXPECT_EQ(snapshotsAsked(phoneReceives(2)), sorted({ berlin, paris }));
}

// An import is listed before its request goes out, so that a run killed
// before its snapshot is stored asks for it again; once stored it leaves the
// list. One whose snapshot never comes ends as failed, and leaves the list.
TEST_F(EveryEventAskedAgainTest, AnImportIsOnDiskFromItsRequestUntilItsSnapshotIsStored)
{
    storeExpos();
    const QUuid lyon = QUuid::createUuid();
    const QUuid oslo = QUuid::createUuid();
    phoneHas({ lyon });
    service->importEvents({ lyon });
    // The request is out: the list holds the import (a kill now asks it).
    EXPECT_EQ(snapshotsAsked(phoneReceives(1)), QList<QUuid>{ lyon });
    EXPECT_EQ(listedToAskAgain(), (QMap<QUuid, bool>{ { lyon, true } }));

    // The run ends before the phone answers; the next one asks again.
    restart();
    EXPECT_EQ(phoneAnswers(phoneReceives(1)), QList<QUuid>{ lyon });
    ASSERT_TRUE(eventually([&] { return listedToAskAgain().isEmpty(); }))
        << log.texts().join('\n').toStdString();
    restart();
    EXPECT_TRUE(stored(lyon));

    // The phone never sends Oslo: the import fails, and Oslo is not asked again.
    service->setImportTimeoutMsec(50);
    service->importEvents({ oslo });
    EXPECT_EQ(snapshotsAsked(phoneReceives(1)), QList<QUuid>{ oslo });
    ASSERT_TRUE(eventually([&] { return !service->failedImportEventNames().isEmpty(); }));
    ASSERT_TRUE(eventually([&] { return listedToAskAgain().isEmpty(); }));
    EXPECT_FALSE(service->asksEventsAgain());
}

// A stored event the phone no longer has: its answer takes it off the list
// (an answer to no request of ours does not), it stays stored here as it
// was, and it is not asked at the next connection or start. An import of
// an event the phone lacks ends as failed at the answer.
TEST_F(EveryEventAskedAgainTest, AnEventThePhoneNoLongerHasLeavesTheListAndStaysStored)
{
    storeExpos();
    phoneHas({ berlin });
    dropPhone();
    service.reset();
    leaveList(AskAgainList{ {}, true });
    makeService();
    connectPhone();
    const QList<SyncEnvelope> asked = phoneReceives(2);
    EXPECT_EQ(snapshotsAsked(asked), sorted({ berlin, paris }));
    phoneSends(SyncMessageType::error,
               ErrorPayload{ QLatin1String(SyncService::eventNotFoundCode), QStringLiteral("?"), std::nullopt },
               QUuid::createUuid());
    ASSERT_TRUE(eventually([&] { return log.mentions(QStringLiteral("no event for a request not made")); }));
    EXPECT_TRUE(listedToAskAgain().contains(paris));

    phoneAnswers(asked);
    ASSERT_TRUE(eventually([&] { return listedToAskAgain().isEmpty() && !listSaysEveryEvent(); }))
        << log.texts().join('\n').toStdString();
    ASSERT_TRUE(stored(paris));
    EXPECT_EQ(ctx->find<Event>(paris)->name(), QStringLiteral("Paris"));
    dropPhone();
    connectPhone();
    EXPECT_TRUE(receivedBeforeNow().isEmpty()) << "asked again";
    restart();
    EXPECT_FALSE(service->asksEventsAgain());

    const QUuid lyon = QUuid::createUuid();
    service->importEvents({ lyon });
    phoneAnswers(phoneReceives(1));
    ASSERT_TRUE(eventually([&] { return service->failedImportEventNames().size() == 1; }));
    EXPECT_TRUE(service->lastSyncError().value_or(QString()).contains(QStringLiteral("no longer has")));
    ASSERT_TRUE(eventually([&] { return listedToAskAgain().isEmpty(); }));
    EXPECT_FALSE(stored(lyon));
}

// Snapshots asked again that neither come nor are answered in time stay
// listed and are asked at the next connection; the window is told how many
// until they come.
TEST_F(EveryEventAskedAgainTest, ASnapshotAskedAgainThatDoesNotComeIsToldAndAskedAtTheNextConnection)
{
    storeExpos();
    dropPhone();
    service.reset();
    leaveList(AskAgainList{ {}, true });
    makeService();
    service->setImportTimeoutMsec(50);
    connectPhone();
    EXPECT_EQ(snapshotsAsked(phoneReceives(2)), sorted({ berlin, paris }));
    ASSERT_TRUE(eventually([&] { return service->messagesKeeping().askedAgainLate == 2; }));
    EXPECT_EQ(listedToAskAgain(), (QMap<QUuid, bool>{ { berlin, false }, { paris, false } }));

    dropPhone();
    connectPhone();
    EXPECT_EQ(snapshotsAsked(phoneReceives(2)), sorted({ berlin, paris }));
    phoneSends(SyncMessageType::eventSnapshot,
               EventSnapshotPayload{ wireEvent(QStringLiteral("Berlin"), berlin), { annAsThePhoneHasHer() }, std::nullopt });
    ASSERT_TRUE(eventually([&] {
        return listedToAskAgain() == QMap<QUuid, bool>{ { paris, false } } && service->messagesKeeping().askedAgainLate == 1;
    })) << log.texts().join('\n').toStdString();
}

} // namespace
} // namespace qm::test
