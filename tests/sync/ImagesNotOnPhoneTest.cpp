// The phone's answer that it has no such image settles that image: its
// event is no longer asked again for it, it is not asked at later
// connections or starts, and it is stored all the same when it comes after
// all. The requests for the images of stored captures go out in order, a
// batch a turn, and stop when the link closes. End to end over the loopback
// link, on a real store file.
#include "peer/ErrorPayload.h"
#include "peer/EventSnapshotRequestPayload.h"
#include "peer/MediaRequestPayload.h"
#include "peer/DeltaJournal.h"
#include "platform/ImagesNotOnPhone.h"
#include "sync/BerlinParisFixture.h"

#include <QFile>

namespace qm::test {
namespace {

class ImagesNotOnPhoneTest : public BerlinParisFixture {
protected:
    // The images of Berlin asked of the phone so far (each request).
    QList<SyncEnvelope> requestsFor(const QString& name) const
    {
        QList<SyncEnvelope> out;
        for (const SyncEnvelope& e : ofType(phone->envelopes(), SyncMessageType::mediaRequest)) {
            const std::optional<MediaRequestPayload> p = e.decodePayload<MediaRequestPayload>();
            if (p && p->eventID == berlin && p->fileName == name) out.append(e);
        }
        return out;
    }
    int snapshotRequestsForBerlin() const
    {
        int count = 0;
        for (const SyncEnvelope& e : ofType(phone->envelopes(), SyncMessageType::eventSnapshotRequest)) {
            const std::optional<EventSnapshotRequestPayload> p = e.decodePayload<EventSnapshotRequestPayload>();
            count += p && p->eventID == berlin ? 1 : 0;
        }
        return count;
    }
    // The phone answers the request that it does not have the image.
    void phoneHasNo(const SyncEnvelope& request)
    {
        phoneSends(SyncMessageType::error,
                   ErrorPayload{ QLatin1String(SyncService::mediaNotFoundCode), QStringLiteral("No such image"),
                                 std::nullopt },
                   request.messageID);
    }
    void storeCapture(const QUuid& contactId, const QString& name)
    {
        ctx->insert(new CaptureMedia(ctx->find<Contact>(contactId), wireTime(3), CaptureMedia::CaptureType::badge, name));
        save();
    }
    // Each log line that tells requests sent for stored captures.
    int batchesSent() const
    {
        return int(log.texts().filter(QStringLiteral("media request(s) for stored captures")).size());
    }
};

// The image a snapshot names and the image of a stored capture whose file
// is missing, both answered "no such image": neither is asked again at the
// next two starts, whether by the ask-again list, a snapshot that names it
// again or the look for missing files at each connection.
TEST_F(ImagesNotOnPhoneTest, AnImageThePhoneDoesNotHaveIsAskedAtMostOnceOverThreeStarts)
{
    storeExpos(true);
    storeCapture(annId, QStringLiteral("badge.jpg"));
    // Dora's is missing too, and the phone has it: asked at each connection.
    storeCapture(doraId, QStringLiteral("dora.jpg"));
    dropPhone();
    connectPhone();
    ASSERT_TRUE(eventually([&] { return requestsFor(QStringLiteral("badge.jpg")).size() == 1; }));
    ContactSyncModel ann = annAsThePhoneHasHer();
    ann.captureFileNames = { QStringLiteral("card.jpg") };
    const EventSnapshotPayload snapshot{ wireEvent(QStringLiteral("Berlin"), berlin), { ann }, std::nullopt };
    phoneSends(SyncMessageType::eventSnapshot, snapshot);
    ASSERT_TRUE(eventually([&] { return requestsFor(QStringLiteral("card.jpg")).size() == 1; }));
    ASSERT_TRUE(eventually([&] { return listedToAskAgain().contains(berlin); })) << "the image asked is awaited";

    phoneHasNo(requestsFor(QStringLiteral("card.jpg")).first());
    phoneHasNo(requestsFor(QStringLiteral("badge.jpg")).first());
    ASSERT_TRUE(eventually([&] { return listedToAskAgain().isEmpty() && !listSaysEveryEvent(); }))
        << "the answer settles the image, and its event with it";
    EXPECT_EQ(service->imagesNotOnPhone(berlin), (QSet<QString>{ QStringLiteral("card.jpg"), QStringLiteral("badge.jpg") }));

    for (int start = 2; start <= 3; ++start) {
        dropPhone();
        restart();
        connectPhone(); // a new phone: what it is asked starts from none
        // The look at this connection is over once Dora's image is asked.
        ASSERT_TRUE(eventually([&] { return requestsFor(QStringLiteral("dora.jpg")).size() == 1; })) << "start " << start;
        // A snapshot that names the image again (an import of the event).
        const int processed = int(log.texts().filter(QStringLiteral("Processed event snapshot: Berlin")).size());
        phoneSends(SyncMessageType::eventSnapshot, snapshot);
        ASSERT_TRUE(eventually([&] {
            return log.texts().filter(QStringLiteral("Processed event snapshot: Berlin")).size() > processed;
        }));
        EXPECT_EQ(requestsFor(QStringLiteral("card.jpg")).size(), 0) << "start " << start;
        EXPECT_EQ(requestsFor(QStringLiteral("badge.jpg")).size(), 0) << "start " << start;
        EXPECT_EQ(snapshotRequestsForBerlin(), 0) << "start " << start;
        EXPECT_TRUE(listedToAskAgain().isEmpty()) << "start " << start;
    }

    // The phone sends one after all: it is stored, and leaves the list.
    phoneSends(SyncMessageType::mediaBlob, imageOf(annSyncId, QStringLiteral("badge.jpg")));
    const QString file = QDir(eventPhotosDirectory(berlin)).filePath(QStringLiteral("badge.jpg"));
    ASSERT_TRUE(eventually([&] { return QFile::exists(file); }));
    EXPECT_EQ(readImagesNotOnPhone(berlin).names, QSet<QString>{ QStringLiteral("card.jpg") });
    EXPECT_EQ(service->imagesNotOnPhone(berlin), QSet<QString>{ QStringLiteral("card.jpg") });
}

// An answer to no request of ours settles nothing; another error is only logged.
TEST_F(ImagesNotOnPhoneTest, OnlyTheAnswerToARequestOfOursSettlesAnImage)
{
    storeExpos();
    ContactSyncModel ann = annAsThePhoneHasHer();
    ann.captureFileNames = { QStringLiteral("card.jpg") };
    phoneSends(SyncMessageType::eventSnapshot,
               EventSnapshotPayload{ wireEvent(QStringLiteral("Berlin"), berlin), { ann }, std::nullopt });
    ASSERT_TRUE(eventually([&] { return requestsFor(QStringLiteral("card.jpg")).size() == 1; }));
    const QUuid request = requestsFor(QStringLiteral("card.jpg")).first().messageID;
    phoneSends(SyncMessageType::error,
               ErrorPayload{ QLatin1String(SyncService::mediaNotFoundCode), QStringLiteral("?"), std::nullopt },
               QUuid::createUuid());
    phoneSends(SyncMessageType::error, ErrorPayload{ QStringLiteral("E1"), QStringLiteral("Busy"), std::nullopt }, request);
    ASSERT_TRUE(eventually([&] { return log.contains(QStringLiteral("Remote error [E1]: Busy")); }));
    ASSERT_TRUE(log.mentions(QStringLiteral("a request not made at this connection")));
    EXPECT_TRUE(service->imagesNotOnPhone(berlin).isEmpty());
    EXPECT_TRUE(listedToAskAgain().contains(berlin));
    EXPECT_FALSE(QFile::exists(imagesNotOnPhonePath(berlin)));
}

// A list that reads wrong is kept aside and told, and the image is asked.
TEST_F(ImagesNotOnPhoneTest, AListThatReadsWrongIsKeptAsideToldAndItsImagesAsked)
{
    storeExpos();
    storeCapture(annId, QStringLiteral("badge.jpg"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(imagesNotOnPhonePath(berlin)).path()));
    QFile junk(imagesNotOnPhonePath(berlin));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("badge.jpg\n");
    junk.close();
    dropPhone();
    connectPhone();
    ASSERT_TRUE(eventually([&] { return requestsFor(QStringLiteral("badge.jpg")).size() == 1; }));
    ASSERT_TRUE(service->lastSyncError());
    EXPECT_TRUE(service->lastSyncError()->contains(QStringLiteral("kept aside as"))) << service->lastSyncError()->toStdString();
    EXPECT_FALSE(QFile::exists(imagesNotOnPhonePath(berlin)));
    const QStringList kept = QDir(QFileInfo(imagesNotOnPhonePath(berlin)).path())
                                 .entryList({ QStringLiteral("images-not-on-iphone.damaged-*") });
    EXPECT_EQ(kept.size(), 1);
}

// The requests for stored captures whose files are missing go out a batch
// a turn, all of them, each once, in the order the captures were stored.
TEST_F(ImagesNotOnPhoneTest, RequestsGoOutABatchATurnInOrder)
{
    storeExpos();
    QStringList names;
    for (int i = 0; i < 30; ++i) names << QStringLiteral("scan-%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
    for (const QString& name : names) ctx->insert(new CaptureMedia(ctx->find<Contact>(annId), wireTime(3),
                                                                   CaptureMedia::CaptureType::document, name));
    save();
    service->setImageRequestBatch(7);
    dropPhone();
    const int batchesBefore = batchesSent();
    connectPhone();
    auto asked = [&] {
        QStringList out;
        for (const SyncEnvelope& e : ofType(phone->envelopes(), SyncMessageType::mediaRequest))
            if (const std::optional<MediaRequestPayload> p = e.decodePayload<MediaRequestPayload>()) out << p->fileName;
        return out;
    };
    ASSERT_TRUE(eventually([&] { return asked().size() >= names.size(); }));
    EXPECT_EQ(asked(), names);
    EXPECT_EQ(batchesSent() - batchesBefore, 5) << "4 of 7 and one of 2";
}

// A link that closes while they go out stops them: the rest are not sent
// nor kept in the journal, and the next connection asks for them all.
TEST_F(ImagesNotOnPhoneTest, RequestsStopWhenTheLinkCloses)
{
    storeExpos();
    constexpr int count = 2000;
    for (int i = 0; i < count; ++i)
        ctx->insert(new CaptureMedia(ctx->find<Contact>(annId), wireTime(3), CaptureMedia::CaptureType::document,
                                     QStringLiteral("scan-%1.jpg").arg(i)));
    save();
    service->setImageRequestBatch(1);
    // The link reads as closed as soon as the phone has the first request.
    bool closed = false;
    const QMetaObject::Connection closing = QObject::connect(phone.get(), &TestPeer::messageReceived, phone.get(), [&] {
        link->setPairedOverride(false);
        closed = true;
    });
    service->askForMissingImages();
    ASSERT_TRUE(eventually([&] { return closed && service->imageRequestsToSend() == 0; }));
    QObject::disconnect(closing);
    const qsizetype sent = ofType(phone->envelopes(), SyncMessageType::mediaRequest).size();
    EXPECT_LT(sent, count);
    EXPECT_TRUE(ofType(service->deltaJournal().pendingEnvelopes(), SyncMessageType::mediaRequest).isEmpty());

    // Open again: every one is asked, from the first.
    link->setPairedOverride(std::nullopt);
    service->setImageRequestBatch(SyncService::defaultImageRequestBatch);
    service->askForMissingImages();
    ASSERT_TRUE(eventually([&] {
        return ofType(phone->envelopes(), SyncMessageType::mediaRequest).size() >= sent + count;
    }, 20000));
}

} // namespace
} // namespace qm::test
