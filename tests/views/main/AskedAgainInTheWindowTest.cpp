// The window after a run that ended with messages from the iPhone in hand:
// its list of events to ask again says every event and holds an import the
// user asked for. The bonded phone reconnects and offers more than was ever
// chosen here; the window opens no import sheet by itself, the events stored
// here and the import come back, and nothing else reaches the store file.
#include "../ServicedWindow.h"
#include "model/Event.h"
#include "peer/EventListResponsePayload.h"
#include "peer/EventSnapshotPayload.h"
#include "peer/EventSnapshotRequestPayload.h"
#include "peer/PairingBond.h"
#include "platform/ReservedFile.h"
#include "sync/AskAgainList.h"
#include "views/importing/EventImportSheet.h"
#include "views/main/EventSidebar.h"

#include <QElapsedTimer>

using namespace qm;
using namespace qmtest;

namespace {

struct AskedAgainInTheWindow : ServicedWindow {
    // The phone's events, each sent whole when asked for; its event list
    // names them all.
    QHash<QUuid, EventSnapshotPayload> phoneEvents;

    void phoneHas(const QUuid& id, const QString& name)
    {
        EventSyncModel e = test::wireEvent(name, id);
        phoneEvents.insert(id, EventSnapshotPayload{ e, { test::metWireContact(name, QStringLiteral("Lee"), "Acme") },
                                                     std::nullopt });
    }
    void phoneAnswers()
    {
        QObject::connect(phone.get(), &test::TestPeer::messageReceived, phone.get(), [this](const QByteArray& bytes) {
            const std::optional<SyncEnvelope> e = SyncEnvelope::decode(bytes);
            if (e && e->type == SyncMessageType::eventListRequest) {
                EventListResponsePayload list;
                for (const EventSnapshotPayload& p : std::as_const(phoneEvents))
                    list.items.append(EventListItem{ p.event.id, p.event.name, std::nullopt, std::nullopt, std::nullopt, 1 });
                phone->sendEnvelope(*SyncEnvelope::make(SyncMessageType::eventListResponse, list));
            } else if (e && e->type == SyncMessageType::eventSnapshotRequest) {
                const auto asked = e->decodePayload<EventSnapshotRequestPayload>();
                if (asked && phoneEvents.contains(asked->eventID))
                    phone->sendEnvelope(*SyncEnvelope::make(SyncMessageType::eventSnapshot, phoneEvents.value(asked->eventID)));
            }
        });
    }
};

TEST_F(AskedAgainInTheWindow, TheReconnectionOpensNoSheetAndBringsBackOnlyWhatWasStoredOrChosen)
{
    // The store: every event archived (so the window has no active event),
    // "Old Expo" deleted here.
    const QUuid oldExpo = store.oldExpo->id();
    for (Event* e : { store.summit, store.ces, store.meetup }) {
        e->setIsArchived(true);
        phoneHas(e->id(), e->name());
    }
    ASSERT_TRUE(store.ctx->remove(store.oldExpo));
    QString error;
    ASSERT_TRUE(store.reopenFromFile(&error)) << qPrintable(error);
    // The list as the end of the run left it: every event, and Lyon, whose
    // import the user asked for.
    const QUuid lyon = QUuid::createUuid();
    const QUuid oslo = QUuid::createUuid(); // offered, never chosen
    ASSERT_TRUE(ReservedFile(QDir(journalDir.path()).filePath(QLatin1String(SyncService::eventsToAskAgainFileName)),
                             SyncService::eventsToAskAgainSlotBytes)
                    .write(AskAgainList{ { { lyon, true } }, true }.encode()));
    phoneHas(oldExpo, QStringLiteral("Old Expo"));
    phoneHas(lyon, QStringLiteral("Lyon"));
    phoneHas(oslo, QStringLiteral("Oslo"));

    const QByteArray key(32, '\x5a');
    ASSERT_TRUE((PairingBond{ QString::fromLatin1(test::phoneName()), QStringLiteral("Sam's iPhone"),
                              QString::fromLatin1(key.toBase64()), QDateTime::currentDateTimeUtc() }
                     .save()));
    openWithServices();
    ASSERT_TRUE(syncService);
    pairingService->reconnect();
    ASSERT_TRUE(pairingService->advertiser());
    phone = std::make_unique<test::TestPeer>(QString::fromLatin1(test::phoneName()));
    phone->setBondKey(key);
    phoneAnswers();
    phone->connectToHost(QHostAddress::LocalHost, pairingService->advertiser()->serverPort());
    ASSERT_TRUE(phone->waitForConnected());
    ASSERT_TRUE(waitUntil([&] { return pairingService->state() == PairingState::paired; }, 5000));
    QElapsedTimer sincePaired;
    sincePaired.start();

    // Past the time the sheet would open after a pairing, with what was
    // asked stored (each event leaves the list once it is).
    ASSERT_TRUE(waitUntil([&] {
        return sincePaired.elapsed() > EventSidebar::importAfterPairingDelayMsec && !syncService->asksEventsAgain()
               && syncService->waitingChangeCount() == 0;
    }, 10000));
    pump();
    for (EventImportSheet* sheet : window->findChildren<EventImportSheet*>())
        EXPECT_FALSE(sheet->isVisible()) << "an import sheet opened by itself";

    // The store file, opened anew: the stored event and the chosen import
    // came back; the event never chosen and the one deleted here did not.
    phone.reset();
    app.reset();
    auto reopened = makeContainer(store.storePath(), &error);
    ASSERT_TRUE(reopened) << qPrintable(error);
    QStringList names;
    for (Event* e : reopened->mainContext()->fetch<Event>()) names.append(e->name());
    names.sort();
    EXPECT_EQ(names, (QStringList{ "CES Las Vegas", "Founders Meetup", "Lyon", "Web Summit 2026" }));
}

} // namespace
