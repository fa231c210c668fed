// An image from the phone whose file the system refuses because the user's
// quota is used up (EDQUOT: a disk shared by many users, a network home)
// waits as on a full disk: no record, nothing in the folder, no error told,
// and the window says the changes wait for room. The write is refused by
// the system itself, on the thread that writes the image's file.
#include "platform/MediaFolders.h"
#include "support/RefusedWritesOfSize.h"
#include "sync/BerlinParisFixture.h"

#include <cerrno>

namespace qm::test {
namespace {

// A size that nothing else here writes at once.
constexpr std::uint32_t imageBytes = 1'000'003;

class ImageOverQuota : public BerlinParisFixture {};

TEST_F(ImageOverQuota, WaitsAsOnAFullDisk)
{
    storeExpos();
    service->setWaitingRetryMsec(10);
    MediaBlobPayload image = imageOf(annSyncId, QStringLiteral("card.jpg"));
    image.imageData = QByteArray(int(imageBytes), 'j');
    ASSERT_EQ(refuseWritesOfSize(imageBytes, EDQUOT), QString());

    phoneSends(SyncMessageType::mediaBlob, image);
    ASSERT_TRUE(eventually([&] { return service->changesWaitForStore(); })) << log.texts().join('\n').toStdString();
    EXPECT_EQ(service->changesWaitFor(), QList<StoreCondition>{ StoreCondition::diskFull });
    EXPECT_FALSE(service->lastSyncError()) << service->lastSyncError()->toStdString();
    EXPECT_TRUE(log.mentions(QStringLiteral("Media blob 'card.jpg' waits until it can be written")))
        << log.texts().join('\n').toStdString();
    EXPECT_TRUE(log.mentions(QString::fromLocal8Bit(std::strerror(EDQUOT)))) << log.texts().join('\n').toStdString();
    EXPECT_TRUE(capturesOf(annId).isEmpty());
    EXPECT_TRUE(QDir(eventPhotosDirectory(berlin)).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

} // namespace
} // namespace qm::test
