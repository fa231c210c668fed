// Whatever the link takes from the phone is accounted for in the list of
// events to ask again from that moment until it is stored, whatever holds it
// up (a large message read before it, a new event written apart, a lock held
// by another program): the list says every event while messages are in hand
// and names the events of those that wait, so that a run killed at any
// instant asks the phone for all it had taken; once everything is stored,
// the list holds nothing of them. A stored capture whose image file is
// missing is asked for at each connection until it comes. End to end over
// the loopback link, on a real store file. (On a full disk: tests/filesystems.)
#include "peer/DeltaContactPayload.h"
#include "peer/DeltaNotePayload.h"
#include "peer/EventSnapshotRequestPayload.h"
#include "peer/MediaRequestPayload.h"
#include "platform/UuidText.h"
#include "support/FaultyVfs.h"
#include "support/HeldStore.h"
#include "sync/BerlinParisFixture.h"
#include "sync/ListWatch.h"

#include <QFile>
#include <QtEndian>

namespace qm::test {
namespace {

class MessagesInHandTest : public BerlinParisFixture {
public:
    using BerlinParisFixture::listedToAskAgain;
    using BerlinParisFixture::listSaysEveryEvent;
    using BerlinParisFixture::storePath;
    using SyncServiceTestBase::bondKey;
    using SyncServiceTestBase::link;
    using SyncServiceTestBase::service;
    QUuid berlinOf() const { return berlin; }
    QUuid parisOf() const { return paris; }
    QUuid doraOf() const { return doraSyncId; }
    QString listPath() const { return QDir(journalDir.path()).filePath(QLatin1String(SyncService::eventsToAskAgainFileName)); }

    // The phone sends a snapshot, a move of Ann or a note, the watch told
    // what each is and how to tell it is stored.
    void sendsSnapshot(const EventSyncModel& event, const QList<ContactSyncModel>& contacts)
    {
        eventsWithMedia << event.id;
        const QString done = QStringLiteral("Processed event snapshot: ") + event.name;
        watch->expect(event.id, [this, done] { return log.contains(done); }, QStringLiteral("the snapshot of ") + event.name);
        phoneSends(SyncMessageType::eventSnapshot, EventSnapshotPayload{ event, contacts, std::nullopt });
    }
    void sendsMoveOfAnnTo(const QUuid& event)
    {
        const int before = merged(QStringLiteral("Delta contact merged"));
        watch->expect(event, [this, before] { return merged(QStringLiteral("Delta contact merged")) > before; },
                      QStringLiteral("the move of Ann"));
        phoneSends(SyncMessageType::deltaContact,
                   DeltaContactPayload{ event, annAsThePhoneHasHer(), QStringLiteral("Sam's iPhone"), QStringLiteral("P1") });
    }
    // Ann is in event (Berlin, unless moved).
    void sendsNoteForAnn(const QString& text, const QUuid& event)
    {
        const int before = merged(QStringLiteral("Delta note merged: true"));
        watch->expect(event, [this, before] { return merged(QStringLiteral("Delta note merged: true")) > before; },
                      QStringLiteral("the note ") + text);
        phoneSends(SyncMessageType::deltaNote, DeltaNotePayload{ event, annSyncId, datedWireNote(text), QStringLiteral("Sam") });
    }
    void sendsImageOfAnn(const QString& name)
    {
        const QString done = QStringLiteral("Saved media blob '%1'").arg(name);
        watch->expect(berlin, [this, done] { return log.mentions(done); }, QStringLiteral("the image ") + name);
        phoneSends(SyncMessageType::mediaBlob, imageOf(annSyncId, name));
    }
    int merged(const QString& line) const { return int(log.texts().filter(line).size()); }

    // A new event with contacts of about 1 KB each.
    static QList<ContactSyncModel> manyContacts(int count)
    {
        QList<ContactSyncModel> contacts;
        for (int i = 0; i < count; ++i) {
            contacts << metWireContact(QStringLiteral("P%1").arg(i), QStringLiteral("Lee"), QStringLiteral("Acme"));
            contacts.last().companySummary = QString(1000, QLatin1Char('s'));
        }
        return contacts;
    }

    // The number of the last write of the list (each write numbers its
    // slot one more than the one before).
    quint64 lastWriteOfTheList() const
    {
        QFile file(listPath());
        if (!file.open(QIODevice::ReadOnly)) return 0;
        const QByteArray bytes = file.readAll();
        quint64 last = 0;
        for (const qsizetype at : { qsizetype(0), bytes.size() / 2 })
            if (bytes.mid(at, 8) == QByteArrayLiteral("QMSLOT2\n") && at + 16 <= bytes.size())
                last = std::max(last, qFromLittleEndian<quint64>(bytes.constData() + at + 8));
        return last;
    }

    std::unique_ptr<ListWatch> watch;
    FaultyVfs vfs; // the store opens again through it in storeExpos()
    HeldStore holder;

protected:
    void TearDown() override
    {
        holder.letGo();
        watch.reset();
        BerlinParisFixture::TearDown();
    }
};

// What the phone sends, and what holds it up.
struct InHandCase {
    const char* name;
    // Sends (and holds the store up, for some).
    void (*send)(MessagesInHandTest& t);
    // Once every message was taken: lets the store go (none: nothing held it).
    void (*letGo)(MessagesInHandTest& t);
};

void PrintTo(const InHandCase& c, std::ostream* out) { *out << c.name; }

class InHandCaseTest : public MessagesInHandTest, public ::testing::WithParamInterface<InHandCase> {};

TEST_P(InHandCaseTest, EachMessageTakenIsInTheListUntilItIsStoredAndTheListIsEmptyOnceAllAre)
{
    storeExpos(true);
    service->setWaitingRetryMsec(10);
    watch = std::make_unique<ListWatch>(*link, *service, listPath());
    GetParam().send(*this);
    if (GetParam().letGo) GetParam().letGo(*this);
    ASSERT_TRUE(eventually([&] { return watch->allStored(); }, 60000)) << log.texts().join('\n').toStdString();
    EXPECT_EQ(service->waitingChangeCount(), 0);
    // Everything stored: the list holds nothing of it, and no longer says every event.
    ASSERT_TRUE(eventually([&] { return listedToAskAgain().isEmpty() && !listSaysEveryEvent(); }))
        << listedToAskAgain().size();
    EXPECT_FALSE(service->lastSyncError()) << service->lastSyncError()->toStdString();
    watch->check("the end");
    EXPECT_TRUE(watch->lapses().isEmpty()) << watch->lapses().join('\n').toStdString();
    EXPECT_GT(watch->checks(), 2 * watch->taken());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InHandCaseTest,
    ::testing::Values(
        InHandCase{ "a snapshot of a new event",
                    [](MessagesInHandTest& t) {
                        t.sendsSnapshot(wireEvent(QStringLiteral("Lyon")),
                                        { metWireContact(QStringLiteral("Cleo"), QStringLiteral("Ray"), QStringLiteral("Cray")),
                                          metWireContact(QStringLiteral("Dan"), QStringLiteral("Moe"), QStringLiteral("Dyn")),
                                          metWireContact(QStringLiteral("Eve"), QStringLiteral("Lin"), QStringLiteral("Ecru")) });
                    },
                    nullptr },
        InHandCase{ "an image", [](MessagesInHandTest& t) { t.sendsImageOfAnn(QStringLiteral("card.jpg")); }, nullptr },
        // The note is read only once the large snapshot before it is, then
        // waits while that is written apart; more come meanwhile. A change
        // settled here while the snapshot is read holds none of them.
        InHandCase{ "messages behind a large snapshot, read and then written apart",
                    [](MessagesInHandTest& t) {
                        std::optional<SyncEnvelope> note = SyncEnvelope::make(
                            SyncMessageType::deltaNote,
                            DeltaNotePayload{ t.berlinOf(), t.doraOf(), datedWireNote(QStringLiteral("Handled at once")),
                                              QStringLiteral("Sam") });
                        ASSERT_TRUE(note);
                        const QByteArray handledAtOnce =
                            note->signedCopy(MessagesInHandTest::bondKey()).encode().value_or(QByteArray());
                        auto once = std::make_shared<QMetaObject::Connection>();
                        *once = QObject::connect(t.link.get(), &SyncLink::didReceiveSyncData, t.service.get(),
                                                 [&t, handledAtOnce, once] {
                                                     QObject::disconnect(*once);
                                                     t.service->handleIncoming(handledAtOnce);
                                                 });
                        t.sendsSnapshot(wireEvent(QStringLiteral("Expo")), MessagesInHandTest::manyContacts(2000));
                        t.sendsNoteForAnn(QStringLiteral("Behind the large one"), t.berlinOf());
                        ASSERT_TRUE(waitUntil([&] { return t.service->isApplyingSnapshot(); }, 30000));
                        t.sendsMoveOfAnnTo(t.parisOf());
                        t.sendsSnapshot(wireEvent(QStringLiteral("Oslo")),
                                        { metWireContact(QStringLiteral("Cleo"), QStringLiteral("Ray"), QStringLiteral("Cray")) });
                    },
                    nullptr },
        // Tried at once, before the lock is known; those behind it join the wait.
        InHandCase{ "the first messages while another program holds the store",
                    [](MessagesInHandTest& t) {
                        ASSERT_TRUE(t.holder.hold(t.storePath(), t.vfs.wrappedName()));
                        t.sendsMoveOfAnnTo(t.parisOf());
                        t.sendsNoteForAnn(QStringLiteral("Under the lock"), t.parisOf());
                    },
                    [](MessagesInHandTest& t) {
                        ASSERT_TRUE(waitUntil([&] { return t.service->waitingChangeCount() == 2 && t.watch->taken() == 2; },
                                              30000));
                        // Both wait: listed by their events, every event no longer said.
                        ASSERT_TRUE(waitUntil([&] { return !t.listSaysEveryEvent(); }));
                        EXPECT_EQ(t.listedToAskAgain(), (QMap<QUuid, bool>{ { t.parisOf(), false } }));
                        t.holder.letGo();
                    } }));

TEST_F(MessagesInHandTest, AMessageTakenAndNotYetHandedOnKeepsEveryEventAskedThroughChangesSettledAndTheEndOfTheRun)
{
    storeExpos();
    // The link took a message and has not handed it on; meanwhile a change
    // is handled and stored.
    Q_EMIT link->messageTaken();
    EXPECT_TRUE(listSaysEveryEvent());
    std::optional<SyncEnvelope> note = SyncEnvelope::make(
        SyncMessageType::deltaNote,
        DeltaNotePayload{ berlin, annSyncId, datedWireNote(QStringLiteral("Stored")), QStringLiteral("Sam") });
    ASSERT_TRUE(note);
    service->handleIncoming(note->signedCopy(bondKey()).encode().value_or(QByteArray()));
    ASSERT_EQ(notesOf(annId), QStringList{ QStringLiteral("Stored") });
    EXPECT_TRUE(listSaysEveryEvent());
    // The run ends before it is handed on: the next asks for every event.
    service.reset();
    EXPECT_TRUE(listSaysEveryEvent());
    makeService();
    EXPECT_TRUE(service->asksEveryEventAgain());
}

TEST_F(MessagesInHandTest, AMessageHandedOnByALinkThatDoesNotTellItTakenIsAccountedForAsItIsReceived)
{
    storeExpos();
    const std::optional<SyncEnvelope> snapshot = SyncEnvelope::make(
        SyncMessageType::eventSnapshot, EventSnapshotPayload{ wireEvent(QStringLiteral("Lyon")), {}, std::nullopt });
    ASSERT_TRUE(snapshot);
    Q_EMIT link->didReceiveSyncData(snapshot->signedCopy(bondKey()).encode().value_or(QByteArray()));
    EXPECT_TRUE(listSaysEveryEvent());
    ASSERT_TRUE(eventually([&] { return log.mentions(QStringLiteral("Processed event snapshot: Lyon")); }));
    ASSERT_TRUE(eventually([&] { return !listSaysEveryEvent(); }));
    EXPECT_TRUE(listedToAskAgain().isEmpty());
}

// A stream of changes, each sent once the one before is stored (notes, and
// new events written apart): the list says every event from the first until
// no message was taken for the quiet time, and is written for nothing else.
TEST_F(MessagesInHandTest, AStreamOfChangesWritesTheListTwice)
{
    storeExpos();
    service->setInHandQuietMsec(3'600'000);
    const quint64 before = lastWriteOfTheList();
    for (int i = 0; i < 10; ++i) {
        if (i % 2 == 0) {
            phoneSends(SyncMessageType::deltaNote, DeltaNotePayload{ berlin, annSyncId, datedWireNote(QStringLiteral("N%1").arg(i)),
                                                                    QStringLiteral("Sam") });
            ASSERT_TRUE(eventually([&] { return log.texts().filter(QStringLiteral("Delta note merged: true")).size() == i / 2 + 1; }));
        } else {
            const EventSyncModel fair = wireEvent(QStringLiteral("Fair %1").arg(i));
            eventsWithMedia << fair.id;
            phoneSends(SyncMessageType::eventSnapshot,
                       EventSnapshotPayload{ fair, { metWireContact(QStringLiteral("P%1").arg(i), QStringLiteral("Lee"), QStringLiteral("Acme")) },
                                             std::nullopt });
            ASSERT_TRUE(eventually([&] { return log.contains(QStringLiteral("Processed event snapshot: ") + fair.name); }));
        }
    }
    EXPECT_TRUE(listSaysEveryEvent());
    EXPECT_EQ(lastWriteOfTheList() - before, 1u);
    // The quiet time over, it no longer does.
    service->setInHandQuietMsec(0);
    ASSERT_TRUE(eventually([&] { return !listSaysEveryEvent(); }));
    EXPECT_TRUE(listedToAskAgain().isEmpty());
    EXPECT_EQ(lastWriteOfTheList() - before, 2u);
}

TEST_F(MessagesInHandTest, AStoredCaptureWhoseImageIsMissingIsAskedForAtEachConnectionUntilItComes)
{
    storeExpos();
    // Ann's card is stored; its file is not there (a run ended before it
    // was put in place).
    auto* card = new CaptureMedia(ctx->find<Contact>(annId), wireTime(3), CaptureMedia::CaptureType::businessCard,
                                  QStringLiteral("card.jpg"));
    ctx->insert(card);
    save();
    auto imagesAsked = [&] {
        QStringList asked;
        for (const SyncEnvelope& e : ofType(phone->envelopes(), SyncMessageType::mediaRequest)) {
            const std::optional<MediaRequestPayload> p = e.decodePayload<MediaRequestPayload>();
            if (p && p->eventID == berlin && p->contactSyncID == annSyncId) asked << p->fileName;
        }
        return asked;
    };
    for (int connection = 0; connection < 2; ++connection) {
        dropPhone();
        connectPhone();
        ASSERT_TRUE(eventually([&] { return imagesAsked() == QStringList{ QStringLiteral("card.jpg") }; }))
            << imagesAsked().join(',').toStdString();
    }

    // It comes, and is not asked for any more; another one whose file is
    // missing is.
    phoneSends(SyncMessageType::mediaBlob, imageOf(annSyncId, QStringLiteral("card.jpg")));
    const QString file = QDir(eventPhotosDirectory(berlin)).filePath(QStringLiteral("card.jpg"));
    ASSERT_TRUE(eventually([&] { return QFile::exists(file); }));
    EXPECT_EQ(capturesOf(annId), QStringList{ QStringLiteral("card.jpg") });
    ctx->insert(new CaptureMedia(ctx->find<Contact>(annId), wireTime(4), CaptureMedia::CaptureType::badge,
                                 QStringLiteral("badge.jpg")));
    save();
    dropPhone();
    connectPhone();
    ASSERT_TRUE(eventually([&] { return !imagesAsked().isEmpty(); }));
    EXPECT_EQ(imagesAsked(), QStringList{ QStringLiteral("badge.jpg") });
}

// The images a snapshot names are asked of the phone; a run that ends
// before they come asks for the event again at the next connection, whose
// snapshot asks for them again, and the event leaves the list once they came.
TEST_F(MessagesInHandTest, AnEventWhoseImagesWereAskedIsAskedAgainAfterARunThatEndedBeforeTheyCame)
{
    storeExpos();
    ContactSyncModel ann = annAsThePhoneHasHer();
    ann.captureFileNames = { QStringLiteral("card.jpg") };
    const EventSnapshotPayload snapshot{ wireEvent(QStringLiteral("Berlin"), berlin), { ann }, std::nullopt };
    auto asked = [&](SyncMessageType type) {
        int count = 0;
        for (const SyncEnvelope& e : ofType(phone->envelopes(), type)) {
            if (type == SyncMessageType::mediaRequest) {
                const std::optional<MediaRequestPayload> p = e.decodePayload<MediaRequestPayload>();
                count += p && p->eventID == berlin && p->fileName == QStringLiteral("card.jpg") ? 1 : 0;
            } else {
                const std::optional<EventSnapshotRequestPayload> p = e.decodePayload<EventSnapshotRequestPayload>();
                count += p && p->eventID == berlin ? 1 : 0;
            }
        }
        return count;
    };
    phoneSends(SyncMessageType::eventSnapshot, snapshot);
    ASSERT_TRUE(eventually([&] { return asked(SyncMessageType::mediaRequest) == 1; }));
    ASSERT_TRUE(eventually([&] { return listedToAskAgain().contains(berlin) && !listSaysEveryEvent(); }))
        << "the image asked for is awaited";

    // The run ends before the image comes.
    dropPhone();
    restart();
    connectPhone();
    ASSERT_TRUE(eventually([&] { return asked(SyncMessageType::eventSnapshotRequest) == 1; }));
    phoneSends(SyncMessageType::eventSnapshot, snapshot);
    ASSERT_TRUE(eventually([&] { return asked(SyncMessageType::mediaRequest) == 1; }));
    EXPECT_TRUE(listedToAskAgain().contains(berlin));
    phoneSends(SyncMessageType::mediaBlob, imageOf(annSyncId, QStringLiteral("card.jpg")));
    ASSERT_TRUE(eventually([&] { return listedToAskAgain().isEmpty() && !listSaysEveryEvent(); }))
        << QStringList(QStringList() << uuidText(listedToAskAgain().keys().value(0))).join(',').toStdString();
    EXPECT_TRUE(QFile::exists(QDir(eventPhotosDirectory(berlin)).filePath(QStringLiteral("card.jpg"))));
}

} // namespace
} // namespace qm::test
