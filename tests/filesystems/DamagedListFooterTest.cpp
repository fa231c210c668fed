// A list of events to ask again that cannot be read whole is told in the
// footer for as long as no list on disk says that every event is to be
// asked: when it was kept aside but the fresh list cannot be written for a
// full disk (a run that ended then would ask for nothing), and when it could
// not be kept aside at all, whatever later saves find in hand. Each for a
// list whose copy that reads whole lists an event (waiting again at once)
// and for one with nothing waiting (no copy reads whole): the damage alone
// is told. The folder of the list is a small file system of the test's own,
// filled up or turned read-only.
#include "platform/ReservedFile.h"
#include "support/SmallFileSystem.h"
#include "sync/AskAgainList.h"
#include "sync/BerlinParisFixture.h"

#include <QFile>
#include <QFileInfo>

namespace qm::test {
namespace {

// How an earlier run's list was damaged.
enum class EarlierList {
    // Cut by one byte: its copy that reads whole lists Berlin.
    cutListingBerlin,
    // Emptied: no copy reads whole, nothing waits.
    emptied,
};

void PrintTo(EarlierList list, std::ostream* os)
{
    *os << (list == EarlierList::emptied ? "emptied" : "cut, listing Berlin");
}

class DamagedListFooterTest : public BerlinParisFixture, public ::testing::WithParamInterface<EarlierList> {
protected:
    void SetUp() override
    {
        journalDisk = std::make_unique<SmallFileSystem>(journalDir.path(), 256 * 1024);
        ASSERT_TRUE(journalDisk->isMounted()) << journalDisk->error().toStdString();
        BerlinParisFixture::SetUp();
    }
    void TearDown() override
    {
        BerlinParisFixture::TearDown();
        journalDisk.reset();
    }
    QString listPath() const { return QDir(journalDir.path()).filePath(QLatin1String(SyncService::eventsToAskAgainFileName)); }
    // An earlier run's list of Berlin, damaged as the test's parameter says.
    void leaveADamagedList()
    {
        dropPhone();
        service.reset();
        QFile::remove(listPath());
        ASSERT_TRUE(ReservedFile(listPath(), SyncService::eventsToAskAgainSlotBytes)
                        .write(AskAgainList{ { { berlin, false } }, false }.encode()));
        ASSERT_TRUE(QFile::resize(listPath(), GetParam() == EarlierList::emptied ? 0 : QFileInfo(listPath()).size() - 1));
    }

    std::unique_ptr<SmallFileSystem> journalDisk;
};

TEST_P(DamagedListFooterTest, AListKeptAsideOnAFullDiskWhoseFreshListCannotBeWrittenIsToldUntilOneIs)
{
    storeExpos();
    leaveADamagedList();
    ASSERT_TRUE(journalDisk->fill());
    makeService();
    EXPECT_FALSE(service->eventsToAskAgainKeptAside().isEmpty());
    EXPECT_TRUE(service->asksEveryEventAgain());
    // No list on disk says that every event is to be asked.
    EXPECT_FALSE(service->eventsToAskAgainNotKept().isEmpty());

    // The disk has room again; the phone connects and is asked for the
    // events stored here: the list is written with them, and nothing more
    // is told.
    journalDisk->free();
    connectPhone();
    EXPECT_EQ(snapshotsAsked(phoneReceives(2)), sorted({ berlin, paris }));
    ASSERT_TRUE(eventually([&] { return service->eventsToAskAgainNotKept().isEmpty(); }))
        << service->eventsToAskAgainNotKept().toStdString();
    EXPECT_EQ(listedToAskAgain(), (QMap<QUuid, bool>{ { berlin, false }, { paris, false } }));
    EXPECT_FALSE(listSaysEveryEvent());
}

TEST_P(DamagedListFooterTest, AListThatCannotBeKeptAsideIsToldStillAfterASaveWithNothingInHand)
{
    storeExpos();
    leaveADamagedList();
    ASSERT_TRUE(journalDisk->setReadOnly(true));
    makeService();
    EXPECT_TRUE(service->eventsToAskAgainNotKept().contains(QStringLiteral("could not be read whole")))
        << service->eventsToAskAgainNotKept().toStdString();

    // The events stored here are asked for: nothing is in hand when the
    // list is saved again, and the list still cannot be kept aside.
    connectPhone();
    EXPECT_EQ(snapshotsAsked(phoneReceives(2)), sorted({ berlin, paris }));
    EXPECT_TRUE(service->eventsToAskAgainNotKept().contains(QStringLiteral("could not be read whole")))
        << service->eventsToAskAgainNotKept().toStdString();
    EXPECT_TRUE(service->asksEveryEventAgain());
    EXPECT_TRUE(service->eventsToAskAgainKeptAside().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(EarlierLists, DamagedListFooterTest,
                         ::testing::Values(EarlierList::cutListingBerlin, EarlierList::emptied),
                         [](const ::testing::TestParamInfo<EarlierList>& info) {
                             return info.param == EarlierList::emptied ? "Emptied" : "CutListingBerlin";
                         });

} // namespace
} // namespace qm::test
